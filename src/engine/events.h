// The event pump, the keyboard, the millisecond clock and the housekeeping
// tick that does the engine's periodic work between program statements.
#pragma once
#include <SDL.h>

// Character of the key held down, 0 when none (set on press, cleared on any release).
extern int lastkey;

int getevent();
int stopkey();
int autotimer();
Uint32 chrono();
int waitTime(int t);
int key(int keycode);
int inkey();
int waitkey(int keycode);
