// Sound slots, music, the pitch resampler, the music fade and the WAV writer.
#include "engine/sound.h"

#include <SDL.h>
#include <stdlib.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/error.h"
#include "engine/events.h"
#include "engine/hooks.h"
#include "engine/soundcheck.h"
#include "runtime/fileexists.h"
#include "runtime/wholefile.h"
#include "unzip/unzip.h"

// Keeps sampled sounds in numbered slots and one piece of music, and drives SDL_mixer to play
// them. The loaders check the data before the mixer decodes it; the playing and control operations
// pass through mixerReady, which opens the mixer on first use and gives up quietly when it stays
// closed. Pitch-shifted playback makes a temporary copy per call, which reapPitched frees after
// the mixer's thread has raised channelFinished. The music fade is a pair of timing variables that
// fademusic sets and fademusichandler advances one volume step per call. Whoever changes mixeropen
// must keep it true to the device, since it decides how chunks are freed.
MixerLibrary mixer;
// A null entry is an empty slot. Slot 0 can be used when named explicitly, but getfreesound does
// not hand it out.
Mix_Chunk* SDLsound[NUM_SOUNDS];
Mix_Music* SDLmusic = nullptr;
// A one-shot request: startsound clears it before trying, so the library and the device are tried
// once, not at every operation.
int soundwanted = 0;
// Differs from enabledsound, which may stay 1 while closemixer has given the device up for a time.
int mixeropen = 0;
// The chrono() interval between two volume steps of the fade; it is set back to 0 when the fade
// ends or the mixer closes.
int fademusic_t = 0;
// The chrono() time at which the next step is due, set anew after each step.
int fademusic_delay = 0;

