/*
 * Exercises the numbered-file routines, the copy, move, rename and delete services and a few of
 * their builtin wrappers against real files on disk. Tests use relative names inside the fixture's
 * temporary directory, prepare input with one helper, call the routine, then read the bytes back
 * with another helper that bypasses the code under test. Open files sit in one process-wide table
 * indexed by number, so state carries over between calls and the fixture closes everything after
 * each test. Misuse is checked twice, by return value and by the text captured from standard
 * error.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "builtins/builtins.h"
#include "builtins/registry.h"
#include "runtime/diagnostics.h"
#include "runtime/fileexists.h"
#include "runtime/value.h"
#include "services/dir.h"
#include "services/file.h"
#include "temp_dir_fixture.h"

namespace fs = std::filesystem;

namespace {

// Reads in binary so that carriage returns and NUL bytes survive comparison. A missing file gives
// the same empty string as an empty one, so a test that cares must check existence separately.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces whatever the file held. The stream closes when the function returns, so the bytes are
// written out before the caller opens the file by number.
void spit(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// The returned C string belongs to the caller: it is copied, then freed. The pointer must not be
// null, even at the end of the file, because std::string cannot be built from null.
std::string lineOf(int handle) {
    char* s = fileLineInput(handle);
    std::string r(s);
    free(s);
    return r;
}

// Each test runs in a fresh directory of its own, with no file open.
class Files : public ::testing::Test {
protected:
    TempDir work{"korvo-files"};
    void SetUp() override {
        nodebug = 1;
        error_type = 0;
    }
    // Runs before the fixture's members are destroyed, so no handle is still open when the
    // temporary directory goes away.
    void TearDown() override { fileCloseAll(); }
    // Runs f and returns what it reported on standard error.
    template <typename F> std::string reported(F f) {
        // Googletest allows one capture of standard error at a time, so calls to this helper must
        // not be nested, and f has to return normally for the capture to end.
        testing::internal::CaptureStderr();
        f();
        return testing::internal::GetCapturedStderr();
    }
};

TEST_F(Files, RoundTripWriteAppendReadLines) {
    ASSERT_EQ(fileOpen("t.txt", FILE_OUTPUT, 1), 0);
    EXPECT_EQ(filePrintString(1, "first"), 0);
    EXPECT_EQ(filePrintString(1, "\t"), 0);
    EXPECT_EQ(filePrintString(1, "2\n"), 0);
    EXPECT_EQ(fileClose(1), 0);
    // Append must keep the first line and continue after it. The final "last" has no line feed,
    // which sets up the end-of-file checks further down.
    ASSERT_EQ(fileOpen("t.txt", FILE_APPEND, 1), 0);
    EXPECT_EQ(filePrintString(1, "crlf\r\n"), 0);
    EXPECT_EQ(filePrintString(1, "last"), 0);
    EXPECT_EQ(fileClose(1), 0);
    EXPECT_EQ(slurp("t.txt"), "first\t2\ncrlf\r\nlast");

    ASSERT_EQ(fileOpen("t.txt", FILE_INPUT, 3), 0);
    EXPECT_EQ(lineOf(3), "first\t2");
    EXPECT_EQ(lineOf(3), "crlf\r"); // only the line feed goes
    // An unterminated last line still counts as data, so the end is not reached until "last" has
    // been read.
    EXPECT_EQ(fileEof(3), 0);
    EXPECT_EQ(lineOf(3), "last");
    EXPECT_EQ(fileEof(3), 1);
    // Reading past the end gives an empty string, the same as a blank line would; only fileEof
    // tells them apart.
    EXPECT_EQ(lineOf(3), "");
}

TEST_F(Files, OutputTruncates) {
    // The old text is longer than the new on purpose: without truncation the file would read "new
    // contents".
    spit("t.txt", "old contents");
    ASSERT_EQ(fileOpen("t.txt", FILE_OUTPUT, 1), 0);
    filePrintString(1, "new");
    fileClose(1);
    EXPECT_EQ(slurp("t.txt"), "new");
}

TEST_F(Files, LongLineComesInPieces) {
    // A single read returns at most 1022 characters, so 2500 arrive as 1022, 1022 and 456. The
    // line feed ends the third piece and is dropped, and the next read starts cleanly at "end".
    std::string line(2500, 'x');
    spit("long.txt", line + "\nend\n");
    ASSERT_EQ(fileOpen("long.txt", FILE_INPUT, 1), 0);
    EXPECT_EQ(lineOf(1), std::string(1022, 'x'));
    EXPECT_EQ(lineOf(1), std::string(1022, 'x'));
    EXPECT_EQ(lineOf(1), std::string(2500 - 2044, 'x'));
    EXPECT_EQ(lineOf(1), "end");
    EXPECT_EQ(lineOf(1), "");
}

TEST_F(Files, BytesAndPositions) {
    spit("ten.bin", std::string("0123456789"));
    ASSERT_EQ(fileOpen("ten.bin", FILE_INPUT, 2), 0);
    // Positions count from 1 and name the next byte to be read, so two reads move from 1 to 3.
    EXPECT_EQ(filePosition(2), 1);
    EXPECT_EQ(fileReadByte(2), '0');
    EXPECT_EQ(fileReadByte(2), '1');
    EXPECT_EQ(filePosition(2), 3);
    EXPECT_EQ(fileSize(2), 10);
    EXPECT_EQ(filePosition(2), 3); // measuring leaves the position alone
    // Position 10 is the last of ten bytes, so this is not yet the end. Reading the '9' makes
    // fileEof true at once, without a failed read first.
    EXPECT_EQ(fileSeek(2, 10), 0);
    EXPECT_EQ(filePosition(2), 10);
    EXPECT_EQ(fileEof(2), 0);
    EXPECT_EQ(fileReadByte(2), '9');
    EXPECT_EQ(fileEof(2), 1);
    EXPECT_EQ(fileReadByte(2), -1);
    // Seeking back must also work after a read has failed at the end of the file.
    EXPECT_EQ(fileSeek(2, 1), 0);
    EXPECT_EQ(filePosition(2), 1);
    // Positions below 1 are refused and leave the current position as it was.
    EXPECT_EQ(fileSeek(2, 0), -1);
    EXPECT_EQ(fileSeek(2, -5), -1);
    EXPECT_EQ(filePosition(2), 1);
}

TEST_F(Files, WriteBytesKeepsLowEightBits) {
    ASSERT_EQ(fileOpen("b.bin", FILE_OUTPUT, 1), 0);
    // 256 + 66 is 322, whose low eight bits are 66, the letter B; -1 becomes the byte 255.
    for (int v : {0, 65, 255, 256 + 66, -1}) EXPECT_EQ(fileWriteByte(1, v), 0);
    fileClose(1);
    // The explicit length 5 is needed because the data starts with a NUL. The literal is split
    // because \xffB would be read as one longer hex escape.
    EXPECT_EQ(slurp("b.bin"), std::string("\0A\xff" "B\xff", 5));
    ASSERT_EQ(fileOpen("b.bin", FILE_INPUT, 1), 0);
    EXPECT_EQ(fileReadByte(1), 0);
    EXPECT_EQ(fileReadByte(1), 65);
    // Bytes come back unsigned, which keeps a stored 255 distinct from the -1 that marks the end.
    EXPECT_EQ(fileReadByte(1), 255);
}

TEST_F(Files, EmptyFileIsAtEndAtOnce) {
    spit("empty", "");
    ASSERT_EQ(fileOpen("empty", FILE_INPUT, 1), 0);
    EXPECT_EQ(fileEof(1), 1);
    EXPECT_EQ(fileReadByte(1), -1);
    EXPECT_EQ(fileSize(1), 0);
}

TEST_F(Files, FreeFileFindsLowestNumber) {
    spit("a", "x");
    EXPECT_EQ(fileFree(), 1);
    ASSERT_EQ(fileOpen("a", FILE_INPUT, 1), 0);
    ASSERT_EQ(fileOpen("a", FILE_INPUT, 2), 0);
    EXPECT_EQ(fileFree(), 3);
    // Numbers run from 1 to 16, and one file may be open under several of them. With all 16 taken,
    // fileFree answers 0, which is never a valid number.
    for (int n = 3; n <= 16; n++) ASSERT_EQ(fileOpen("a", FILE_INPUT, n), 0);
    EXPECT_EQ(fileFree(), 0);
    fileClose(7);
    EXPECT_EQ(fileFree(), 7);
    fileCloseAll();
    EXPECT_EQ(fileFree(), 1);
}

TEST_F(Files, MisuseIsReportedInOrder) {
    spit("in.txt", "abc\n");
    ASSERT_EQ(fileOpen("in.txt", FILE_INPUT, 1), 0);
    ASSERT_EQ(fileOpen("out.txt", FILE_OUTPUT, 2), 0);
    // The cases share one state: file 1 is open for input, file 2 for output, and the higher
    // numbers stay closed because every attempt to open them fails. A case that left a file open
    // would disturb those after it.
    struct Case {
        const char* what;
        // Each call checks its own return value, and the loop then checks the report. Most
        // failures return -1, but fileEof on a closed file returns 1, so a loop reading until the
        // end stops.
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {"open 17", [] { EXPECT_EQ(fileOpen("in.txt", 0, 17), -1); }, "bad file number #17"},
        {"open 0", [] { EXPECT_EQ(fileOpen("in.txt", 0, 0), -1); }, "bad file number #0"},
        {"open open", [] { EXPECT_EQ(fileOpen("in.txt", 0, 1), -1); }, "file #1 is already open"},
        {"bad mode", [] { EXPECT_EQ(fileOpen("in.txt", 5, 3), -1); }, "fileOpen: unknown file mode"},
        {"missing", [] { EXPECT_EQ(fileOpen("nope/none", 0, 3), -1); }, "fileOpen: Error opening file #3"},
        {"directory", [] { EXPECT_EQ(fileOpen(".", 0, 3), -1); }, "fileOpen: Error opening file #3"},
        {"read closed", [] { EXPECT_EQ(fileReadByte(4), -1); }, "file #4 is not open"},
        {"read 99", [] { EXPECT_EQ(fileReadByte(99), -1); }, "bad file number #99"},
        {"readbyte output", [] { EXPECT_EQ(fileReadByte(2), -1); }, "Bad file mode"},
        {"writebyte input", [] { EXPECT_EQ(fileWriteByte(1, 65), -1); }, "Bad file mode"},
        {"seek output", [] { EXPECT_EQ(fileSeek(2, 1), -1); }, "Bad file mode"},
        {"lof output", [] { EXPECT_EQ(fileSize(2), -1); }, "Bad file mode"},
        {"input output", [] { EXPECT_EQ(lineOf(2), ""); }, "File #d is not open for Input"},
        {"print input", [] { EXPECT_EQ(filePrintString(1, "x"), -1); },
         "Bad file mode: file #1 is Input, not Output or Append"},
        {"print closed", [] { EXPECT_EQ(filePrintString(5, "x"), -1); }, "file #5 is not open"},
        {"eof closed", [] { EXPECT_EQ(fileEof(6), 1); }, "file #6 is not open"},
        {"loc closed", [] { EXPECT_EQ(filePosition(6), -1); }, "file #6 is not open"},
        {"close 20", [] { EXPECT_EQ(fileClose(20), -1); }, "bad file number #20"},
    };
    for (const Case& c : cases) {
        std::string err = reported(c.call);
        EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
    }
    // The file left open by the failed attempts is untouched.
    EXPECT_EQ(lineOf(1), "abc");
    // Writing files are at their end; position still known.
    EXPECT_EQ(fileEof(2), 1);
    // Nothing has been written to file 2, so its position is still the first one, 1.
    EXPECT_EQ(filePosition(2), 1);
}

TEST_F(Files, PipeWithoutWriterDoesNotHang) {
    // A plain open of a FIFO waits until the other end is opened too, so without special handling
    // either direction would block the test forever.
    ASSERT_EQ(mkfifo("pipe", 0600), 0);
    // Nobody reads it: opening it for writing fails instead of waiting.
    std::string err = reported([] { EXPECT_EQ(fileOpen("pipe", FILE_OUTPUT, 1), -1); });
    EXPECT_NE(err.find("fileOpen: Error opening file #1"), std::string::npos) << err;
    EXPECT_EQ(FileExists("pipe"), 1);
    // Nobody writes it: it opens for reading and is at its end.
    ASSERT_EQ(fileOpen("pipe", FILE_INPUT, 2), 0);
    EXPECT_EQ(fileEof(2), 1);
}

TEST_F(Files, ClosingWhatIsNotOpenIsQuiet) {
    // Number 9 is in range but closed, which is no error; a number out of range, such as 20, is
    // reported.
    std::string err = reported([] {
        EXPECT_EQ(fileClose(9), 0);
        fileCloseAll();
    });
    EXPECT_EQ(err, "");
}

TEST_F(Files, ExistsIsForReadableFilesOnly) {
    spit("f", "x");
    fs::create_directory("d");
    EXPECT_EQ(FileExists("f"), 1);
    EXPECT_EQ(FileExists("d"), 0);
    EXPECT_EQ(direxists("d"), 1);
    EXPECT_EQ(FileExists("missing"), 0);
}

TEST_F(Files, CopyFileReplacesAndLandsInsideDirectories) {
    spit("src.txt", "hello");
    // Longer than the source, so leftover bytes would show if the copy did not truncate.
    spit("dst.txt", "old, longer contents");
    EXPECT_EQ(filecopy("src.txt", "dst.txt"), 0);
    EXPECT_EQ(slurp("dst.txt"), "hello");
    fs::create_directory("into");
    // When the destination is an existing directory, the source's own name is added to it.
    EXPECT_EQ(filecopy("src.txt", "into"), 0);
    EXPECT_EQ(slurp("into/src.txt"), "hello");
    EXPECT_EQ(slurp("src.txt"), "hello");
    // A positive status means the operation was tried and failed; -1, as for the empty name below,
    // means it could not be started.
    EXPECT_GT(filecopy("missing.txt", "x.txt"), 0);
    // Copying a file onto itself has to be refused before the destination is truncated, or the
    // contents would be lost.
    EXPECT_GT(filecopy("src.txt", "src.txt"), 0);
    EXPECT_EQ(slurp("src.txt"), "hello");
    EXPECT_EQ(filecopy("", "x"), -1);
}

TEST_F(Files, CopyDirectoryRecursively) {
    fs::create_directories("tree/sub/deeper");
    spit("tree/a.txt", "A");
    spit("tree/sub/deeper/b.txt", "B");
    // The link points back to tree, so following it would descend through sub/loop again and
    // again. It has to be copied as a link.
    fs::create_directory_symlink("..", "tree/sub/loop"); // must not recurse forever
    // "copy" does not exist yet, so it becomes the copy of tree itself. "holder" does exist, so
    // there the tree lands one level down, and the trailing slash must not lose its name.
    EXPECT_EQ(filecopy("tree", "copy"), 0);
    EXPECT_EQ(slurp("copy/a.txt"), "A");
    EXPECT_EQ(slurp("copy/sub/deeper/b.txt"), "B");
    EXPECT_TRUE(fs::is_symlink("copy/sub/loop"));
    fs::create_directory("holder");
    EXPECT_EQ(filecopy("tree/", "holder"), 0);
    EXPECT_EQ(slurp("holder/tree/sub/deeper/b.txt"), "B");
    // Into itself would never end.
    EXPECT_GT(filecopy("tree", "tree/sub"), 0);
    EXPECT_FALSE(fs::exists("tree/sub/sub"));
}

TEST_F(Files, NamesAreDataNotCommands) {
    // A shell given this name unquoted would split it at the semicolon and run the substitution,
    // creating "pwned". The later name "-n moved" would look like an option to a command-line
    // tool.
    const char* odd = "a b;$(touch pwned)`x`'\"|&.txt";
    spit(odd, "odd");
    EXPECT_EQ(filecopy(odd, "c; rm -rf x"), 0);
    EXPECT_EQ(slurp("c; rm -rf x"), "odd");
    EXPECT_EQ(filemove("c; rm -rf x", "-n moved"), 0);
    EXPECT_EQ(slurp("-n moved"), "odd");
    EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(Files, MoveAndRename) {
    spit("one", "1");
    spit("two", "2");
    EXPECT_EQ(filemove("one", "two"), 0); // replaces the file
    EXPECT_FALSE(fs::exists("one"));
    EXPECT_EQ(slurp("two"), "1");
    fs::create_directories("box");
    EXPECT_EQ(filerename("two", "box"), 0);
    EXPECT_EQ(slurp("box/two"), "1");
    fs::create_directories("d/e");
    spit("d/e/f", "F");
    EXPECT_EQ(filemove("d", "box"), 0);
    EXPECT_EQ(slurp("box/d/e/f"), "F");
    EXPECT_GT(filemove("missing", "x"), 0);
    // A directory cannot be moved into its own subtree; the positive status marks a failed
    // attempt, unlike the -1 for an empty name.
    EXPECT_GT(filemove("box", "box/d"), 0);
    EXPECT_EQ(filemove("x", ""), -1);
}

TEST_F(Files, MoveAcrossFileSystems) {
    // /dev/shm is a separate tmpfs on most machines; without one this is a
    // plain rename and still must work.
    fs::path other = "/dev/shm";
    if (!fs::is_directory(other) || access(other.c_str(), W_OK) != 0) GTEST_SKIP() << "no /dev/shm";
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/dev/shm/korvo-move-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    fs::path there = tmpl;
    fs::create_directories("pack/inner");
    spit("pack/inner/x", "X");
    spit("single", "S");
    // A rename cannot cross file systems, so the data must be copied and the source removed
    // afterwards; the checks below cover both halves.
    EXPECT_EQ(filemove("pack", there.c_str()), 0);
    EXPECT_EQ(filemove("single", (there / "renamed").c_str()), 0);
    EXPECT_EQ(slurp(there / "pack/inner/x"), "X");
    EXPECT_EQ(slurp(there / "renamed"), "S");
    EXPECT_FALSE(fs::exists("pack"));
    EXPECT_FALSE(fs::exists("single"));
    // This directory lies outside the fixture's temporary one, so the test has to remove it
    // itself.
    fs::remove_all(there);
}

TEST_F(Files, DeleteFilesAndEmptyDirectories) {
    spit("f", "x");
    fs::create_directories("full/inner");
    fs::create_directory("empty");
    EXPECT_EQ(filedelete("f"), 0);
    EXPECT_EQ(filedelete("empty"), 0);
    // A directory with contents is refused and kept whole, as the last check of this test
    // confirms.
    EXPECT_EQ(filedelete("full"), -1);
    EXPECT_EQ(filedelete("f"), -1);
    EXPECT_FALSE(fs::exists("f"));
    EXPECT_FALSE(fs::exists("empty"));
    EXPECT_TRUE(fs::exists("full/inner"));
}

// The wrappers of copy, move and rename report only an operation that could
// not be started, with their own description; a failure is only pushed.
TEST_F(Files, TransferBuiltinsReportOnlyWhatCouldNotStart) {
    spit("src", "s");
    struct Case {
        BuiltinRoutine routine;
        const char* source;
        const char* dest;
        // Here -1 comes from an empty name, 1 from a source that does not exist, and 0 from
        // success.
        Number status;
        const char* description; // null: no report
    } cases[] = {
        {basFileCopy, "src", "", -1, "file copy error"},
        {basFileMove, "", "x", -1, "file move error"},
        {basFileRename, "", "", -1, "file rename error"},
        {basFileCopy, "absent", "x", 1, nullptr},
        {basFileCopy, "src", "copied", 0, nullptr},
        {basFileRename, "copied", "renamed", 0, nullptr},
    };
    for (const Case& c : cases) {
        error_type = 0;
        // The description outlives a call, so it is cleared to keep one case from passing on the
        // text of the case before.
        error_description[0] = 0;
        int base = tos;
        std::string err = reported([&] {
            pushString(c.source);
            pushString(c.dest);
            argCount = 2;
            c.routine();
        });
        // The wrapper takes both arguments off the stack and pushes one status, so the net change
        // is one entry.
        ASSERT_EQ(tos, base + 1);
        EXPECT_EQ(popNumber(), c.status) << c.source << " " << c.dest;
        if (c.description) {
            EXPECT_NE(err.find("file Error "), std::string::npos) << err;
            EXPECT_STREQ(error_description, c.description);
        } else {
            EXPECT_EQ(err, "");
        }
    }
    // The cases depend on their order: one copies src to "copied", and the next renames that to
    // "renamed".
    EXPECT_EQ(slurp("renamed"), "s");
}

TEST_F(Files, SeekWithoutPositionIsLoc) {
    spit("f", "abc");
    ASSERT_EQ(fileOpen("f", FILE_INPUT, 4), 0);
    // Calls the builtin as the interpreter would: arguments pushed in order, their number in
    // argCount, and one result popped. With two arguments it moves and returns a status; with one
    // it returns the position.
    auto seek = [](std::initializer_list<Number> args) {
        for (Number a : args) pushNumber(a);
        argCount = (int)args.size();
        basSeek();
        return popNumber();
    };
    EXPECT_EQ(seek({4, 3}), 0);
    EXPECT_EQ(seek({4}), 3);
    EXPECT_EQ(fileReadByte(4), 'c');
    // Reading the third of three bytes leaves the position at 4, one past the last byte.
    EXPECT_EQ(seek({4}), 4);
    EXPECT_EQ(seek({4, 0}), -1);
}

} // namespace
