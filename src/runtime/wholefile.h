// Files written whole or not at all. The system may refuse bytes late (a
// full disk shows only when the buffer is flushed or the file closed), and a
// file cut short must not stay behind looking like a good one: when not every
// byte arrived, a regular file written from its start is removed and one
// appended to is cut back to its former length. Devices and pipes are only
// closed. Every file the runtime writes goes through here.
#pragma once
#include <cstdio>
#include <functional>

// Creates or truncates path for binary writing; null when that fails. A pipe
// with nobody at the other end fails instead of holding the run.
FILE* wholeFileCreate(const char* path);

// Flushes and closes f, written on path from byte `kept` on (0: from the
// start); written is false when the writer already knows bytes are missing.
// True when every byte reached the file; otherwise the file is removed or cut
// back as above and the result is false.
bool wholeFileClose(FILE* f, const char* path, bool written = true, long kept = 0);

// Creates path, has write put the bytes (false: it gave up) and closes it:
// true when the file is whole, else nothing of it is left.
bool writeWholeFile(const char* path, const std::function<bool(FILE*)>& write);