namespace {

const char* const NOT_ENABLED = "Warning: sounds are not enbled";

// A pitch-shifted copy and the channel it was started on; it is released
// once that channel no longer plays it.
struct Pitched {
    int channel;
    Mix_Chunk* chunk;
};
// Used by the interpreter's thread alone, so it needs no lock of its own; the mixer's callback
// touches just the flag below.
std::vector<Pitched> pitched;
// Raised by the mixer's thread when a channel finishes; the interpreter's
// thread then looks for copies it can release.
std::atomic<bool> channelFinished{false};

// SDL_mixer forbids calling its functions from this callback, so it frees nothing and leaves that
// to reapPitched.
void onChannelFinished(int) { channelFinished.store(true); }

// With the mixer closed no channel can be reading a copy, so all of them go at once. Otherwise the
// list is scanned only after the flag was raised, which keeps the call cheap enough to make from
// every operation.
void reapPitched() {
    if (pitched.empty()) return;
    if (!mixeropen) {
        for (const Pitched& p : pitched) freechunk(p.chunk);
        pitched.clear();
        return;
    }
    // The flag is cleared before the scan, not after it: a channel that finishes during the scan
    // raises it again and is found by the next call.
    if (!channelFinished.exchange(false)) return;
    std::vector<Mix_Chunk*> done;
    // Holds off the mixing callback, so a channel cannot finish or change between the two
    // questions asked about it below.
    SDL_LockAudio();
    for (size_t i = 0; i < pitched.size();) {
        const Pitched& p = pitched[i];
        // Both tests are needed: a stopped channel still remembers its last chunk, and a playing
        // one may have gone on to another sound.
        if (mixer.Mix_Playing(p.channel) == 0 || mixer.Mix_GetChunk(p.channel) != p.chunk) {
            done.push_back(p.chunk);
            // The last entry fills the gap, and i stays put so that the moved entry is examined
            // too. The chunk is saved in done first, because p refers to the element overwritten
            // here.
            pitched[i] = pitched.back();
            pitched.pop_back();
        } else {
            i++;
        }
    }
    SDL_UnlockAudio();
    for (Mix_Chunk* c : done) mixer.Mix_FreeChunk(c);
}

// 1: the mixer may be used. 0: the operation gives 0, after the warning
// when sound is off (a video holding the device is silent). -1: the mixer's
// library could not be loaded for the first sound use, op (reported).
int mixerReady(const char* op, const char* warning) {
    // A device that fails to open still gives 0 here, so mixeropen has to be tested separately.
    if (startsound(op) != 0) return -1;
    if (mixeropen) {
        reapPitched();
        return 1;
    }
    if (!enabledsound) fputs(warning, stderr);
    return 0;
}

bool validSlot(int n) { return n >= 0 && n < NUM_SOUNDS; }

// A count of -1 asks SDL_mixer for the current number without changing it.
int allocatedChannels() { return mixer.Mix_AllocateChannels(-1); }

// A channel the mixer can index: one it allocated, or -1 for all of them.
bool validChannel(int c) { return c >= -1 && c < allocatedChannels(); }

// Both blocks come from malloc and allocated is 1, so the chunk can be released by Mix_FreeChunk
// or by the plain branch of freechunk. The samples are left uninitialised for the caller to fill;
// null means out of memory, with nothing leaked.
Mix_Chunk* newChunk(Uint32 bytes, Uint8 volume) {
    Mix_Chunk* c = static_cast<Mix_Chunk*>(malloc(sizeof(Mix_Chunk)));
    if (!c) return nullptr;
    // malloc(0) may return null, which would pass for a failed allocation, so an empty sound gets
    // one byte.
    c->abuf = static_cast<Uint8*>(malloc(bytes ? bytes : 1));
    if (!c->abuf) {
        free(c);
        return nullptr;
    }
    c->allocated = 1;
    c->alen = bytes;
    c->volume = volume;
    return c;
}

// A frame is 4 bytes, the left 16-bit sample and then the right, both little-endian: frame 3, side
// 1 starts at byte 14. This holds because openmixer asks for exactly that format. memcpy avoids a
// misaligned read.
Sint16 sampleAt(const Uint8* buf, Uint32 frame, int side) {
    Uint16 v;
    memcpy(&v, buf + 4 * (size_t)frame + 2 * side, 2);
    return (Sint16)SDL_SwapLE16(v);
}

void setSample(Uint8* buf, Uint32 frame, int side, Sint16 s) {
    Uint16 v = SDL_SwapLE16((Uint16)s);
    memcpy(buf + 4 * (size_t)frame + 2 * side, &v, 2);
}

// Lowest byte first whatever the machine's byte order: 11025 is 0x2B11, so four bytes of it are
// 11, 2B, 00, 00 in hex.
void putLE(std::vector<Uint8>& out, Uint32 v, int bytes) {
    for (int i = 0; i < bytes; i++) out.push_back((Uint8)(v >> (8 * i)));
}

// What the music is read from while it plays: the mixer streams it, so the
// source (and for an archive member, its bytes) lives as long as the music.
SDL_RWops* musicSource = nullptr;
char* musicBytes = nullptr;

}  // namespace

// The order matters: the music reads from its source and the source from the bytes, so each is
// released before what it depends on. Does nothing when no music is loaded, and so can be called
// before the mixer's library is.
void freemusic() {
    if (SDLmusic) mixer.Mix_FreeMusic(SDLmusic);
    SDLmusic = nullptr;
    if (musicSource) SDL_RWclose(musicSource);
    musicSource = nullptr;
    free(musicBytes);
    musicBytes = nullptr;
}

namespace {

// Replace the music by the one read from rw (with its bytes, owned from now
// on, when it comes from memory); 0 even when the mixer rejects it, which
// leaves no music.
int replaceMusic(SDL_RWops* rw, const char* name, char* bytes) {
    freemusic();
    // The last argument, 0, tells the mixer not to close rw; it stays owned here and is closed by
    // freemusic, or below on rejection.
    SDLmusic = rw ? mixer.Mix_LoadMUSType_RW(rw, musicFormat(name), 0) : nullptr;
    if (SDLmusic) {
        musicSource = rw;
        musicBytes = bytes;
    } else {
        if (rw) SDL_RWclose(rw);
        free(bytes);
    }
    return 0;
}

// The loaders' slot: -1 asks for the lowest free one; other negative
// numbers, and a full table, give -1 without a message.
int loaderSlot(int n) {
    // The upper bound is left to the caller, which reports it: -1 becomes a free slot or -1, -5
    // becomes -1, and a number past the table comes back unchanged.
    if (n == -1) return getfreesound();
    return n < -1 ? -1 : n;
}

// Mix_LoadWAV_RW frees the source; nothing is decoded while the mixer is closed.
Mix_Chunk* decode(SDL_RWops* rw) {
    if (!rw) return nullptr;
    if (!mixeropen) {
        SDL_RWclose(rw);
        return nullptr;
    }
    // Clears any older message, so that undecoded reports the reason for this decode and not for
    // an earlier failure.
    SDL_ClearError();
    return mixer.Mix_LoadWAV_RW(rw, 1);
}

// Why the mixer did not decode a sound; some of its loaders fail silently.
std::string undecoded() {
    const char* why = Mix_GetError();
    return why && *why ? why : "the mixer could not decode it";
}

int musicNotExtracted(const char* zipfile, const char* filename) {
    return eEngineError("DIZuvoduv error - loadZipMusic: music not found in specified zip file ",
                        "DIZuvoduv error - loadZipMusic: music '%s' not found in file '%s' \n", filename, zipfile);
}

// Must run for each opened mixer: without the callback a copy that finished playing would not
// raise the flag, and would stay in memory until some other call did.
void startMixer() {
    mixer.Mix_ChannelFinished(onChannelFinished);
}

}  // namespace

