/*
 * Checks what an error report says, where it goes and what state it leaves behind. A test
 * registers source lines with eAddSourceCode, puts the returned id in runLineId or parseLineId and
 * calls ePrintf, which looks the id up to name file, line and source text. The result is read from
 * captured stderr, from Korvo.err in the working directory and from the globals error_description,
 * error_type and debug. The last two tests cover the source registry itself and the list of
 * tracked memory blocks.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

#include "runtime/diagnostics.h"
#include "temp_dir_fixture.h"

namespace {

// Starts each test with no error, the panel switched off and two known files; their positions 0
// and 1 in includeList are the first argument of eAddSourceCode.
class Reports : public testing::Test {
  protected:
    TempDir dir;
    void SetUp() override {
        nodebug = 1;
        error_type = 0;
        includeList[0] = eCopyString("main.korvo");
        includeList[1] = eCopyString("lib.korvo");
        includeCount = 2;
    }
    // The path is relative, so it depends on the working directory. A file that does not exist
    // gives an empty text.
    static std::string errorFile() {
        std::ifstream f("Korvo.err");
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
};

TEST_F(Reports, RuntimeReportNamesFileLineAndSource) {
    for (int i = 1; i < 12; i++) eAddSourceCode(0, i, "x = 1\n");
    runLineId = eAddSourceCode(0, 12, "print 1/0\n");
    testing::internal::CaptureStderr();
    ePrintf(Runtime, "Division by zero");
    std::string err = testing::internal::GetCapturedStderr();
    const std::string expected = "File \"main.korvo\" , line 12\nRuntime error: Division by zero\nprint 1/0\n";
    // Only the stderr copy starts with an empty line; the file holds the bare report.
    EXPECT_EQ(err, "\n" + expected);
    EXPECT_EQ(errorFile(), expected);
    EXPECT_STREQ(error_description, "Division by zero");
    EXPECT_EQ(debug, 0) << "without the panel the run carries on as after F5";
}

TEST_F(Reports, SyntaxReportUsesTheParseLineOfAnIncludedFile) {
    eAddSourceCode(0, 1, "include \"lib.korvo\"\n");
    parseLineId = eAddSourceCode(1, 7, "x = = 2\n");
    testing::internal::CaptureStderr();
    ePrintf(Syntax, "syntax error");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "\nFile \"lib.korvo\" , line 7\nSyntax error: syntax error\nx = = 2\n");
    EXPECT_EQ(error_type, 1);
}

TEST_F(Reports, UnknownLineAndInitClass) {
    // An id far above those handed out. The lookup failure replaces the usual file and line
    // heading, but the message is still printed.
    runLineId = 99999;
    testing::internal::CaptureStderr();
    ePrintf(Runtime, "boom");
    ePrintf(Init, "File not found\n");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "\nSyntax error, source code lookup corrupted\nboom\n<<Can't Find Source Line>>"
                   "\nInitialization error\nFile not found\n");
    // Neither report counts as a program error, so error_type keeps the 0 from SetUp.
    EXPECT_EQ(error_type, 0);
}

TEST_F(Reports, ColonFormatsAppendTheSystemError) {
    runLineId = eAddSourceCode(0, 1, "a\n");
    // The format ends in a colon, which makes the report add the text for the current errno on a
    // line of its own, before the source line.
    errno = ENOENT;
    testing::internal::CaptureStderr();
    ePrintf(Runtime, "eMalloc: malloc of %u bytes failed:", 12u);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("failed:\n" + std::string(strerror(ENOENT)) + "\na\n"), std::string::npos) << err;
}

TEST_F(Reports, PendingDescriptionIsKeptAndStopsSkipTheErrorFile) {
    runLineId = eAddSourceCode(0, 1, "a\n");
    // A description set beforehand is more exact than the general message that follows, so ePrintf
    // must not overwrite it.
    eSetErrorDescription("engine text %d", 5);
    testing::internal::CaptureStderr();
    ePrintf(Runtime, "DIZuvoduv Error \n");
    EXPECT_STREQ(error_description, "engine text 5");
    error_type = 2;
    // The first report wrote this file; it is deleted so that its absence afterwards proves the
    // report under error type 2 wrote none.
    unlink("Korvo.err");
    ePrintf(Runtime, "user stop");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(access("Korvo.err", F_OK), -1);
    EXPECT_EQ(error_type, 2);
}

TEST_F(Reports, LongPartsAreCutNotOverflowed) {
    std::string longLine(20000, 'a');
    runLineId = eAddSourceCode(0, 1, longLine.c_str());
    std::string longName(5000, 'n');
    testing::internal::CaptureStderr();
    ePrintf(Runtime, "%s has not been defined yet", longName.c_str());
    std::string err = testing::internal::GetCapturedStderr();
    // The inputs add up to 25000 characters, so a report this short shows that both the message
    // and the source line were cut.
    EXPECT_LT(err.size(), 2000u);
    EXPECT_EQ(err.back(), '\n') << "a cut source line keeps its line end";
    // The description fills its buffer up to the last byte, which is left for the terminator.
    EXPECT_EQ(strlen(error_description), ERROR_DESCRIPTION_SIZE - 1);
}

TEST_F(Reports, SourceRegistryFindsEveryId) {
    int first = eAddSourceCode(0, 1, "one\n");
    // Enough entries to show that early ids still resolve after the registry has grown.
    for (int i = 0; i < 5000; i++) eAddSourceCode(1, i + 1, "more\n");
    int last = eAddSourceCode(0, 2, "two\n");
    ASSERT_NE(eFindSource(first), nullptr);
    EXPECT_STREQ(eFindSource(first)->text, "one\n");
    EXPECT_EQ(eFindSource(last)->lineNum, 2);
    // last is the newest id, so the next number and a negative one must both give null.
    EXPECT_EQ(eFindSource(last + 1), nullptr);
    EXPECT_EQ(eFindSource(-1), nullptr);
}

TEST_F(Reports, MemLinkTracking) {
    char* block = (char*)malloc(16);
    eAddMemLinkDebug(block, 16);
    // A block of 16 bytes covers offsets 0 to 15, so offset 16 already lies outside.
    EXPECT_NE(lookupMemLink(block + 15), nullptr);
    EXPECT_EQ(lookupMemLink(block + 16), nullptr);
    testing::internal::CaptureStderr();
    eMemTestDebug("test", block + 16);
    // Removal needs the exact start address. An address inside the block is no match, and the
    // entry stays until the call with block itself.
    eRemoveMemLinkDebug(block + 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("eMemTest: test: address"), std::string::npos);
    EXPECT_NE(err.find("not in list"), std::string::npos);
    eRemoveMemLinkDebug(block);
    EXPECT_EQ(lookupMemLink(block), nullptr);
    // Dropping the entry does not release the memory, which the test got from malloc.
    free(block);
}

} // namespace
