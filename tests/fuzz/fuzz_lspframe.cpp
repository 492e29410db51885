// The language server's message reader on arbitrary bytes, handed over in
// pieces of the sizes the first byte chooses, as a pipe may deliver them;
// each body it accepts is parsed as the server parses it.
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "app/lspframe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t piece = 1 + data[0] % 64;
    size_t pos = 1;
    FrameReader reader([&](char* buffer, size_t room) -> ssize_t {
        size_t n = std::min({piece, room, size - pos});
        memcpy(buffer, data + pos, n);
        pos += n;
        return (ssize_t)n;
    });
    std::string body;
    for (int messages = 0;; messages++) {
        FrameReader::Result r = reader.next(body);
        if (r == FrameReader::End) break;
        // Every message takes at least one byte of input: the reader ends.
        if ((size_t)messages > size) abort();
        if (r == FrameReader::Ok) {
            if (body.size() > FrameReader::BODY_MAX) abort();
            nlohmann::json::parse(body, nullptr, false);
        }
    }
    return 0;
}
