// The zip reader on arbitrary bytes: members looked up by the names the seed
// archives use, read into memory and extracted into a directory.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "harness.h"
#include "unzip/unzip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string dir = fuzz::workDirectory();
    const std::string archive = dir + "a.zip";
    if (FILE* f = fopen(archive.c_str(), "wb")) {
        fwrite(data, 1, size, f);
        fclose(f);
    }
    for (const char* name : {"lib.korvo", "pic.png", "sub/lib.korvo", ""}) {
        char* buf = nullptr;
        long length = -1;
        if (load_zipped_file(archive.c_str(), name, &buf, &length) == 0) {
            // The reader promises a NUL after the data.
            if (!buf || length < 0 || buf[length] != 0) abort();
            free(buf);
        } else if (buf || length != -1) {
            abort();  // a failure leaves both untouched
        }
    }
    // With a largest size, a longer member is refused and nothing is handed out.
    char* buf = nullptr;
    long length = -1;
    if (load_zipped_file(archive.c_str(), "lib.korvo", &buf, &length, 64) == 0) {
        if (!buf || length < 0 || length > 64) abort();
        free(buf);
    } else if (buf || length != -1) {
        abort();
    }
    if (file_unzip(archive.c_str(), "lib.korvo", dir.c_str()) == 0) unlink((dir + "lib.korvo").c_str());
    return 0;
}
