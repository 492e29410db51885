// A directory of its own for a test, its working directory while the object
// lives: reports write Korvo.err into the working directory, and whatever
// runs after the test starts in the directory it started in.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

class TempDir {
public:
    // Made at construction, so a fixture's SetUp finds it already entered; a
    // failure here is fatal, and gtest then skips the test.
    explicit TempDir(const char* prefix = "korvo-unit") { enter(prefix); }
    ~TempDir() {
        std::error_code ec;
        if (!home_.empty()) {
            std::filesystem::current_path(home_, ec);
            if (ec) ADD_FAILURE() << "cannot return to " << home_;
        }
        if (dir_.empty()) return;
        std::filesystem::remove_all(dir_, ec);
        if (ec) ADD_FAILURE() << "cannot remove " << dir_;
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return dir_; }
    std::string str() const { return dir_.string(); }
    // The path of name inside the directory.
    std::string file(const std::string& name) const { return (dir_ / name).string(); }

private:
    void enter(const char* prefix) {
        std::error_code ec;
        home_ = std::filesystem::current_path(ec);
        if (ec) home_ = std::filesystem::temp_directory_path();
        std::string tmpl = (std::filesystem::temp_directory_path() / prefix).string() + "-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr) << "cannot make " << tmpl;
        dir_ = tmpl;
        ASSERT_EQ(chdir(tmpl.c_str()), 0) << "cannot enter " << tmpl;
    }
    std::filesystem::path home_, dir_;
};