// While the mixer is open, Mix_FreeChunk also halts the channels playing the chunk, which a plain
// free would leave reading released memory. Once it is closed nothing plays, and the memory is
// freed directly; a sample buffer the chunk does not own is left alone.
void freechunk(Mix_Chunk* chunk) {
    if (!chunk) return;
    if (mixeropen) {
        mixer.Mix_FreeChunk(chunk);
        return;
    }
    if (chunk->allocated) free(chunk->abuf);
    free(chunk);
}

// Counts copies not yet released, which may include some that have finished playing.
int pitchedsounds() { return (int)pitched.size(); }

// The slots are emptied before mixeropen is set, since freechunk chooses its way of freeing by the
// old state; reapPitched then works by the new one.
void resetsounds() {
    for (int n = 0; n < NUM_SOUNDS; n++) {
        freechunk(SDLsound[n]);
        SDLsound[n] = nullptr;
    }
    mixeropen = enabledsound ? 1 : 0;
    if (mixeropen) startMixer();
    reapPitched();
    fademusic_t = 0;
}

void closemixer() {
    if (!mixeropen) return;
    mixer.Mix_HaltMusic();
    mixer.Mix_HaltChannel(-1);
    mixer.Mix_CloseAudio();
    // Must come before reapPitched, which then frees every pitched copy without asking the closed
    // mixer about channels. The sounds in the slots are kept.
    mixeropen = 0;
    fademusic_t = 0;
    reapPitched();
}

// Gives nonzero only when the library cannot be loaded, and only on the call that tried. A device
// that will not open is a warning, and the caller goes on with mixeropen at 0.
int startsound(const char* op) {
    if (!soundwanted) return 0;
    soundwanted = 0;
    if (!mixer.load()) return eLibraryError("DIZuvoduv", op, mixer.library);
    if (openmixer() != 0)
        fprintf(stderr, "Warning: Can't set 44100 Hz 16-bit stereo audio\n- Reason: %s\n", Mix_GetError());
    return 0;
}

int openmixer() {
    if (mixeropen) return 0;
    // Change_Pitch and savesound rely on this 16-bit stereo layout and must change with it. The
    // buffer of 8192 frames lasts about 186 ms at 44100 Hz, which bounds how promptly a sound
    // starts.
    if (!mixer.load() || mixer.Mix_OpenAudio(44100, AUDIO_S16LSB, 2, 8192) != 0) {
        enabledsound = 0;
        return -1;
    }
    mixer.Mix_AllocateChannels(16);
    startMixer();
    enabledsound = 1;
    mixeropen = 1;
    return 0;
}

// Asking counts as a first sound use, so the answer reflects a real attempt to open the device.
int isenabledsound() {
    if (startsound("isEnabledSound") != 0) return -1;
    return enabledsound;
}

int soundexists(int n) {
    if (!validSlot(n))
        return eEngineError("DIZuvoduv error - soundExists: invalid sound slot number ",
                            "DIZuvoduv error - soundExists: %d is an invalid sound slot number", n);
    return SDLsound[n] ? 1 : 0;
}

