// The source reader: line ends, interpreter lines, pieces of long lines,
// the include stack and its limits, and includes out of zip archives.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "language/reader.h"
#include "runtime/diagnostics.h"

namespace fs = std::filesystem;

namespace {

// Each case runs in a fresh temporary directory that is also the current directory, so files go by
// short relative names and those same names turn up in includeList and in messages. The reader
// keeps its state in globals (includeList, includeCount, includeTos, fileNum, parseLineId), which
// outlive a case. That is why SetUp empties the list and TearDown reads to the end of input. Cases
// push a file and then pull characters until -1.
class ReaderTest : public ::testing::Test {
protected:
    fs::path dir;
    fs::path oldCwd;

    void SetUp() override {
        char tmpl[] = "/tmp/korvo-reader-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        oldCwd = fs::current_path();
        fs::current_path(dir);
        // Each case gets the whole include list to itself.
        forgetIncludes();
    }

    // The names of the files read so far, freed.
    static void forgetIncludes() {
        // The list owns its names as malloc'd strings. Registered lines refer to a name by index,
        // so fileOf on a line read before this call no longer gives that line's file.
        for (int i = 0; i < includeCount; i++) {
            free(includeList[i]);
            includeList[i] = nullptr;
        }
        includeCount = 0;
    }

    void TearDown() override {
        // Reading to -1 pops every file a case left open, for example after a failed assertion.
        // Otherwise the next case would start with the remains of this one.
        while (getChar() != -1) {
        }
        // The process has to leave the directory before it is removed, or the next SetUp would ask
        // for a current directory that no longer exists.
        fs::current_path(oldCwd);
        fs::remove_all(dir);
    }

    static void write(const std::string& name, const std::string& bytes) {
        // Binary mode keeps CR and LF as given. The unnamed stream closes at the end of the
        // statement, so the bytes are on disk before the reader opens the file.
        std::ofstream(name, std::ios::binary) << bytes;
    }

    // The id the next registered line will get.
    static int nextLineId() { return eAddSourceCode(0, 0, "marker\n") + 1; }

    // Drains the whole include stack, not just the top file, since -1 comes only after the last
    // file. The value stays an int until it has been compared with -1.
    static std::string readAll() {
        std::string s;
        for (int c; (c = getChar()) != -1;) s += (char)c;
        return s;
    }

    // Stops just after the given character, which is part of the result. The reader is then in the
    // middle of a line or a file, where the include cases push the next one.
    static std::string readUntil(char stop) {
        std::string s;
        for (int c; (c = getChar()) != -1;) {
            s += (char)c;
            if (c == stop) break;
        }
        return s;
    }

