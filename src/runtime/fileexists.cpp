#include "runtime/fileexists.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int FileExists(const char* name) {
    // Without blocking: a pipe nobody writes must not stop the test.
    int fd = open(name ? name : "", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;
    struct stat st;
    bool directory = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    close(fd);
    return directory ? 0 : 1;
}
