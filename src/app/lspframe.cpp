// Headers are lines ended by CR LF (a bare LF is taken too); an empty line
// ends them. Only Content-Length is read; other headers are ignored.
#include "app/lspframe.h"

#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

// Splits a byte stream into message bodies by their Content-Length headers. next() pulls from the
// source through byte(), which refills one shared buffer, so bytes read beyond one message wait
// there for the next call. Once the source ends or fails, that is remembered and it is not asked
// again.
FrameReader::FrameReader(int fd)
    : source_([fd](char* p, size_t n) {
          for (;;) {
              ssize_t r = read(fd, p, n);
              if (r < 0 && errno == EINTR) continue;
              return r;
          }
      }) {}

FrameReader::FrameReader(std::function<ssize_t(char*, size_t)> source) : source_(std::move(source)) {}

int FrameReader::byte() {
    if (pos_ == len_) {
        if (ended_) return -1;
        ssize_t n = source_(buffer_, sizeof buffer_);
        if (n <= 0) {
            ended_ = true;
            return -1;
        }
        pos_ = 0;
        len_ = (size_t)n;
    }
    // Unsigned, so that byte 0xFF comes back as 255 and not as the -1 that marks the end.
    return (unsigned char)buffer_[pos_++];
}

FrameReader::Result FrameReader::next(std::string& body) {
    long long length = -1;
    bool bad = false, any = false;
    size_t headerBytes = 0;
    std::string line;
    for (;;) {
        int c = byte();
        if (c < 0) return End;  // a message cut off in its header is no message
        if (++headerBytes > HEADER_MAX) bad = true;
        if (c != '\n') {
            if (line.size() < HEADER_MAX) line += (char)c;
            continue;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) {
            if (any) break;
            continue;  // blank lines between messages
        }
        any = true;
        size_t colon = line.find(':');
        // Only the characters before the colon are compared, so a shorter name such as "Content"
        // would match too; the length of 14 rules that out.
        if (colon != std::string::npos && strncasecmp(line.c_str(), "Content-Length", colon) == 0 && colon == 14) {
            const char* digits = line.c_str() + colon + 1;
            while (*digits == ' ' || *digits == '\t') digits++;
            char* end = nullptr;
            errno = 0;
            long long n = strtoll(digits, &end, 10);
            while (end && (*end == ' ' || *end == '\t')) end++;
            // "12" with blanks around it passes; "12x", an empty value, "-5" or an overflowing
            // number does not.
            if (end == digits || !end || *end != 0 || errno != 0 || n < 0) bad = true;
            else length = n;
        }
        line.clear();
    }
    if (length < 0) return Bad;
    // A length of 67108864 is still accepted; with 67108865 the body is read off but not stored.
    bool tooLong = (unsigned long long)length > BODY_MAX;
    body.clear();
    if (!tooLong && !bad) body.reserve((size_t)length);
    for (long long i = 0; i < length; i++) {
        int c = byte();
        if (c < 0) return End;
        if (!tooLong && !bad) body += (char)c;
    }
    return tooLong || bad ? Bad : Ok;
}
