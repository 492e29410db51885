// Whether a name is a file the program could read: the one probe the file
// service, the engine's loaders and the builtins share.
#pragma once

// 1 when the name opens for reading and is not a directory, else 0.
int FileExists(const char* name);
