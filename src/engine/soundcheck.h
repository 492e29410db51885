// What SDL_mixer cannot survive, found before it reads a sound or a music.
// Its decoders trust the sample rate, the channel count and the chunk
// lengths a file declares: a rate of 0 or 1, or no channels, overruns the
// converter's table of filters; a length beyond the file makes the WAV
// stream loader free a buffer twice; a sample that grows past 2 GiB in
// conversion overflows its buffer. The checks follow the mixer's own
// reading of each format (WAV, AIFF and 8SVX, VOC, Ogg Vorbis, FLAC, MIDI)
// so that what passes here is what the mixer will read.
#pragma once
#include <SDL_mixer.h>

#include <cstddef>
#include <string>

// How the bytes will be decoded: a sound is converted whole into one
// sample (Mix_LoadWAV_RW), a music is streamed (Mix_LoadMUS_RW).
enum class SoundUse { Sound, Music };

// The decoder the music loader gives a file or member of this name: by its
// extension, as Mix_LoadMUS guesses; MUS_NONE leaves it to the bytes.
Mix_MusicType musicFormat(const char* name);

// Why these bytes must not reach the mixer, or an empty text when they may.
// Bytes the mixer does not recognise pass: it refuses them itself. A music
// is checked as the decoder its name chooses reads it.
std::string soundRefusal(const unsigned char* data, size_t size, SoundUse use, const char* name = "");
// The same for a file, reading only the headers it needs. A file that is
// not a regular one is refused (its lengths cannot be checked); one that
// cannot be opened passes (the loader then reports it).
std::string soundFileRefusal(const char* path, SoundUse use);
