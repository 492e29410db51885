// Routines whose family has not landed yet: each reports itself as not
// implemented, drops its arguments and gives 0. Delete a routine's line here
// when its family defines it.
#include "builtins/builtins.h"

#define PENDING(routine, name) \
    void routine() { notImplementedCall(name); }

// Memory banks
PENDING(basReserveBank, "reservebank")
PENDING(basBaseImage, "baseimage")
PENDING(basBaseImageCC, "baseimagecc")
PENDING(basBaseScreen, "basescreen")
PENDING(basBaseSound, "basesound")
PENDING(basFreeBase, "freebase")
PENDING(basFreeBank, "freebank")
PENDING(basCopyBank, "copybank")
PENDING(basLoadBank, "loadbank")
PENDING(basSaveBank, "savebank")
PENDING(basSetBank, "setbank")
PENDING(basSizeBank, "sizebank")
PENDING(basPoke, "poke")
PENDING(basDoke, "doke")
PENDING(basLoke, "loke")
PENDING(basPeek, "peek")
PENDING(basDeek, "deek")
PENDING(basLeek, "leek")
PENDING(basMemCopy, "memcopy")

// MPEG video
PENDING(basLoadMpeg, "loadmpeg")
PENDING(basPlayMpeg, "plaympeg")
PENDING(basStopMpeg, "stopmpeg")
PENDING(basDeleteMpeg, "deletempeg")
PENDING(basPauseMpeg, "pausempeg")
PENDING(basRewindMpeg, "rewindmpeg")
PENDING(basSeekMpeg, "seekmpeg")
PENDING(basSkipMpeg, "skipmpeg")
PENDING(basStatusMpeg, "statusmpeg")

// SQLite
PENDING(basSqlGetImage, "sql_get_image")