int deletesound(int n) {
    if (!validSlot(n))
        return eEngineError("DIZuvoduv error - deleteSound: invalid sound slot number ",
                            "DIZuvoduv error - deleteSound: %d is an invalid sound slot number", n);
    if (!SDLsound[n])
        return eEngineError("DIZuvoduv error - deleteSound: sound slot is yet empty ",
                            "DIZuvoduv error - deleteSound: sound slot %d is yet empty", n);
    freechunk(SDLsound[n]);
    SDLsound[n] = nullptr;
    return 0;
}

// The target gets its own samples, so either slot can later be deleted or reloaded without
// affecting the other.
int copysound(int s, int d) {
    if (!validSlot(s))
        return eEngineError("DIZuvoduv error - copySound: invalid source sound slot number",
                            "DIZuvoduv error - copySound: source slot %d is an invalid sound slot number", s);
    if (!validSlot(d))
        return eEngineError("DIZuvoduv error - copySound: invalid target sound slot number",
                            "DIZuvoduv error - copySound: destination slot %d is an invalid sound slot number",
                            d);
    const Mix_Chunk* src = SDLsound[s];
    if (!src)
        return eEngineError("DIZuvoduv error - copySound: source sound slot is empty ",
                            "DIZuvoduv error - copySound: source sound slot %d is empty", s);
    // Tested after the empty check, so copying an empty slot onto itself is still an error. Going
    // on would replace the chunk by an equal one and cut off any channel playing it.
    if (s == d) return 0;
    // The copy is made first, so a failed allocation leaves the target as it was.
    Mix_Chunk* copy = newChunk(src->alen, src->volume);
    if (!copy)
        return eEngineError("DIZuvoduv error - copySound: not enough memory ",
                            "DIZuvoduv error - copySound: not enough memory to copy slot %d ", s);
    if (src->alen) memcpy(copy->abuf, src->abuf, src->alen);
    freechunk(SDLsound[d]);
    SDLsound[d] = copy;
    return 0;
}

int musicexists() { return SDLmusic ? 1 : 0; }

// c of -1 takes the first free channel, and l counts the repeats after the first playing, -1
// meaning without end. Finding no free channel is not an error: the result is still 0.
int playsound(int n, int c, int l) {
    if (!validSlot(n))
        return eEngineError("DIZuvoduv error - playSound: invalid sound slot number ",
                            "DIZuvoduv error - playSound: %d is an invalid sound slot number", n);
    if (int ready = mixerReady("playSound", "Warning: sounds are not enabled"); ready != 1) return ready;
    // Checked only once the mixer is known to be open, because the loaders leave slots empty
    // without it; a program run without sound thus gets 0 here and no error.
    if (!SDLsound[n])
        return eEngineError("DIZuvoduv error - playSound: sound slot is empty ",
                            "DIZuvoduv error - playSound: sound slot %d is empty", n);
    mixer.Mix_PlayChannel(c, SDLsound[n], l);
    return 0;
}

// Resamples by averaging: each output frame is the mean of the input frames from Begin to End,
// both included. With 4 frames and a Factor of 0.5 there are 2 output frames, the first averaging
// frames 0 to 2 and the second frames 2 and 3. The caller owns the result; null means no input, an
// unusable Factor or no memory.
Mix_Chunk* Change_Pitch(Mix_Chunk* Input_Sample, float Factor) {
    if (!Input_Sample) return nullptr;
    const Uint32 N = Input_Sample->alen / 4;
    const double frames = (double)Factor * N;
    // Not a number, negative, or beyond what a sample may hold.
    if (!(frames >= 0) || frames * 4 > MAX_PITCHED_BYTES) return nullptr;
    const Uint32 M = (Uint32)frames;
    Mix_Chunk* out = newChunk(4 * M, Input_Sample->volume);
    // Leaves before the divisions below: M above 0 implies N above 0, so neither N nor Real_Factor
    // can be zero after this line.
    if (!out || M == 0) return out;
    // Recomputed from the truncated M so that the output spans the whole input. For N of 7 and a
    // Factor of 0.4, M is 2 and the last output frame reaches input frame 6; dividing by 0.4 would
    // stop at frame 5.
    const float Real_Factor = (float)M / (float)N;
    const Uint8* in = Input_Sample->abuf;
    for (Uint32 i = 0; i < M; i++) {
        long End = (long)((float)(i + 1) / Real_Factor);
        if (End > (long)N - 1) End = (long)N - 1;
        long Begin = (long)((float)i / Real_Factor);
        // Float rounding near the end of a long sample must not pass End.
        if (Begin > End) Begin = End;
        long left = 0, right = 0;
        for (long f = Begin; f <= End; f++) {
            left += sampleAt(in, (Uint32)f, 0);
            right += sampleAt(in, (Uint32)f, 1);
        }
        const float count = (float)(End - Begin + 1);
        // A mean of 16-bit samples stays within 16 bits, so the cast loses only the fraction.
        setSample(out->abuf, i, 0, (Sint16)(int)((float)left / count));
        setSample(out->abuf, i, 1, (Sint16)(int)((float)right / count));
    }
    return out;
}

