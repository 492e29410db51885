// Sound effects in numbered slots, one music track, and the WAV writer, all
// over SDL_mixer. Samples in memory are in the device format opened at
// start-up: 44100 frames per second, each frame left then right, signed
// 16-bit little-endian.
#pragma once
#include <SDL_mixer.h>

#include "runtime/library.h"

// SDL_mixer, opened at the first sound use. The engine calls the mixer only
// through this table.
#define KORVO_MIXER_FUNCTIONS(F)                                                                         \
    F(Mix_OpenAudio) F(Mix_CloseAudio) F(Mix_QuerySpec) F(Mix_AllocateChannels) F(Mix_ChannelFinished)  \
    F(Mix_LoadWAV_RW) F(Mix_FreeChunk) F(Mix_GetChunk) F(Mix_PlayChannelTimed) F(Mix_HaltChannel)             \
    F(Mix_Pause) F(Mix_Resume) F(Mix_Playing) F(Mix_Volume) F(Mix_SetPosition) F(Mix_LoadMUSType_RW)     \
    F(Mix_FreeMusic) F(Mix_PlayMusic) F(Mix_HaltMusic) F(Mix_PauseMusic) F(Mix_ResumeMusic)              \
    F(Mix_RewindMusic) F(Mix_SetMusicPosition) F(Mix_VolumeMusic) F(Mix_SetSynchroValue)
KORVO_LIBRARY(MixerLibrary, "libSDL_mixer-1.2.so.0", KORVO_MIXER_FUNCTIONS)
extern MixerLibrary mixer;

constexpr int NUM_SOUNDS = 1024;
// Most mixing channels soundchannels allocates: larger counts would make the
// mixer reallocate beyond what its channel table can index.
constexpr int MAX_SOUND_CHANNELS = 1024;
// Largest sample playfreqsound builds (about 100 minutes at the device rate).
constexpr Uint32 MAX_PITCHED_BYTES = 1u << 30;

extern Mix_Chunk* SDLsound[NUM_SOUNDS];
extern Mix_Music* SDLmusic;

// Set by start-up unless sound is switched off: the first sound use then
// loads the mixer and opens the device (startsound), as start-up once did.
extern int soundwanted;
// The first sound use; nothing once it has been made. When the mixer's
// library cannot be loaded the use fails (-1, reported for op) and sound
// stays off; a device that cannot be opened gives the warning of old.
int startsound(const char* op);

// 1 while the mixer is open and may be used. Every operation checks it
// before it calls the mixer; it is 0 without audio, and while a video
// playing its own sound has the device (closemixer ... openmixer).
extern int mixeropen;

// Close the device (halting every channel and the music, releasing the
// pitch-shifted copies) without changing enabledsound; slots and music stay.
void closemixer();
// Open the device as start-up does; enabledsound and mixeropen become 1,
// or 0 when the device cannot be opened (then -1 is returned).
int openmixer();

int isenabledsound();
int soundexists(int n);
int deletesound(int n);
int copysound(int s, int d);
int musicexists();
int playsound(int n, int c, int l);
int playfreqsound(int n, int c, float pitch, int l);
int volumesound(int c, int v);
int stopsound(int c);
int pausesound(int c);
int resumesound(int c);
int vumetersound(int c);
int positionsound(int c, int angle, int dist);
int soundchannels(int n);
int playmusic(int n);
int positionmusic(int p);
int stopmusic();
int pausemusic();
int resumemusic();
int rewindmusic();
int fademusic(int t);
int volumemusic(int v);
int speedmusic(int v);
int getfreesound();

// The loaders check the bytes first (engine/soundcheck.h): a file the mixer
// could not survive, or one it cannot decode, fails with the family's error.
int loadsound(const char* filename, int n);
int loadzipsound(const char* zipfile, const char* filename, int n);
int savesound(const char* filename, int n);
int loadmusic(const char* filename);
// Release the music and what the mixer reads it from.
void freemusic();
int loadzipmusic(const char* zipfile, const char* filename);

// A new sample Factor times as long as Input_Sample (frames averaged or
// repeated), with its volume; nullptr when it cannot be allocated. The
// caller owns it (Mix_FreeChunk or freechunk).
Mix_Chunk* Change_Pitch(Mix_Chunk* Input_Sample, float Factor);
// Release a sample: through the mixer while it is open (stopping the
// channels that play it), directly while it is closed.
void freechunk(Mix_Chunk* chunk);
// Pitch-shifted copies still held for their channels.
int pitchedsounds();