    static std::string fileOf(const SourceCode* line) { return includeList[line->fileNum]; }
};

// A missing final line end is added, but not when the last line is a single character: "b=2"
// arrives as "b=2\n" while "b" stays "b". CR is dropped only directly before LF. The byte-order
// mark and the # line are skipped only at the start of a file, with the mark looked at first.
TEST_F(ReaderTest, LineEndsAreNormalisedAndInterpreterLinesSkipped) {
    struct Case {
        const char* what;
        std::string file;
        std::string stream;
    } cases[] = {
        {"LF", "a=1\nb=2\n", "a=1\nb=2\n"},
        {"CR LF", "a=1\r\nb=2\r\n", "a=1\nb=2\n"},
        {"last line without a line end", "a=1\nb=2", "a=1\nb=2\n"},
        {"single-character last line stays unterminated", "a=1\nb", "a=1\nb"},
        {"single-character file", "x", "x"},
        {"CR LF then a single character", "a\r\nb", "a\nb"},
        {"a line ending in a lone CR keeps it", "a=1\r", "a=1\r"},
        {"a lone CR does not end a line", "a\rb\n", "a\rb\n"},
        {"empty file", "", ""},
        {"empty lines", "\n\n", "\n\n"},
        {"interpreter line", "#!/usr/bin/korvrt\nprint 1\n", "print 1\n"},
        {"interpreter line alone", "#", ""},
        {"a # line later is read", "x\n#y\n", "x\n#y\n"},
        {"byte-order mark", "\xEF\xBB\xBFprint 1\nprint 2\n", "print 1\nprint 2\n"},
        {"byte-order mark before an interpreter line", "\xEF\xBB\xBF#!/usr/bin/korvrt\nx\n", "x\n"},
        {"byte-order mark alone", "\xEF\xBB\xBF", ""},
        {"byte-order mark on its own line", "\xEF\xBB\xBF\nx\n", "\nx\n"},
        {"a byte-order mark later is read", "x\n\xEF\xBB\xBFy\n", "x\n\xEF\xBB\xBFy\n"},
        {"a partial byte-order mark is read", "\xEF\xBBx\n", "\xEF\xBBx\n"},
    };
    for (const Case& c : cases) {
        write("p.korvo", c.file);
        ASSERT_EQ(pushIncludeFile("p.korvo", 0), 1) << c.what;
        EXPECT_EQ(readAll(), c.stream) << c.what;
        // Every push takes an entry in the capped include list, even for a name already in it, so
        // the list is emptied between cases.
        forgetIncludes();
    }
}

TEST_F(ReaderTest, EveryLineIsRegisteredWithItsFileAndNumber) {
    write("p.korvo", "#!x\none\r\ntwo");
    // nextLineId registers a marker line of its own and returns the id after it. It must run
    // directly before the push for first + i to name the file's lines.
    int first = nextLineId();
    ASSERT_EQ(pushIncludeFile("p.korvo", 0), 1);
    EXPECT_EQ(readAll(), "one\ntwo\n");
    const char* texts[] = {"#!x\n", "one\n", "two\n"};
    for (int i = 0; i < 3; i++) {
        SourceCode* line = eFindSource(first + i);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(fileOf(line), "p.korvo");
        EXPECT_EQ(line->lineNum, i + 1);
        EXPECT_STREQ(line->text, texts[i]);
    }
    // No id follows the three lines, so the end of the file registers nothing extra.
    EXPECT_EQ(eFindSource(first + 3), nullptr);
    // After the last character, parseLineId still names the last line delivered, not one past it.
    EXPECT_EQ(parseLineId, first + 2);
}

// The reader takes at most 1021 bytes of a line at a time, its line end included, and gives each
// piece a line end. 1020 letters plus LF fit in one piece. With 1021 letters the LF is left over
// and becomes an empty second piece. 2500 letters split into 1021 + 1021 + 458.
TEST_F(ReaderTest, LongLinesArriveInRegisteredPieces) {
    struct Case {
        size_t length;
        std::vector<size_t> pieces;
    } cases[] = {
        {1020, {1020}},
        {1021, {1021, 0}},
        {1022, {1021, 1}},
        {2500, {1021, 1021, 458}},
        {20000, {}},
    };
    for (const Case& c : cases) {
        std::vector<size_t> pieces = c.pieces;
        // An empty list stands for pieces worked out here: 20000 letters give 19 pieces of 1021
        // and one of 601.
        if (pieces.empty()) {
            for (size_t left = c.length; left > 0; left -= std::min<size_t>(left, 1021))
                pieces.push_back(std::min<size_t>(left, 1021));
        }
        write("p.korvo", std::string(c.length, 'a') + "\nb=1\n");
        int first = nextLineId();
        ASSERT_EQ(pushIncludeFile("p.korvo", 0), 1);
        std::string expected;
        for (size_t n : pieces) expected += std::string(n, 'a') + "\n";
        EXPECT_EQ(readAll(), expected + "b=1\n") << c.length;
        for (size_t i = 0; i < pieces.size(); i++) {
            SourceCode* line = eFindSource(first + (int)i);
            ASSERT_NE(line, nullptr);
            // Every piece counts as a line, so line numbers after a long line run ahead of the
            // lines in the file.
            EXPECT_EQ(line->lineNum, (int)i + 1);
            EXPECT_EQ(std::string(line->text), std::string(pieces[i], 'a') + "\n");
        }
        SourceCode* after = eFindSource(first + (int)pieces.size());
        ASSERT_NE(after, nullptr);
        EXPECT_EQ(after->lineNum, (int)pieces.size() + 1);
        forgetIncludes();
    }
}

// The line being read when an include is pushed is already in the reader's buffer, so its rest "B"
// comes out before the included text. Only then does the new file start, and the includer goes on
// with its next line.
TEST_F(ReaderTest, AnIncludeComesAfterTheRestOfTheCurrentLine) {
    write("main.korvo", "A:B\nC\n");
    write("lib.korvo", "#!korvrt\nI1\nI2\n");
    ASSERT_EQ(pushIncludeFile("main.korvo", 0), 1);
    EXPECT_EQ(readUntil(':'), "A:");
    int first = nextLineId();
    ASSERT_EQ(pushIncludeFile("lib.korvo", 0), 1);
    EXPECT_EQ(readAll(), "B\nI1\nI2\nC\n");

    struct Expect {
        const char* file;
        int lineNum;
        const char* text;
    } lines[] = {{"lib.korvo", 1, "#!korvrt\n"}, {"lib.korvo", 2, "I1\n"}, {"lib.korvo", 3, "I2\n"},
                 {"main.korvo", 2, "C\n"}};
    for (int i = 0; i < 4; i++) {
        SourceCode* line = eFindSource(first + i);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(fileOf(line), lines[i].file);
        // The including file's own count goes on at 2; the three lines of the included file do not
        // add to it.
        EXPECT_EQ(line->lineNum, lines[i].lineNum);
        EXPECT_STREQ(line->text, lines[i].text);
    }
}

TEST_F(ReaderTest, NestedIncludesReturnToTheirIncluders) {
    write("main.korvo", "m1\nm2\n");
    write("a.korvo", "a1\na2\n");
    write("b.korvo", "b1\n");
    ASSERT_EQ(pushIncludeFile("main.korvo", 0), 1);
    EXPECT_EQ(readUntil('\n'), "m1\n");
    ASSERT_EQ(pushIncludeFile("a.korvo", 0), 1);
    EXPECT_EQ(readUntil('\n'), "a1\n");
    ASSERT_EQ(pushIncludeFile("b.korvo", 0), 1);
    EXPECT_EQ(readUntil('\n'), "b1\n");
    // includeTos is the index of the top file, so 2 means three open files. b.korvo is still on
    // the stack although its last character has been read: it is popped when the next one is asked
    // for.
    EXPECT_EQ(includeTos, 2);
    EXPECT_EQ(readUntil('\n'), "a2\n");
    EXPECT_EQ(fileOf(eFindSource(parseLineId)), "a.korvo");
    EXPECT_EQ(eFindSource(parseLineId)->lineNum, 2);
    EXPECT_EQ(readUntil('\n'), "m2\n");
    EXPECT_EQ(fileOf(eFindSource(parseLineId)), "main.korvo");
    EXPECT_EQ(eFindSource(parseLineId)->lineNum, 2);
    EXPECT_EQ(readAll(), "");
    EXPECT_EQ(includeTos, -1);
}

// The step back has to work on the character last delivered, whichever file it came from.
TEST_F(ReaderTest, StepBackReturnsTheSameCharacterEvenAcrossAFileChange) {
    // The included file's only line has one character and no line end, so
    // the character after it is the first of the including file's next line.
    write("main.korvo", "AB\nCD\n");
    write("one.korvo", "Z");
    ASSERT_EQ(pushIncludeFile("main.korvo", 0), 1);
    EXPECT_EQ(getChar(), 'A');
    ungetChar();
    EXPECT_EQ(getChar(), 'A');
    ASSERT_EQ(pushIncludeFile("one.korvo", 0), 1);
    EXPECT_EQ(readUntil('Z'), "B\nZ");
    EXPECT_EQ(getChar(), 'C');
    // Asking for 'C' popped one.korvo and loaded a new line of main.korvo. The step back must land
    // on that 'C', not on the 'Z' of the file that is gone.
    ungetChar();
    EXPECT_EQ(getChar(), 'C');
    EXPECT_EQ(readAll(), "D\n");
}

// A refused push must change nothing the reader depends on: the stack top, the current file number
// and the place in the current line all stay.
TEST_F(ReaderTest, AFailedIncludeLeavesTheReaderOnTheIncludingFile) {
    write("main.korvo", "a\nb\n");
    // A directory exists under its name but holds no source text, so it must be refused with the
    // same message as a missing file.
    fs::create_directory("folder");
    ASSERT_EQ(pushIncludeFile("main.korvo", 0), 1);
    EXPECT_EQ(getChar(), 'a');
    int fileBefore = fileNum;
    for (const char* name : {"missing.korvo", "folder"}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(pushIncludeFile(name, 0), 0) << name;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(std::string("Initialization error\nUnable to open file ") + name + "\n"),
                  std::string::npos)
            << err;
        EXPECT_EQ(includeTos, 0);
        EXPECT_EQ(fileNum, fileBefore);
    }
    EXPECT_EQ(readAll(), "\nb\n");
    EXPECT_EQ(eFindSource(parseLineId)->lineNum, 2);
    EXPECT_EQ(fileOf(eFindSource(parseLineId)), "main.korvo");
}