int playfreqsound(int n, int c, float pitch, int l) {
    if (!validSlot(n))
        return eEngineError("DIZuvoduv error - playFreqSound: invalid sound slot number ",
                            "DIZuvoduv error - playFreqSound: %d is an invalid sound slot number", n);
    if (int ready = mixerReady("playFreqSound", "Warning: sounds are not enbled\n"); ready != 1) return ready;
    if (!SDLsound[n])
        return eEngineError("DIZuvoduv error - playFreqSound: sound slot is empty ",
                            "DIZuvoduv error - playFreqSound: sound slot %d is empty", n);
    // pitch is in semitones, 12 to the octave: +12 gives 0.5, half the frames and so an octave
    // higher in half the time; -12 gives 2.
    const float Factor = (float)pow(2.0, -(double)pitch / 12.0);
    Mix_Chunk* shifted = Change_Pitch(SDLsound[n], Factor);
    if (!shifted)
        return eEngineError("DIZuvoduv error - playFreqSound: can't build the pitch-shifted sound ",
                            "DIZuvoduv error - playFreqSound: can't shift sound slot %d by %g semitones", n,
                            (double)pitch);
    int channel = mixer.Mix_PlayChannel(c, shifted, l);
    // No channel took the copy, so it is not in the list and must be freed here.
    if (channel < 0) {
        mixer.Mix_FreeChunk(shifted);
        return 0;
    }
    // A channel number the mixer does not have is released at once.
    pitched.push_back({channel, shifted});
    // Raised by hand to make reapPitched scan now, even if no channel has finished since its last
    // look.
    channelFinished.store(true);
    reapPitched();
    return 0;
}

// Returns the volume before the change; a negative v only asks for it, and c of -1 addresses all
// channels and gives their average.
int volumesound(int c, int v) {
    if (int ready = mixerReady("volumeSound", NOT_ENABLED); ready != 1) return ready;
    if (!validChannel(c)) return 0;
    // The average over no channels is 0, not a division by zero.
    if (c == -1 && allocatedChannels() == 0) return 0;
    return mixer.Mix_Volume(c, v);
}

int stopsound(int c) {
    if (int ready = mixerReady("stopSound", NOT_ENABLED); ready != 1) return ready;
    if (validChannel(c)) mixer.Mix_HaltChannel(c);
    // Halting a playing channel runs the finish callback, so the copies it was playing can be
    // released straight away.
    reapPitched();
    return 0;
}

int pausesound(int c) {
    if (int ready = mixerReady("pauseSound", NOT_ENABLED); ready != 1) return ready;
    if (validChannel(c)) mixer.Mix_Pause(c);
    return 0;
}

int resumesound(int c) {
    if (int ready = mixerReady("resumeSound", NOT_ENABLED); ready != 1) return ready;
    if (validChannel(c)) mixer.Mix_Resume(c);
    return 0;
}

// Tells whether a channel is playing, 1 or 0, and for -1 how many are; it does not measure
// loudness.
int vumetersound(int c) {
    if (int ready = mixerReady("vuMeterSound", NOT_ENABLED); ready != 1) return ready;
    return validChannel(c) ? mixer.Mix_Playing(c) : 0;
}

