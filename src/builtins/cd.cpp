// CD audio builtins: every failed operation reports the engine message.
#include "builtins/args.h"
#include "builtins/builtins.h"
#include "engine/cd.h"

namespace {

void pushResult(int status) { pushStatus(status, ENGINE_ERROR); }

// For operations whose single argument is the slot; the operation's status becomes the result.
void slotCall(int (*op)(int)) {
    int n = popInt();
    pushResult(op(n));
}

// The track is written after the slot, so it is popped first, then both are passed on in written
// order.
void trackCall(int (*op)(int, int)) {
    int t = popInt();
    int n = popInt();
    pushResult(op(n, t));
}

}  // namespace

void basNumDrivesCd() { pushResult(numdrivescd()); }

void basNameCd() {
    int drive = popInt();
    std::string name;
    // The result is text, so pushResult does not fit here and a failure is reported directly. name
    // starts empty and is what gets pushed.
    if (namecd(name, drive) == -1) ePrintf(Runtime, "%s", ENGINE_ERROR);
    pushStringCopy(name.c_str());
}

// The slot is the optional first argument.
void basOpenCd() {
    // The drive is written last and popped first. A slot of -1 tells opencd that none was given.
    int drive = popInt();
    int slot = argCount > 1 ? popInt() : -1;
    pushResult(opencd(slot, drive));
}

void basInDriveCd() { slotCall(indrivecd); }
void basTracksCd() { slotCall(trackscd); }
void basCurTrackCd() { slotCall(curtrackcd); }
void basCurFrameCd() { slotCall(curframecd); }

void basPlayCd() {
    // Each test matches one more argument written: with two, length stays 0 and the popped value
    // is the start; with one, both stay 0.
    int length = argCount > 2 ? popInt() : 0;
    int start = argCount > 1 ? popInt() : 0;
    int n = popInt();
    pushResult(playcd(n, start, length));
}

// Forms: slot | slot, track | slot, track, tracks | slot, track, frame,
// tracks (one frame more) | slot, track, frame, tracks, frames.
void basPlayTracksCd() {
    // Whatever a form leaves out stays 0. Each case pops from the last argument back and leaves
    // the slot, which is popped after the switch.
    int track = 0, frame = 0, tracks = 0, frames = 0;
    switch (argCount) {
    case 5:
        frames = popInt();
        tracks = popInt();
        frame = popInt();
        track = popInt();
        break;
    // The arguments 0, 2, 10, 3 become playtrackscd(0, 2, 10, 3, 1).
    case 4:
        frames = 1;
        tracks = popInt();
        frame = popInt();
        track = popInt();
        break;
    case 3:
        tracks = popInt();
        track = popInt();
        break;
    case 2:
        track = popInt();
        break;
    // With the slot alone there is nothing to pop yet.
    default:
        break;
    }
    int n = popInt();
    pushResult(playtrackscd(n, track, frame, tracks, frames));
}

void basPauseCd() { slotCall(pausecd); }
void basResumeCd() { slotCall(resumecd); }
void basStopCd() { slotCall(stopcd); }
void basEjectCd() { slotCall(ejectcd); }
void basCloseCd() { slotCall(closecd); }
void basTrackTypeCd() { trackCall(tracktypecd); }
void basTrackLengthCd() { trackCall(tracklengthcd); }
void basTrackOffsetCd() { trackCall(trackoffsetcd); }
