// Files written whole or not at all, against real files and /dev/full (a
// device on which every write fails as on a full disk).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "runtime/wholefile.h"
#include "temp_dir_fixture.h"

namespace {

// Reads in binary so that bytes compare exactly. A file that cannot be opened also gives an empty
// string, so absence has to be tested with exists.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool writeText(FILE* f, const std::string& text) { return fwrite(text.data(), 1, text.size(), f) == text.size(); }

TEST(WholeFile, AWholeWriteKeepsEveryByte) {
    TempDir dir;
    std::string big(300000, 'x');
    EXPECT_TRUE(writeWholeFile(dir.file("a.bin").c_str(), [&](FILE* f) { return writeText(f, big); }));
    EXPECT_EQ(contents(dir.file("a.bin")), big);
}

TEST(WholeFile, AWriterThatGivesUpLeavesNothing) {
    TempDir dir;
    std::string path = dir.file("a.bin");
    // The bytes are written first; "&& false" then makes the writer report failure.
    EXPECT_FALSE(writeWholeFile(path.c_str(), [](FILE* f) { return writeText(f, "part") && false; }));
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(WholeFile, AFileAppendedToIsCutBackToWhatItHad) {
    TempDir dir;
    std::string path = dir.file("log.txt");
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // append starts.
    std::ofstream(path) << "before\n";
    FILE* f = fopen(path.c_str(), "ab");
    ASSERT_NE(f, nullptr);
    writeText(f, "lost\n");
    // 7 is the length of "before\n", the size to return to, and false says that the writing
    // failed.
    EXPECT_FALSE(wholeFileClose(f, path.c_str(), false, 7));
    EXPECT_EQ(contents(path), "before\n");
}

TEST(WholeFile, ADeviceThatRefusesTheBytesFailsAndStays) {
    struct stat st;
    if (stat("/dev/full", &st) != 0 || !S_ISCHR(st.st_mode)) GTEST_SKIP() << "no /dev/full here";
    // Five bytes fit in the stdio buffer, so the error may appear only when it is flushed.
    EXPECT_FALSE(writeWholeFile("/dev/full", [](FILE* f) { return writeText(f, "bytes"); }));
    ASSERT_EQ(stat("/dev/full", &st), 0);
    // Clearing up after a failure must not remove a device.
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

} // namespace