int positionsound(int c, int angle, int dist) {
    if (int ready = mixerReady("positionSound", NOT_ENABLED); ready != 1) return ready;
    // The mixer sizes its position table by the channel number: only
    // allocated channels and its post-mix channel are passed on.
    if (c != MIX_CHANNEL_POST && (c < 0 || c >= allocatedChannels())) return 0;
    // Mix_SetPosition gives 0 on failure, the same result as for a channel refused above.
    return mixer.Mix_SetPosition(c, (Sint16)angle, (Uint8)dist);
}

int soundchannels(int n) {
    if (int ready = mixerReady("soundChannels", NOT_ENABLED); ready != 1) return ready;
    // A negative n only asks for the count. Lowering it halts the channels cut off, and the forced
    // scan below releases copies whose channel no longer exists.
    int now = mixer.Mix_AllocateChannels(n > MAX_SOUND_CHANNELS ? MAX_SOUND_CHANNELS : n);
    channelFinished.store(true);
    reapPitched();
    return now;
}

int playmusic(int n) {
    if (int ready = mixerReady("playMusic", NOT_ENABLED); ready != 1) return ready;
    if (!SDLmusic)
        return eEngineError("DIZuvoduv error - playMusic: music not loaded ",
                            "DIZuvoduv error - playMusic: music not loaded");
    mixer.Mix_PlayMusic(SDLmusic, n);
    return 0;
}

int positionmusic(int p) {
    if (int ready = mixerReady("positionMusic", NOT_ENABLED); ready != 1) return ready;
    // Fails with -1 when the kind of music being played cannot be positioned.
    return mixer.Mix_SetMusicPosition((double)p) == 0 ? 0 : -1;
}

int stopmusic() {
    if (int ready = mixerReady("stopMusic", NOT_ENABLED); ready != 1) return ready;
    mixer.Mix_HaltMusic();
    return 0;
}

int pausemusic() {
    if (int ready = mixerReady("pauseMusic", NOT_ENABLED); ready != 1) return ready;
    mixer.Mix_PauseMusic();
    return 0;
}

int resumemusic() {
    if (int ready = mixerReady("resumeMusic", NOT_ENABLED); ready != 1) return ready;
    mixer.Mix_ResumeMusic();
    return 0;
}

int rewindmusic() {
    if (int ready = mixerReady("rewindMusic", NOT_ENABLED); ready != 1) return ready;
    mixer.Mix_RewindMusic();
    return 0;
}

// Starts a fade to silence and returns the volume it starts from; t of -1 only asks for the
// volume. The volume drops by 1 per interval: t of 5 at volume 128 gives 5000 / 128 = 39 per step,
// 4992 in all.
int fademusic(int t) {
    if (int ready = mixerReady("fadeMusic", NOT_ENABLED); ready != 1) return ready;
    const int volume = mixer.Mix_VolumeMusic(-1);
    // At volume 0 there is nothing left to fade.
    if (t == -1 || volume <= 0) return volume;
    // Multiplied in 64 bits, since t * 1000 overflows an int once t passes about 2.1 million. The
    // limits below keep the interval an int, and a negative t counts as 0.
    long long interval = (long long)t * 1000 / volume;
    if (interval > INT_MAX) interval = INT_MAX;
    if (interval < 0) interval = 0;
    fademusic_t = (int)interval;
    fademusic_delay = (int)(chrono() + (Uint32)fademusic_t);
    return volume;
}

// Takes one step of the fade. The volume is read back from the mixer each time, so a change made
// by volumemusic meanwhile is where the fade goes on from.
void fademusichandler() {
    if (!mixeropen) {
        fademusic_t = 0;
        return;
    }
    int volume = mixer.Mix_VolumeMusic(-1) - 1;
    // Mix_VolumeMusic treats -1 as a question, and the test for 0 below would miss it, so a volume
    // already at 0 must not go under.
    if (volume < 0) volume = 0;
    mixer.Mix_VolumeMusic(volume);
    // Counted from now and not from the missed due time, so a late call lengthens the fade instead
    // of causing a burst of steps.
    fademusic_delay = (int)(chrono() + (Uint32)fademusic_t);
    if (volume == 0) {
        // The mixer's music volume remains 0 after the fade, until volumemusic raises it.
        mixer.Mix_HaltMusic();
        fademusic_t = 0;
    }
}

// Returns the previous volume; a negative v changes nothing.
int volumemusic(int v) {
    if (int ready = mixerReady("volumeMusic", NOT_ENABLED); ready != 1) return ready;
    return mixer.Mix_VolumeMusic(v);
}

