/*
 * Checks the directory services against real directories inside a temporary working directory. A
 * listing is opened with dirfirst and read with dirnext until an empty string ends it; listings
 * nest, and the global lvldir counts those still open. The tests follow that counter as listings
 * finish, fail, are interleaved or reach the depth limit. The rest covers changing, making and
 * removing directories, with 0 for success and -1 for failure.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "services/dir.h"
#include "temp_dir_fixture.h"

namespace fs = std::filesystem;

namespace {

class Dirs : public ::testing::Test {
protected:
    TempDir work{"korvo-dir"};
    // The counter is global, so every test begins with no listing open.
    void SetUp() override { lvldir = 0; }
    // A listing closes when dirnext reaches its end, so repeating the call unwinds the inner ones
    // first and then the outer ones.
    void TearDown() override {
        while (lvldir > 0) dirnext(); // finish any listing a test left open
    }
    static void touch(const fs::path& p) { std::ofstream(p) << "x"; }
    // Every name of the listing that starts with pattern.
    static std::set<std::string> listing(const char* pattern) {
        // The order of directory entries is not defined, so names are gathered in a set and
        // compared without regard to order.
        std::set<std::string> names;
        for (std::string n = dirfirst(pattern); !n.empty(); n = dirnext()) names.insert(n);
        return names;
    }
};

TEST_F(Dirs, CurrentDirectory) {
    // The temporary path may lead through a symbolic link, while the current directory is reported
    // resolved; canonical() puts both in the same form.
    EXPECT_EQ(fs::path(dir()), fs::canonical(work.path()));
    fs::create_directory("sub");
    EXPECT_EQ(dirchange("sub"), 0);
    EXPECT_EQ(fs::path(dir()), fs::canonical(work.path()) / "sub");
    // A failed change returns -1 and must leave the current directory where it was, in sub.
    EXPECT_EQ(dirchange("no/such"), -1);
    EXPECT_EQ(fs::path(dir()), fs::canonical(work.path()) / "sub");
}

TEST_F(Dirs, VeryDeepCurrentDirectoryIsWhole) {
    // Three levels of 200 characters give a path of more than 600, which a small fixed buffer
    // would cut short.
    std::string name(200, 'd');
    fs::path deep = fs::canonical(work.path());
    for (int i = 0; i < 3; i++) {
        // Each level is created before the next, since create_directory makes no missing parents.
        deep /= name;
        fs::create_directory(deep);
    }
    fs::current_path(deep);
    EXPECT_EQ(dir(), deep.string());
}

TEST_F(Dirs, PatternListings) {
    for (const char* n : {"abc.txt", "abd.txt", "a.txt", "b.txt", "abc.dat", "x.bas"}) touch(n);
    // The text before the star filters names only from two bytes on: ab* drops a.txt, but a* lets
    // b.txt through. A pattern needs a directory part other than the root slash alone, and a bare
    // star also yields the entries . and .. of the directory.
    struct Case {
        const char* pattern;
        std::set<std::string> names;
    } cases[] = {
        {"./*.txt", {"abc.txt", "abd.txt", "a.txt", "b.txt"}},
        {"./ab*.txt", {"abc.txt", "abd.txt"}},
        {"./a*.txt", {"abc.txt", "abd.txt", "a.txt", "b.txt"}}, // one-byte prefix ignored
        {"./ab*", {"abc.txt", "abd.txt", "abc.dat"}},
        {"./x.bas", {"x.bas"}},                                 // no star: a file name
        {"./*", {".", "..", "abc.txt", "abd.txt", "a.txt", "b.txt", "abc.dat", "x.bas"}},
        {"*.txt", {}},                                          // no directory part
        {"/*.txt", {}},                                         // only slash first
        {"./*.none", {}},
        {"./missing/*", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(listing(c.pattern), c.names) << c.pattern;
        // The level must be back at 0 in every case, including patterns that never opened a
        // directory.
        EXPECT_EQ(lvldir, 0) << c.pattern;
    }
}

TEST_F(Dirs, AbsolutePatternFindsFiles) {
    touch("only.korvo");
    // An absolute path in front of the pattern works as ./ does.
    std::string pattern = fs::canonical(work.path()).string() + "/*.korvo";
    EXPECT_EQ(listing(pattern.c_str()), std::set<std::string>{"only.korvo"});
}

TEST_F(Dirs, NestedListingResumesOuter) {
    fs::create_directories("top/one");
    fs::create_directories("top/two");
    touch("top/one/a.k");
    touch("top/one/b.k");
    touch("top/two/c.k");
    std::set<std::string> outer, inner;
    for (std::string d = dirfirst("./top/*"); !d.empty(); d = dirnext()) {
        outer.insert(d);
        // The directory itself and its parent are part of the outer listing and are skipped, so
        // the inner one opens only for one and two.
        if (d == "." || d == "..") continue;
        EXPECT_EQ(lvldir, 1);
        std::string pattern = "./top/" + d + "/*.k";
        // The inner dirfirst raises the level to 2 and suspends the outer listing. Its final
        // dirnext returns the level to 1, and the dirnext of the outer loop then carries on where
        // it stopped.
        for (std::string f = dirfirst(pattern.c_str()); !f.empty(); f = dirnext()) {
            EXPECT_EQ(lvldir, 2);
            inner.insert(d + "/" + f);
        }
        EXPECT_EQ(lvldir, 1);
    }
    EXPECT_EQ(outer, (std::set<std::string>{".", "..", "one", "two"}));
    EXPECT_EQ(inner, (std::set<std::string>{"one/a.k", "one/b.k", "two/c.k"}));
    EXPECT_EQ(lvldir, 0);
}

TEST_F(Dirs, UnfinishedInnerListingThenOuterContinues) {
    fs::create_directory("in");
    for (const char* n : {"p.a", "q.a"}) touch(n);
    touch("in/z.a");
    // Either p.a or q.a may come first, so both names are kept and compared as a set once the
    // second has been read.
    std::string first = dirfirst("./*.a");
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(dirfirst("./in/*.a"), "z.a");
    EXPECT_EQ(dirnext(), "");          // inner ends, the level returns to 1
    EXPECT_EQ(lvldir, 1);
    std::string second = dirnext();    // continues the first listing
    EXPECT_EQ((std::set<std::string>{first, second}), (std::set<std::string>{"p.a", "q.a"}));
    EXPECT_EQ(dirnext(), "");
    EXPECT_EQ(lvldir, 0);
    EXPECT_EQ(dirnext(), "");          // none open
}

TEST_F(Dirs, EighthNestedListingFailsCleanly) {
    touch("f.x");
    // None of these listings is read to its end, so each dirfirst adds a level until
    // MAX_DIR_LEVELS are open.
    for (int level = 1; level <= MAX_DIR_LEVELS; level++) {
        EXPECT_EQ(dirfirst("./*.x"), "f.x");
        EXPECT_EQ(lvldir, level);
    }
    // One listing too many gives an empty name and leaves the counter alone, so the open ones can
    // still be finished.
    EXPECT_EQ(dirfirst("./*.x"), "");
    EXPECT_EQ(lvldir, MAX_DIR_LEVELS);
    for (int level = MAX_DIR_LEVELS; level >= 1; level--) {
        // f.x is the only match, so each call ends the innermost listing and lowers the level by
        // one.
        EXPECT_EQ(dirnext(), "");
        EXPECT_EQ(lvldir, level - 1);
    }
}

TEST_F(Dirs, MakeAndRemove) {
    // The mask belongs to the whole process, so it is fixed at 022 for a known result, 0777
    // without 022 being 0755, and put back straight after.
    mode_t old = umask(022);
    EXPECT_EQ(dirmake("made"), 0);
    umask(old);
    struct stat st;
    ASSERT_EQ(stat("made", &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0755u); // the umask applies
    EXPECT_EQ(dirmake("made"), -1);
    // Missing parents are not created along the way.
    EXPECT_EQ(dirmake("no/such/parent"), -1);
    EXPECT_EQ(direxists("made"), 1);
    EXPECT_EQ(isdir("made"), 1);
    touch("made/f");
    // A directory that still holds a file is not removed; it goes once the file is deleted.
    EXPECT_EQ(dirremove("made"), -1);
    fs::remove("made/f");
    EXPECT_EQ(dirremove("made"), 0);
    EXPECT_EQ(direxists("made"), 0);
    EXPECT_EQ(dirremove("made"), -1);
}

} // namespace
