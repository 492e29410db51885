// Reading single members of zip archives (stored or DEFLATE-compressed).
// Messages go to standard output. One archive operation at a time.
#pragma once

// Largest member the reader hands out; bigger declared sizes are refused.
constexpr long ZIP_MAX_MEMBER_SIZE = 1L << 30;

// Result of load_zipped_file for a member longer than the caller's maximum.
constexpr int ZIP_TOO_LARGE = -2;

// Find `filename` in `zipfile` (case-insensitive, by full path or by its last
// path component; directory entries never match) and return its bytes.
// On success returns 0, stores a malloc'd buffer in *buf (release it with
// free(); one NUL byte follows the data) and its size in *length.
// Returns 1 when the end-of-central-directory record cannot be found, the
// inflate error code when decompression fails, ZIP_TOO_LARGE for a member
// whose declared size exceeds maxLength (refused before anything is read or
// allocated), -1 for every other failure; on failure *buf and *length are
// left untouched.
int load_zipped_file(const char* zipfile, const char* filename, char** buf, long* length,
                     long maxLength = ZIP_MAX_MEMBER_SIZE);

// Extract `filename` from `zipfile` into the file tmpdir + "/" + filename,
// replacing an existing file. Directories in the name are not created.
// Returns 0 on success, -1 on failure (and then no file is created).
int file_unzip(const char* zipfile, const char* filename, const char* tmpdir);