int speedmusic(int v) {
    if (int ready = mixerReady("speedMusic", NOT_ENABLED); ready != 1) return ready;
    return mixer.Mix_SetSynchroValue(v);
}

int getfreesound() {
    for (int n = 1; n < NUM_SOUNDS; n++)
        if (!SDLsound[n]) return n;
    return -1;
}

// Returns the slot used, which a caller passing -1 needs to know. The new sound is decoded before
// the slot is touched, so a failed load keeps the old one.
int loadsound(const char* filename, int n) {
    n = loaderSlot(n);
    if (n < 0) return -1;
    if (n >= NUM_SOUNDS)
        return eEngineError("DIZuvoduv error - loadSound: given slot exceed maximum slots number ",
                            "DIZuvoduv error - loadSound: slot %d exceed maximum sound slots number ", n);
    if (!FileExists(filename))
        return eEngineError("DIZuvoduv error - loadSound: file not found ",
                            "DIZuvoduv error - loadSound: file '%s' not found ", filename);
    if (startsound("loadSound") != 0) return -1;
    // Made even when the mixer is closed, so an unacceptable file gives the same error with or
    // without sound.
    std::string why = soundFileRefusal(filename, SoundUse::Sound);
    Mix_Chunk* chunk = nullptr;
    if (why.empty() && mixeropen) {
        chunk = decode(SDL_RWFromFile(filename, "rb"));
        if (!chunk) why = undecoded();
    }
    if (!why.empty())
        return eEngineError("DIZuvoduv error - loadSound: can't decode file ",
                            "DIZuvoduv error - loadSound: can't decode file '%s': %s ", filename, why.c_str());
    // Without the mixer nothing is decoded: the slot is left empty.
    freechunk(SDLsound[n]);
    // With the mixer closed the slot stays null though its number is returned, so repeated loads
    // with -1 then get the same slot.
    SDLsound[n] = chunk;
    return n;
}

int loadzipsound(const char* zipfile, const char* filename, int n) {
    n = loaderSlot(n);
    if (n < 0) return -1;
    if (n >= NUM_SOUNDS)
        return eEngineError("DIZuvoduv error - loadZipSound: specified slot exceed maximum slots number ",
                            "DIZuvoduv error - loadZipSound: slot %d exceed maximum sound slots number ", n);
    if (!FileExists(zipfile))
        return eEngineError("DIZuvoduv error - loadZipSound: zip file not found ",
                            "DIZuvoduv error - loadZipSound: '%s' not found ", zipfile);
    if (startsound("loadZipSound") != 0) return -1;
    char* data = nullptr;
    long length = 0;
    if (load_zipped_file(zipfile, filename, &data, &length) != 0)
        return eEngineError("DIZuvoduv error - loadZipSound: sound not found in specified zip file",
                            "DIZuvoduv error - loadZipSound: sound '%s' not found in file '%s' \n", filename,
                            zipfile);
    // SDL_RWFromMem takes its size as an int, so a longer member is refused before the cast below
    // could cut its length.
    std::string why = length > INT_MAX ? "a member beyond 2 GiB"
                                       : soundRefusal((const unsigned char*)data, (size_t)length, SoundUse::Sound);
    Mix_Chunk* chunk = nullptr;
    if (why.empty() && mixeropen) {
        chunk = decode(SDL_RWFromMem(data, (int)length));
        if (!chunk) why = undecoded();
    }
    // The chunk holds its own decoded samples, so the member's bytes can go now; loadzipmusic has
    // to keep them.
    free(data);
    if (!why.empty())
        return eEngineError("DIZuvoduv error - loadZipSound: can't decode sound ",
                            "DIZuvoduv error - loadZipSound: can't decode sound '%s' from '%s': %s \n", filename,
                            zipfile, why.c_str());
    freechunk(SDLsound[n]);
    SDLsound[n] = chunk;
    return n;
}

