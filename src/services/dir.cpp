/*
 * Lists directory entries by name start and end, and wraps the working-directory, create and
 * remove calls. dirfirst opens a level, stores its filters in the row lvldir selects and hands
 * over to dirnext, which reads on until a name fits. An exhausted listing closes its level, so
 * later dirnext calls resume the enclosing one.
 */
#include "services/dir.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <system_error>

int lvldir = 0;

// One row per listing level; row 0 is never used.
static DIR* hDir[MAX_DIR_LEVELS + 1];
static std::string prefix[MAX_DIR_LEVELS + 1];
static std::string ext[MAX_DIR_LEVELS + 1];

std::string dir() {
    std::error_code ec;
    std::string path = std::filesystem::current_path(ec).string();
    if (ec) return "";
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

// Start and end are tested separately and may overlap: "aba" fits start "ab" with end "ba".
static bool matches(const char* name, const std::string& start, const std::string& end) {
    size_t n = strlen(name);
    if (n < start.size() || n < end.size()) return false;
    return memcmp(name, start.data(), start.size()) == 0 &&
           memcmp(name + n - end.size(), end.data(), end.size()) == 0;
}

// Closes the innermost listing and returns to the enclosing one.
static void leaveLevel() {
    if (hDir[lvldir]) closedir(hDir[lvldir]);
    hDir[lvldir] = nullptr;
    prefix[lvldir].clear();
    ext[lvldir].clear();
    lvldir--;
}

std::string dirnext() {
    if (lvldir < 1 || lvldir > MAX_DIR_LEVELS || !hDir[lvldir]) return "";
    while (struct dirent* entry = readdir(hDir[lvldir])) {
        if (matches(entry->d_name, prefix[lvldir], ext[lvldir])) return entry->d_name;
    }
    leaveLevel();
    return "";
}

std::string dirfirst(const char* path) {
    // Every level in use: no row is left for another listing.
    if (lvldir < 0 || lvldir >= MAX_DIR_LEVELS) return "";
    std::string pattern(path ? path : "");
    size_t star = pattern.rfind('*');
    size_t slash = pattern.rfind('/');
    // For "src/ab*.txt" slash is 3 while star and cut are 6, giving directory "src", prefix "ab"
    // and ending ".txt".
    size_t cut = pattern.find_last_of("*/");
    size_t slashAt = slash == std::string::npos ? 0 : slash;

    lvldir++;
    ext[lvldir] = cut == std::string::npos ? pattern : pattern.substr(cut + 1);
    // A one-byte prefix is ignored: any name start matches.
    if (star != std::string::npos && star > slashAt && star - slashAt - 1 >= 2)
        prefix[lvldir] = pattern.substr(slashAt + 1, star - slashAt - 1);
    else
        prefix[lvldir].clear();

    std::string directory = slash == std::string::npos ? "" : pattern.substr(0, slash);
    hDir[lvldir] = directory.empty() ? nullptr : opendir(directory.c_str());
    // The level is already entered here, so it must be left again or the enclosing listing would
    // stay out of reach.
    if (!hDir[lvldir]) {
        leaveLevel();
        return "";
    }
    return dirnext();
}

// The directory is really opened, so one without read permission gives 0 as well.
int direxists(const char* path) {
    DIR* d = opendir(path);
    if (!d) return 0;
    closedir(d);
    return 1;
}

int isdir(const char* path) { return direxists(path); }

int dirmake(const char* path) { return mkdir(path, 0777) == 0 ? 0 : -1; }

int dirremove(const char* path) { return rmdir(path) == 0 ? 0 : -1; }

int dirchange(const char* path) { return chdir(path) == 0 ? 0 : -1; }
