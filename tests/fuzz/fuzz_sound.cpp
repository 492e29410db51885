// The sound and music loaders on arbitrary bytes, with the mixer open on
// the dummy audio driver. The first byte chooses the file's extension (the
// music loader guesses the format by it); the rest is the file. It is
// loaded as a sound and as a music from the file, and handed to the mixer
// from memory, as the archive loaders do, when the checks let it pass. The
// checks must give the same verdict for the file and for the bytes.
#include <SDL_mixer.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/sound.h"
#include "engine/soundcheck.h"
#include "harness.h"
#include "runtime/diagnostics.h"

namespace {

const char* const EXTENSIONS[] = {"wav", "ogg", "flac", "mid", "mp3", "voc", "aiff", "mod"};

void agree(const std::string& a, const std::string& b) {
    if (a != b) {
        fprintf(stderr, "the checks disagree: file '%s', memory '%s'\n", a.c_str(), b.c_str());
        abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::startRuntime();
    static bool open = openmixer() == 0;
    if (!open) return 0;
    if (size == 0) return 0;
    const std::string path = std::string(fuzz::workDirectory()) + "s." + EXTENSIONS[data[0] % 8];
    const unsigned char* bytes = data + 1;
    const size_t length = size - 1;
    if (FILE* f = fopen(path.c_str(), "wb")) {
        fwrite(bytes, 1, length, f);
        fclose(f);
    }
    const std::string sound = soundRefusal(bytes, length, SoundUse::Sound);
    const std::string music = soundRefusal(bytes, length, SoundUse::Music, path.c_str());
    agree(soundFileRefusal(path.c_str(), SoundUse::Sound), sound);
    agree(soundFileRefusal(path.c_str(), SoundUse::Music), music);

    if (loadsound(path.c_str(), 1) == 1 && soundexists(1) == 1) deletesound(1);
    loadmusic(path.c_str());
    freemusic();
    // From memory, as loadzipsound and loadzipmusic decode a member.
    if (sound.empty())
        if (Mix_Chunk* c = Mix_LoadWAV_RW(SDL_RWFromMem((void*)bytes, (int)length), 1)) Mix_FreeChunk(c);
    if (music.empty()) {
        SDL_RWops* rw = SDL_RWFromMem((void*)bytes, (int)length);
        if (Mix_Music* m = Mix_LoadMUSType_RW(rw, musicFormat(path.c_str()), 0)) Mix_FreeMusic(m);
        SDL_RWclose(rw);
    }
    error_type = 0;
    remove(path.c_str());
    return 0;
}
