// Directory listing and directory operations.
#pragma once

extern int lvldir; // current listing level, 0 when none is open
