// Directory listing and directory operations.
#pragma once
#include <string>

extern int lvldir; // current listing level, 0 when none is open

// Listings nest up to this many levels (rows 1 to 7 of the listing state).
constexpr int MAX_DIR_LEVELS = 7;

// The current working directory with backslashes turned into slashes.
std::string dir();
// First entry matching the pattern (directory/prefix*ext), "" when none;
// opens a new listing level.
std::string dirfirst(const char* path);
// Next entry of the innermost open listing, "" when it is exhausted (the
// enclosing listing then continues) or when none is open.
std::string dirnext();
// 1 when the path opens as a directory, else 0.
int direxists(const char* path);
int isdir(const char* path);

// 0 or -1. New directories are created with mode 0777 less the umask.
int dirmake(const char* path);
int dirremove(const char* path);
int dirchange(const char* path);