// The whole file is built in memory and the slot checked before anything is created, so a bad slot
// number or an empty slot leaves an existing file untouched.
int savesound(const char* filename, int n) {
    if (!validSlot(n))
        return eEngineError("DIZuvoduv error - saveSound: invalid sound slot number ",
                            "DIZuvoduv error - saveSound: %d is an invalid sound slot number ", n);
    const Mix_Chunk* c = SDLsound[n];
    if (!c)
        return eEngineError("DIZuvoduv error - saveSound: specified sound slot is empty ",
                            "DIZuvoduv error - saveSound: sound slot %d is empty ", n);
    // The high byte of every 3.5th frame, alternating left and right.
    std::vector<Uint8> data;
    // The 14-byte step alternates the sides: byte 1 is the left high byte of frame 0, byte 15 the
    // right one of frame 3, byte 29 the left one of frame 7.
    for (Uint32 i = 1; i < c->alen; i += 14) data.push_back(c->abuf[i]);
    const Uint32 D = (Uint32)data.size();
    std::vector<Uint8> out;
    out.reserve(44 + D);
    for (char ch : std::string("RIFF")) out.push_back((Uint8)ch);
    // The RIFF size leaves out its own 8-byte start: of the 44 header bytes 36 count, so 100 data
    // bytes give 136 in a file of 144.
    putLE(out, 36 + D, 4);
    for (char ch : std::string("WAVEfmt ")) out.push_back((Uint8)ch);
    putLE(out, 16, 4);
    putLE(out, 1, 2);
    putLE(out, 1, 2);
    putLE(out, 11025, 4);
    putLE(out, 11025, 4);
    putLE(out, 1, 2);
    putLE(out, 8, 2);
    for (char ch : std::string("data")) out.push_back((Uint8)ch);
    putLE(out, D, 4);
    out.insert(out.end(), data.begin(), data.end());

    FILE* f = wholeFileCreate(filename);
    if (!f)
        return eEngineError("DIZuvoduv error - saveSound: can't create file ",
                            "DIZuvoduv error - saveSound: can't create file '%s' ", filename);
    // A file cut short is removed; a device or a pipe is only closed.
    bool written = fwrite(out.data(), 1, out.size(), f) == out.size();
    if (!wholeFileClose(f, filename, written))
        return eEngineError("DIZuvoduv error - saveSound: can't write file ",
                            "DIZuvoduv error - saveSound: can't write file '%s' ", filename);
    return 0;
}

int loadmusic(const char* filename) {
    if (!FileExists(filename))
        return eEngineError("DIZuvoduv error - loadMusic: file not found ",
                            "DIZuvoduv error - loadMusic: file '%s' not found ", filename);
    if (startsound("loadMusic") != 0) return -1;
    std::string why = soundFileRefusal(filename, SoundUse::Music);
    if (!why.empty())
        return eEngineError("DIZuvoduv error - loadMusic: can't decode file ",
                            "DIZuvoduv error - loadMusic: can't decode file '%s': %s ", filename, why.c_str());
    // Without the mixer the music already held, if any, is left as it is.
    if (!mixeropen) return 0;
    return replaceMusic(SDL_RWFromFile(filename, "rb"), filename, nullptr);
}

int loadzipmusic(const char* zipfile, const char* filename) {
    if (!FileExists(zipfile))
        return eEngineError("DIZuvoduv error - loadZipMusic: zip file not found ",
                            "DIZuvoduv error - loadZipMusic: zip file'%s' not found ", zipfile);
    if (startsound("loadZipMusic") != 0) return -1;
    // Read into memory and played from there: nothing is written to disk.
    char* data = nullptr;
    long length = 0;
    if (load_zipped_file(zipfile, filename, &data, &length) != 0) return musicNotExtracted(zipfile, filename);
    std::string why = length > INT_MAX ? "a member beyond 2 GiB"
                                       : soundRefusal((const unsigned char*)data, (size_t)length, SoundUse::Music, filename);
    if (!why.empty()) {
        free(data);
        return eEngineError("DIZuvoduv error - loadZipMusic: can't decode music ",
                            "DIZuvoduv error - loadZipMusic: can't decode music '%s' from '%s': %s \n", filename,
                            zipfile, why.c_str());
    }
    if (!mixeropen) {
        free(data);
        return 0;
    }
    // data now belongs to replaceMusic, which keeps it as long as the music or frees it on
    // rejection; it must not be freed here.
    return replaceMusic(SDL_RWFromMem(data, (int)length), filename, data);
}
