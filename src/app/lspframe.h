// Content-Length framing of the language server's messages.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>

class FrameReader {
public:
    enum Result { Ok, Bad, End };
    // Reads from a descriptor, or from any source that fills a buffer and
    // returns the bytes read (0 at the end, negative on failure).
    explicit FrameReader(int fd);
    explicit FrameReader(std::function<ssize_t(char*, size_t)> source);
    // The next message body. Bad: a header block without a usable
    // Content-Length, or one too long; its body, if it named one, is skipped,
    // so the next message is read from its own header.
    Result next(std::string& body);

    static constexpr size_t HEADER_MAX = 8192;
    static constexpr size_t BODY_MAX = 64u << 20;

private:
    int byte();  // -1 at the end
    std::function<ssize_t(char*, size_t)> source_;
    char buffer_[65536];
    size_t pos_ = 0, len_ = 0;
    bool ended_ = false;
};
