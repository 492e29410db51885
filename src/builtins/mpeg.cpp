// MPEG video builtins over the engine's player: pop the arguments, call,
// push one result.
#include <string>

#include "builtins/args.h"
#include "builtins/builtins.h"
#include "engine/mpeg.h"

namespace {

void checked(int status) { pushStatus(status, ENGINE_ERROR); }

}  // namespace

void basLoadMpeg() {
    int withSound = popInt();
    std::string file = popText();
    checked(loadmpeg(file.c_str(), withSound));
}

void basPlayMpeg() { checked(plaympeg(popIntOr(0, 0))); }
void basStopMpeg() { checked(stopmpeg()); }
void basDeleteMpeg() { checked(deletempeg()); }
void basPauseMpeg() { checked(pausempeg()); }
void basRewindMpeg() { checked(rewindmpeg()); }
void basSeekMpeg() { checked(seekmpeg(popInt())); }
// Whole seconds: 2.7 skips 2.
void basSkipMpeg() { checked(skipmpeg(popInt())); }
void basStatusMpeg() { pushNumber(statusmpeg()); }
