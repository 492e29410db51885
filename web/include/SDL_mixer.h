// emscripten's SDL_mixer, with the chunk each channel plays kept here
// (it has no Mix_GetChunk).
#pragma once
#include_next <SDL_mixer.h>

int korvoWebPlayChannelTimed(int channel, Mix_Chunk* chunk, int loops, int ticks);
#define Mix_PlayChannelTimed korvoWebPlayChannelTimed
