// File and directory builtins: pop the arguments (last first), call the file
// or directory service, push one result. File-number misuse is reported by
// the service itself.
#include <string>

#include "builtins/args.h"
#include "builtins/builtins.h"
#include "runtime/fileexists.h"
#include "services/dir.h"
#include "services/file.h"

namespace {

// Copy, move and rename report only an operation that could not be started.
void pushTransferStatus(int status, const char* description) {
    if (status == -1) eSetErrorDescription("%s", description);
    pushStatus(status, FILE_ERROR);
}

} // namespace

void basEof() { pushNumber(fileEof(popInt())); }

void basFileExists() { pushNumber(FileExists(popText().c_str())); }

void basFileCopy() {
    std::string dest = popText();
    std::string source = popText();
    pushTransferStatus(filecopy(source.c_str(), dest.c_str()), "file copy error");
}

void basFileMove() {
    std::string dest = popText();
    std::string source = popText();
    pushTransferStatus(filemove(source.c_str(), dest.c_str()), "file move error");
}

void basFileRename() {
    std::string dest = popText();
    std::string source = popText();
    pushTransferStatus(filerename(source.c_str(), dest.c_str()), "file rename error");
}

void basFreeFile() { pushNumber(fileFree()); }

void basKill() { pushNumber(filedelete(popText().c_str())); }

void basLoc() { pushNumber(filePosition(popInt())); }

void basLof() { pushNumber(fileSize(popInt())); }

void basReadByte() { pushNumber(fileReadByte(popInt())); }

void basSeek() {
    if (argCount >= 2) {
        // Positions beyond 2 GiB are valid in large files.
        int64_t position = numberToInt64(popNumber());
        int handle = popInt();
        pushNumber(fileSeek(handle, position));
    } else {
        pushNumber(filePosition(popInt()));
    }
}

void basWriteByte() {
    int value = popInt();
    int handle = popInt();
    pushNumber(fileWriteByte(handle, value));
}

void basChDir() { pushNumber(dirchange(popText().c_str())); }

void basDir() { pushString(dir().c_str()); }

void basDirFirst() { pushString(dirfirst(popText().c_str()).c_str()); }

void basDirNext() { pushString(dirnext().c_str()); }

void basDirExists() { pushNumber(direxists(popText().c_str())); }

void basMkDir() { pushNumber(dirmake(popText().c_str())); }

void basRmDir() { pushNumber(dirremove(popText().c_str())); }
