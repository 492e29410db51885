// Sound effect, music, loading and saving builtins over the engine's sound
// module: pop the arguments, call, push one result.
#include "builtins/args.h"
#include "builtins/builtins.h"
#include "engine/sound.h"

namespace {

// Wrappers that report a failed operation.
void checked(int status) { pushStatus(status, ENGINE_ERROR); }

// An optional channel, all channels when left out.
int popChannel() { return popIntOr(0, -1); }

}  // namespace

void basIsEnabledSound() { checked(isenabledsound()); }

// The engine's answer is a value for the program to read, not a status, so it does not go through
// checked.
void basSoundExists() {
    int n = popInt();
    pushNumber(soundexists(n));
}

void basDeleteSound() {
    int n = popInt();
    checked(deletesound(n));
}

void basCopySound() {
    // The target is written last and so popped first: arguments 3, 7 copy sound 3 to slot 7.
    int target = popInt();
    int source = popInt();
    checked(copysound(source, target));
}

void basMusicExists() { pushNumber(musicexists()); }

void basPlaySound() {
    // The 2 counts the required arguments before this optional one. Arguments 4, 1 give loops 0,
    // channel 1 and n 4; it must be popped first, because when present it lies on top.
    int loops = popIntOr(2, 0);
    int channel = popInt();
    int n = popInt();
    checked(playsound(n, channel, loops));
}

void basPlayFreqSound() {
    int loops = popIntOr(3, 0);
    // Popped as a number, not an integer, so a fractional pitch keeps its fraction.
    float pitch = (float)popNumber();
    int channel = popInt();
    int n = popInt();
    checked(playfreqsound(n, channel, pitch, loops));
}

void basVolumeSound() {
    // A call without a volume hands -1 to the engine.
    int volume = popIntOr(1, -1);
    int channel = popInt();
    checked(volumesound(channel, volume));
}

// These four push the engine's value as it is, a negative one included, and report nothing
// themselves.
void basStopSound() { pushNumber(stopsound(popChannel())); }
void basPauseSound() { pushNumber(pausesound(popChannel())); }
void basResumeSound() { pushNumber(resumesound(popChannel())); }
void basVuMeterSound() { pushNumber(vumetersound(popChannel())); }

void basSound3D() {
    int distance = popInt();
    int angle = popInt();
    int channel = popInt();
    pushNumber(positionsound(channel, angle, distance));
}

void basSoundChannels() {
    int n = popInt();
    pushNumber(soundchannels(n));
}

void basPlayMusic() {
    // Required here, unlike the loop count of the sound effects, which defaults to 0.
    int loops = popInt();
    checked(playmusic(loops));
}

void basPositionMusic() {
    int position = popInt();
    checked(positionmusic(position));
}

void basStopMusic() { pushNumber(stopmusic()); }
void basPauseMusic() { pushNumber(pausemusic()); }
void basResumeMusic() { pushNumber(resumemusic()); }
void basRewindMusic() { pushNumber(rewindmusic()); }

void basFadeMusic() {
    int seconds = popIntOr(0, -1);
    checked(fademusic(seconds));
}

void basVolumeMusic() {
    int volume = popIntOr(0, -1);
    checked(volumemusic(volume));
}

void basSpeedMusic() {
    int value = popInt();
    pushNumber(speedmusic(value));
}

void basLoadSound() {
    // Without a slot the engine gets -1 and the result of loadsound is what the program sees.
    int slot = popIntOr(1, -1);
    std::string file = popText();
    checked(loadsound(file.c_str(), slot));
}

void basLoadZipSound() {
    // Two texts come before the slot, hence the 2; the member name is popped before the archive
    // that holds it.
    int slot = popIntOr(2, -1);
    std::string member = popText();
    std::string zipfile = popText();
    checked(loadzipsound(zipfile.c_str(), member.c_str(), slot));
}

void basSaveSound() {
    // Saving has no default slot: the number must be given.
    int slot = popInt();
    std::string file = popText();
    checked(savesound(file.c_str(), slot));
}

void basLoadMusic() {
    std::string file = popText();
    checked(loadmusic(file.c_str()));
}

void basLoadZipMusic() {
    std::string member = popText();
    std::string zipfile = popText();
    checked(loadzipmusic(zipfile.c_str(), member.c_str()));
}