TEST_F(ReaderTest, IncludeDepthIsLimitedToSixteenFiles) {
    write("main.korvo", "m\n");
    write("n.korvo", "x\n");
    ASSERT_EQ(pushIncludeFile("main.korvo", 0), 1);
    // main.korvo is the first file on the stack, so fifteen more pushes bring it to the sixteen
    // allowed. The next push is the one refused.
    for (int depth = 1; depth < MAX_INCLUDE_DEPTH; depth++) ASSERT_EQ(pushIncludeFile("n.korvo", 0), 1) << depth;
    testing::internal::CaptureStderr();
    EXPECT_EQ(pushIncludeFile("n.korvo", 0), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Can't include n.korvo, include stack depth of 16 exceeded"), std::string::npos)
        << err;
    std::string expected;
    // All files were pushed before a character was read, so they unwind from the top: fifteen
    // times "x", then the line of main.korvo.
    for (int i = 1; i < MAX_INCLUDE_DEPTH; i++) expected += "x\n";
    EXPECT_EQ(readAll(), expected + "m\n");
}

// Each file is read to its end before the next push, so the stack stays one deep and only the
// count of files opened can run out. Popping a file gives no entry back, and opening the same name
// again takes a new one.
TEST_F(ReaderTest, AtMostThirtyTwoFilesAreOpenedInARun) {
    write("n.korvo", "x\n");
    for (int i = 0; i < MAX_INCLUDE_FILES; i++) {
        ASSERT_EQ(pushIncludeFile("n.korvo", 0), 1) << i;
        EXPECT_EQ(readAll(), "x\n");
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(pushIncludeFile("n.korvo", 0), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Can't include n.korvo, maximum number of include files is 32"), std::string::npos) << err;
    // The refused push has not taken an entry, so the count stops at the limit.
    EXPECT_EQ(includeCount, MAX_INCLUDE_FILES);
    EXPECT_EQ(getChar(), -1);
}

TEST_F(ReaderTest, AfterTheLastFileEveryRequestIsTheEndOfInput) {
    write("p.korvo", "x\n");
    ASSERT_EQ(pushIncludeFile("p.korvo", 0), 1);
    EXPECT_EQ(readAll(), "x\n");
    // The end of input can be asked for again and again; it neither pops below the empty stack nor
    // brings back old text.
    for (int i = 0; i < 3; i++) EXPECT_EQ(getChar(), -1);
    EXPECT_EQ(eofFlag, 1);
    EXPECT_EQ(includeTos, -1);
}

TEST_F(ReaderTest, ReadingStartsAtTheGivenOffset) {
    write("bound.bin", std::string("BINARYDATA") + "#!first line after the offset\nprint 1\n");
    // The offset 10 is the length of "BINARYDATA". Start-of-file rules apply from there, so the #
    // line just after it is skipped as an interpreter line.
    ASSERT_EQ(pushIncludeFile("bound.bin", 10), 1);
    EXPECT_EQ(readAll(), "print 1\n");
    // The program's own start may carry a byte-order mark.
    write("bound.bin", std::string("BINARYDATA") + "\xEF\xBB\xBFprint 2\n");
    ASSERT_EQ(pushIncludeFile("bound.bin", 10), 1);
    EXPECT_EQ(readAll(), "print 2\n");
}

TEST_F(ReaderTest, ASourceLargerThanTheLimitIsRefused) {
    // Lines of 1000 bytes, and a last one without a line end to fill up to the limit.
    const std::string line = std::string(999, 'x') + "\n";
    std::string exact;
    while (exact.size() + line.size() <= size_t(SOURCE_FILE_MAX)) exact += line;
    // With a limit of 16777216 bytes the loop adds 16777 lines of 1000 bytes, and this adds the
    // remaining 216.
    exact += std::string(size_t(SOURCE_FILE_MAX) - exact.size(), 'y');
    ASSERT_EQ(exact.size(), size_t(SOURCE_FILE_MAX));

    // A file at the limit is read whole; one byte more and it is refused unread,
    // except past a bound program's offset, where only the program counts.
    write("exact.korvo", exact);
    write("over.korvo", exact + "z");
    testing::internal::CaptureStderr();
    ASSERT_EQ(pushIncludeFile("exact.korvo", 0), 1);
    // The one byte more is the line end given to the unterminated last line. Comparing inside
    // EXPECT_TRUE keeps a failure from printing both 16 MB strings.
    EXPECT_TRUE(readAll() == exact + "\n");
    EXPECT_EQ(pushIncludeFile("over.korvo", 0), 0);
    EXPECT_EQ(includeTos, -1);
    // Skipping one byte of the 16777217 leaves exactly the limit, so the file refused above is now
    // accepted.
    ASSERT_EQ(pushIncludeFile("over.korvo", 1), 1);
    EXPECT_EQ(readAll().size(), exact.size() + 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("exact.korvo"), std::string::npos) << err;
    EXPECT_NE(err.find("Can't read over.korvo, a source file may hold at most 16777216 bytes"), std::string::npos)
        << err;

    // A stream has no size to look at: it ends at the limit, with the same report.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The stream runs 2000 bytes past the limit, a small enough rest to stay in the pipe when the
    // reader stops.
    const std::string more = exact + line + line;
    // A pipe holds far less than 16 MB, so the writing needs its own thread; on this one it would
    // block with nobody reading.
    std::thread writer([&] {
        for (size_t done = 0; done < more.size();) {
            ssize_t n = ::write(fds[1], more.data() + done, std::min<size_t>(more.size() - done, 1 << 16));
            if (n <= 0) break;
            // A write to a pipe may take only part of the block, so the next one continues from
            // what was accepted.
            done += size_t(n);
        }
        close(fds[1]);
    });
    // The /dev/fd path lets pushIncludeFile open the pipe by name like a file.
    const std::string stream = "/dev/fd/" + std::to_string(fds[0]);
    testing::internal::CaptureStderr();
    ASSERT_EQ(pushIncludeFile(stream.c_str(), 0), 1);
    EXPECT_TRUE(readAll() == exact + "\n");
    // What the reader left fits in the pipe, so the writer has finished.
    writer.join();
    // This end stays open until the writer has been joined. Without a reader on the pipe, the
    // writer's last bytes would raise SIGPIPE.
    close(fds[0]);
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Can't read " + stream + ", a source file may hold at most 16777216 bytes"),
              std::string::npos)
        << err;
}

// Adds an archive with two members and a private TMPDIR. The temporary directory starts empty, so
// a file unpacked there on the way would be noticed.
class ZipIncludeTest : public ReaderTest {
protected:
    std::string oldTmp;
    bool hadTmp = false;
    fs::path tmp;

    void SetUp() override {
        ReaderTest::SetUp();
        // The skip leaves SetUp here, before the archive is made, and the body of the case does
        // not run.
        if (system("command -v zip >/dev/null 2>&1") != 0) GTEST_SKIP() << "zip is not installed";
        const char* t = getenv("TMPDIR");
        // Kept apart from the value, because a variable set to an empty text must be put back
        // differently from one that was not set.
        hadTmp = t != nullptr;
        if (t) oldTmp = t;
        tmp = dir / "tmp";
        fs::create_directory(tmp);
        setenv("TMPDIR", tmp.c_str(), 1);
        fs::create_directory("sub");
        write("sub/lib.korvo", "\xEF\xBB\xBF#!zipped\nfrom zip\n");
        write("top.korvo", "top\n");
        ASSERT_EQ(system("zip -q arch.zip sub/lib.korvo top.korvo"), 0);
        // With the loose files gone, a successful read can only have come from the archive.
        fs::remove_all("sub");
        fs::remove("top.korvo");
    }

    void TearDown() override {
        if (hadTmp) setenv("TMPDIR", oldTmp.c_str(), 1);
        else unsetenv("TMPDIR");
        ReaderTest::TearDown();
    }
};

TEST_F(ZipIncludeTest, AMemberIsReadFromMemoryByItsPathOrItsName) {
    // The full path, the bare file name and a spelling in other letter case must all find the same
    // member.
    for (const char* member : {"sub/lib.korvo", "lib.korvo", "SUB/Lib.korvo"}) {
        SCOPED_TRACE(member);
        ASSERT_EQ(pushZipIncludeFile("arch.zip", member, 0), 1);
        std::string name = includeList[fileNum];
        // The registered name keeps the member as the caller spelled it, not as the archive stores
        // it.
        EXPECT_EQ(name, std::string("arch.zip:") + member);
        EXPECT_EQ(readAll(), "from zip\n");
        EXPECT_EQ(fileOf(eFindSource(parseLineId)), name);
        EXPECT_EQ(eFindSource(parseLineId)->lineNum, 2);
        // Nothing was written anywhere along the way.
        EXPECT_TRUE(fs::is_empty(tmp));
        EXPECT_FALSE(fs::exists("sub"));
        forgetIncludes();
    }
    // Nested in a file: the rest of the including file follows.
    write("main.korvo", "a\nb\n");
    ASSERT_EQ(pushIncludeFile("main.korvo", 0), 1);
    EXPECT_EQ(readUntil('\n'), "a\n");
    ASSERT_EQ(pushZipIncludeFile("arch.zip", "top.korvo", 0), 1);
    EXPECT_EQ(readAll(), "top\nb\n");
}

TEST_F(ZipIncludeTest, AMissingOrOversizedMemberIsReportedAndNotIncluded) {
    // One byte over the limit, nearly all of it line ends, so the archive stays small while the
    // declared size is too large.
    write("big.korvo", std::string(size_t(SOURCE_FILE_MAX), '\n') + "x");
    ASSERT_EQ(system("zip -q arch.zip big.korvo"), 0);
    fs::remove("big.korvo");
    write("main.korvo", "m\n");
    ASSERT_EQ(pushIncludeFile("main.korvo", 0), 1);
    // Both streams are captured because the zip code reports on standard output and the reader on
    // standard error.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(pushZipIncludeFile("arch.zip", "other.korvo", 0), 0);
    EXPECT_EQ(pushZipIncludeFile("nothere.zip", "lib.korvo", 0), 0);
    EXPECT_EQ(pushZipIncludeFile("arch.zip", "big.korvo", 0), 0);
    std::string err = testing::internal::GetCapturedStderr();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(err.find("Unable to open file arch.zip:other.korvo"), std::string::npos) << err;
    EXPECT_NE(err.find("Unable to open file nothere.zip:lib.korvo"), std::string::npos) << err;
    EXPECT_NE(err.find("Can't read arch.zip:big.korvo, a source file may hold at most 16777216 bytes"),
              std::string::npos)
        << err;
    // Refused on its declared size, before anything is inflated.
    EXPECT_NE(out.find("Error in zipfile: file big.korvo holds 16777217 bytes, more than the 16777216 wanted"),
              std::string::npos)
        << out;
    EXPECT_TRUE(fs::is_empty(tmp));
    // main.korvo is still the only open file after three refusals, and its text follows untouched.
    EXPECT_EQ(includeTos, 0);
    EXPECT_EQ(readAll(), "m\n");
}

}  // namespace
