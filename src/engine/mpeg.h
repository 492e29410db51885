// MPEG-1 video: one video at a time, played by smpeg onto a screen, with or
// without its sound track. smpeg decodes and draws on its own threads; this
// module only drives it. While a video with sound is loaded the sound mixer
// is closed, because smpeg plays the sound on the device itself.
#pragma once
#include <smpeg.h>

extern SMPEG* mpeg;       // the loaded video, or none
extern SMPEG_Info info;   // its information record
extern int mpeg_audio;    // 1 while the loaded video has the audio device

// Load a video (a loaded one is released first). A file smpeg cannot read
// ends the program with status 2 after "file: reason" on standard error.
int loadmpeg(const char* filename, int useaudio);
// Play on the current screen, scaled to its size, repeating when loop is
// not 0; -1 without a video or a screen to play on.
int plaympeg(int loop);
int stopmpeg();
// Release the video; the mixer is opened again when the video had it.
int deletempeg();
// Pause or resume (smpeg's pause toggles).
int pausempeg();
// Back to the start, playing.
int rewindmpeg();
int seekmpeg(int p);
int skipmpeg(int s);
// 1 while playing, else 0.
int statusmpeg();
// smpeg's refresh callback, called from its threads after each frame.
void updatempeg(SDL_Surface* screen, int x, int y, unsigned int w, unsigned int h);
