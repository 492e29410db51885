// MPEG-1 playback over smpeg.
#include "engine/mpeg.h"

#include <SDL_mixer.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "engine/error.h"
#include "engine/screen.h"
#include "engine/sound.h"
#include "runtime/diagnostics.h"
#include "runtime/library.h"

SMPEG* mpeg = nullptr;
SMPEG_Info info;
int mpeg_audio = 0;

namespace {

// smpeg, loaded by the first loadmpeg; every other operation needs a video
// that it loaded.
#define KORVO_SMPEG_FUNCTIONS(F)                                                                       \
    F(SMPEG_new) F(SMPEG_delete) F(SMPEG_error) F(SMPEG_enableaudio) F(SMPEG_enablevideo)            \
    F(SMPEG_setvolume) F(SMPEG_filter) F(SMPEGfilter_bilinear) F(SMPEG_setdisplay) F(SMPEG_scaleXY)   \
    F(SMPEG_renderFrame) F(SMPEG_play) F(SMPEG_pause) F(SMPEG_stop) F(SMPEG_loop) F(SMPEG_rewind)     \
    F(SMPEG_seek) F(SMPEG_skip) F(SMPEG_status)
KORVO_LIBRARY(SmpegLibrary, "libsmpeg-0.4.so.0", KORVO_SMPEG_FUNCTIONS)
SmpegLibrary smpeg;

const char* const NOT_MPEG = "not an MPEG stream";

// How long one call into smpeg's parser may take.
constexpr int PARSE_SECONDS = 15;

// How much of a file is read to judge it; a system stream's first packets
// lie well within it (a packet holds at most 65541 bytes).
constexpr size_t HEAD_BYTES = 1 << 20;

// Whether packet p of len bytes (complete, start code included) carries
// any elementary data after its header (MPEG-1 or MPEG-2).
bool carriesData(const unsigned char* p, size_t len) {
    size_t i = 6;
    if (i < len && (p[i] & 0xC0) == 0x80) return i + 3 <= len && i + 3 + p[i + 2] < len;
    for (int stuffing = 0; i < len && p[i] == 0xFF && stuffing < 16; stuffing++) i++;
    if (i < len && (p[i] & 0xC0) == 0x40) i += 2;
    if (i >= len) return false;
    if ((p[i] & 0xF0) == 0x20) i += 5;
    else if ((p[i] & 0xF0) == 0x30) i += 10;
    else if (p[i] == 0x0F) i += 1;
    else return false;
    return i < len;
}

// Whether the system stream whose pack start code is at b[at] ends before
// two of its audio or video packets are complete. smpeg starts such a
// stream again from its beginning whenever the data runs out, waiting for
// more, and its SMPEG_new never returns (a file cut anywhere in its first
// pack, or with one packet of data). The headers are walked by their
// lengths; bytes between them (sector fill) are skipped to the next start
// code. whole: b holds the whole file; when it does not, a stream that goes
// on past it is not cut.
bool cutShort(const unsigned char* b, size_t n, size_t at, bool whole) {
    int packets = 0;
    size_t p = at;
    while (packets < 2) {
        while (p + 3 <= n && !(b[p] == 0 && b[p + 1] == 0 && b[p + 2] == 1)) p++;
        if (p + 6 > n) return whole;
        unsigned code = b[p + 3];
        size_t len;
        if (code == 0xBA && (b[p + 4] & 0xF0) == 0x20) {
            len = 12;
        } else if (code == 0xBA && (b[p + 4] & 0xC0) == 0x40) {
            if (p + 14 > n) return whole;
            len = 14 + (b[p + 13] & 7);
        } else if (code == 0xB9) {
            len = 4;
        } else if (code >= 0xBB) {
            len = 6 + ((size_t)b[p + 4] << 8 | b[p + 5]);
        } else {
            // No header of a system stream: look on.
            p += 3;
            continue;
        }
        if (p + len > n) return whole;
        if (code >= 0xC0 && code <= 0xEF && carriesData(b + p, len)) packets++;
        p += len;
    }
    return false;
}

enum class Head { Unopenable, NotMpeg, CutShort, Playable };

// Whether a file begins as the streams smpeg plays do: a pack or sequence
// start code, an audio frame or an ID3 tag. smpeg's own search through
// other files can run for ever, and so does its reading of a system stream
// cut short. Unopenable: smpeg then says why.
Head judgeHead(const char* name) {
    // Without blocking: a pipe nobody writes must not hang the run.
    int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Head::Unopenable;
    struct stat st;
    std::vector<unsigned char> head;
    bool whole = false;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        head.resize(HEAD_BYTES);
        size_t n = 0;
        ssize_t got;
        while (n < head.size() && (got = read(fd, head.data() + n, head.size() - n)) > 0) n += got;
        whole = st.st_size <= (off_t)n;
        head.resize(n);
    }
    close(fd);
    const unsigned char* b = head.data();
    size_t n = std::min<size_t>(head.size(), 64);
    if (n >= 3 && memcmp(b, "ID3", 3) == 0) return Head::Playable;
    if (n >= 2 && b[0] == 0xFF && (b[1] & 0xE0) == 0xE0 && (b[1] & 0x06) != 0) return Head::Playable;
    size_t z = 0;
    while (z < n && b[z] == 0) z++;
    if (z < 2 || z + 1 >= n || b[z] != 1) return Head::NotMpeg;
    if (b[z + 1] == 0xB3) return Head::Playable;
    if (b[z + 1] != 0xBA) return Head::NotMpeg;
    return cutShort(b, head.size(), z - 2, whole) ? Head::CutShort : Head::Playable;
}

[[noreturn]] void unreadable(const char* file, const char* why) {
    fprintf(stderr, "%s: %s\n", file, why);
    eShutdown(2);
}

// smpeg can also loop for ever inside its parser on streams that begin
// well; a call that parses is bounded, and past the bound the program ends
// as for a file smpeg cannot read.
class ParseBound {
public:
    explicit ParseBound(const char* file) : file_(file), thread_([this] { watch(); }) {}
    ~ParseBound() {
        {
            std::lock_guard<std::mutex> lock(m_);
            done_ = true;
        }
        cv_.notify_one();
        thread_.join();
    }
    ParseBound(const ParseBound&) = delete;
    ParseBound& operator=(const ParseBound&) = delete;

private:
    void watch() {
        std::unique_lock<std::mutex> lock(m_);
        if (cv_.wait_for(lock, std::chrono::seconds(PARSE_SECONDS), [this] { return done_; })) return;
        fprintf(stderr, "%s: %s\n", file_.c_str(), "the MPEG stream cannot be read");
        fflush(programOut);
        fflush(stderr);
        // The interpreter's thread is stuck inside smpeg: no clean-up can run.
        _exit(2);
    }

    std::string file_;
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

// The file of the loaded video, for the bound's message.
std::string loadedFile;

// Whether the program last asked the video to play (plaympeg, rewindmpeg,
// or pausempeg resuming it). smpeg reports such a video as not playing once
// it has reached its end, and then plays nothing until rewound.
bool started = false;
// Paused by pausempeg (smpeg also reports a paused video as not playing).
bool paused = false;

// Repeat at the end, as plaympeg last asked.
bool looping = false;

bool ranToEnd() { return started && !paused && smpeg.SMPEG_status(mpeg) != SMPEG_PLAYING; }

// Stop smpeg's threads. Its stop does not stop a looping video that was
// paused or moved, so looping is switched off first.
void halt() {
    smpeg.SMPEG_loop(mpeg, 0);
    smpeg.SMPEG_stop(mpeg);
}

void resume() {
    smpeg.SMPEG_loop(mpeg, looping);
    smpeg.SMPEG_play(mpeg);
}

// Move the play position through op with the threads stopped, going on
// playing if the video was.
template <typename F>
void moveWhileHalted(F op) {
    bool playing = smpeg.SMPEG_status(mpeg) == SMPEG_PLAYING;
    halt();
    op();
    if (playing) resume();
}

// The screen surface the video is shown on. It is held (its reference count
// raised) while smpeg may draw on it, so closing or replacing the screen
// during playback cannot free pixels smpeg's threads still write; the
// display is never freed and is not held.
SDL_Surface* target = nullptr;
bool targetHeld = false;
// smpeg converts frames only to 16-, 24- and 32-bit pixels (on others it
// draws nothing and leaves a lock taken that hangs its next stop). Such a
// screen gets its frames through this 32-bit surface, copied on by
// updatempeg.
SDL_Surface* bridge = nullptr;

// The surface the first picture was tried on at load. smpeg keeps drawing
// there until playback gives it a screen, so it lives until then.
SDL_Surface* probe = nullptr;
int probeFrames = 0;

void countProbeFrame(SDL_Surface*, int, int, unsigned int, unsigned int) { probeFrames++; }

// smpeg prints its decoder's warnings on stdio's stdout (standard error
// once the program's output is separated); those of a trial are not shown.
class QuietChatter {
public:
    QuietChatter() : fd_(fileno(stdout)) {
        fflush(stdout);
        saved_ = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
        int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) dup2(null, fd_);
        if (null >= 0) close(null);
    }
    ~QuietChatter() {
        fflush(stdout);
        if (saved_ >= 0) dup2(saved_, fd_), close(saved_);
    }
    QuietChatter(const QuietChatter&) = delete;
    QuietChatter& operator=(const QuietChatter&) = delete;

private:
    int fd_;
    int saved_;
};

// Whether smpeg can decode a first picture of the video. Some system
// streams (ffmpeg's default MPEG-PS packing) lose their sequence header in
// smpeg's demultiplexer: the video then plays to its end without a frame.
bool decodesAPicture(SMPEG* m, const SMPEG_Info& read, const char* file) {
    if (!read.has_video || read.width <= 0 || read.height <= 0) return true;
    probe = SDL_CreateRGBSurface(SDL_SWSURFACE, read.width, read.height, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    if (!probe) return true;
    probeFrames = 0;
    {
        QuietChatter quiet;
        ParseBound bound(file);
        smpeg.SMPEG_setdisplay(m, probe, nullptr, countProbeFrame);
        smpeg.SMPEG_renderFrame(m, 1);
    }
    smpeg.SMPEG_rewind(m);
    return probeFrames > 0;
}

bool drawsDirectly(const SDL_Surface* s) {
    int bits = s->format->BitsPerPixel;
    return bits == 16 || bits == 24 || bits == 32;
}

// Forget the surfaces of the last playback; smpeg must no longer draw.
void letGoOfSurfaces(SDL_Surface* oldTarget, bool oldHeld, SDL_Surface* oldBridge) {
    if (oldHeld) SDL_FreeSurface(oldTarget);
    if (oldBridge) SDL_FreeSurface(oldBridge);
}

// The video's threads must be gone before the process takes the library
// down, also when the program ends with a video still playing.
void releaseAtExit() {
    if (mpeg) {
        halt();
        smpeg.SMPEG_delete(mpeg);
    }
    mpeg = nullptr;
}

int noVideo(const char* op) {
    char description[96];
    snprintf(description, sizeof description, "DIZuvoduv error - %s: no video loaded ", op);
    return eEngineError(description, "DIZuvoduv error - %s: no video loaded ", op);
}

// Direct the video to screen surface s and start it. smpeg is stopped first:
// it cannot change surfaces while its threads draw.
int playOn(SDL_Surface* s) {
    halt();
    SDL_Surface* newBridge = nullptr;
    if (!drawsDirectly(s)) {
        newBridge = SDL_CreateRGBSurface(SDL_SWSURFACE, s->w, s->h, 32, 0xFF0000, 0xFF00, 0xFF, 0);
        if (!newBridge)
            return eEngineError("DIZuvoduv error - playMpeg: CreateRGBSurface failed ",
                                "DIZuvoduv error - playMpeg: CreateRGBSurface failed: %s\n", SDL_GetError());
    }
    SDL_Surface* oldTarget = target;
    SDL_Surface* oldBridge = bridge;
    bool oldHeld = targetHeld;
    targetHeld = s != SDL_GetVideoSurface();
    if (targetHeld) s->refcount++;
    // Set before smpeg is told: it may show the first frame at once.
    target = s;
    bridge = newBridge;
    {
        // Showing the first frame parses the stream.
        ParseBound bound(loadedFile.c_str());
        smpeg.SMPEG_setdisplay(mpeg, bridge ? bridge : s, nullptr, updatempeg);
    }
    letGoOfSurfaces(oldTarget, oldHeld, oldBridge);
    if (probe) SDL_FreeSurface(probe), probe = nullptr;
    smpeg.SMPEG_scaleXY(mpeg, s->w, s->h);
    resume();
    return 0;
}

}  // namespace

void updatempeg(SDL_Surface* screen, int x, int y, unsigned int w, unsigned int h) {
    if (screen && screen == bridge && target) {
        SDL_Rect area = {(Sint16)x, (Sint16)y, (Uint16)w, (Uint16)h};
        SDL_Rect to = area;
        SDL_BlitSurface(bridge, &area, target, &to);
        screen = target;
    }
    if (screen && (screen->flags & SDL_DOUBLEBUF)) SDL_Flip(screen);
}

int loadmpeg(const char* filename, int useaudio) {
    static bool registered = false;
    if (!registered) {
        atexit(releaseAtExit);
        registered = true;
    }
    // A second video replaces the first.
    deletempeg();
    if (!smpeg.load()) return eLibraryError("DIZuvoduv", "loadMpeg", smpeg.library);
    if (!filename) filename = "";
    // The sound track needs the device the mixer has; without sound (or with
    // --nosound) the video plays silently.
    if (startsound("loadMpeg") != 0) return -1;
    bool withSound = useaudio != 0 && mixeropen;
    // Read while the mixer is still open to answer.
    int volume = volumemusic(-1);
    Head head = judgeHead(filename);
    if (head == Head::NotMpeg) unreadable(filename, NOT_MPEG);
    if (head == Head::CutShort) unreadable(filename, "the MPEG stream is cut short");
    if (withSound) closemixer();
    SMPEG_Info read{};
    SMPEG* m;
    {
        ParseBound bound(filename);
        m = smpeg.SMPEG_new(filename, &read, withSound ? 1 : 0);
    }
    if (!m) unreadable(filename, "out of memory");
    if (const char* why = smpeg.SMPEG_error(m)) {
        std::string reason = *why ? why : NOT_MPEG;
        smpeg.SMPEG_delete(m);
        unreadable(filename, reason.c_str());
    }
    loadedFile = filename;
    mpeg = m;
    info = read;
    mpeg_audio = withSound ? 1 : 0;
    smpeg.SMPEG_enableaudio(m, withSound ? 1 : 0);
    smpeg.SMPEG_enablevideo(m, 1);
    // The music volume (0..128) on smpeg's scale (0..100).
    smpeg.SMPEG_setvolume(m, std::clamp(volume, 0, MIX_MAX_VOLUME) * 100 / MIX_MAX_VOLUME);
    if (SMPEG_Filter* old = smpeg.SMPEG_filter(m, smpeg.SMPEGfilter_bilinear())) old->destroy(old);
    // Kept loaded: its sound track may still play.
    if (!decodesAPicture(m, read, filename))
        return eEngineError("DIZuvoduv error - loadMpeg: no picture can be decoded ",
                            "DIZuvoduv error - loadMpeg: no picture can be decoded from %s (for smpeg, encode "
                            "with ffmpeg -f mpeg -packetsize 2324 -muxrate 1411200)\n",
                            filename);
    return 0;
}

int plaympeg(int loop) {
    if (!mpeg) return noVideo("playMpeg");
    SDL_Surface* s = c_screen >= 0 && c_screen < NUM_SCREENS && SDLscreen_live[c_screen] ? SDLscreen[c_screen] : nullptr;
    if (!s)
        return eEngineError("DIZuvoduv error - playMpeg: screen does not exist ",
                            "DIZuvoduv error - playMpeg: screen %d does not exist ", c_screen);
    // Played to its end: playing again starts from the beginning.
    if (ranToEnd()) smpeg.SMPEG_rewind(mpeg);
    looping = loop != 0;
    if (playOn(s) != 0) return -1;
    started = true;
    paused = false;
    return 0;
}

int stopmpeg() {
    if (mpeg) halt();
    started = paused = false;
    return 0;
}

int deletempeg() {
    if (mpeg) {
        halt();
        smpeg.SMPEG_delete(mpeg);
    }
    mpeg = nullptr;
    info = SMPEG_Info{};
    started = paused = looping = false;
    letGoOfSurfaces(target, targetHeld, bridge);
    if (probe) SDL_FreeSurface(probe), probe = nullptr;
    target = bridge = nullptr;
    targetHeld = false;
    if (mpeg_audio) {
        mpeg_audio = 0;
        if (openmixer() != 0)
            fprintf(stderr, "Warning: Can't set 44100 Hz 16-bit stereo audio\n- Reason: %s\n", Mix_GetError());
    }
    return 0;
}

int pausempeg() {
    if (!mpeg) return noVideo("pauseMpeg");
    // Pausing a video that ended, or was never started, would start it.
    if (!started) return 0;
    // Paused without looping, as halt stops, and looping again on resuming.
    smpeg.SMPEG_loop(mpeg, paused && looping);
    smpeg.SMPEG_pause(mpeg);
    paused = !paused;
    return 0;
}

int rewindmpeg() {
    if (!mpeg) return noVideo("rewindMpeg");
    // A video never played yet has no surface: it starts on the current
    // screen as plaympeg would.
    if (!target) {
        smpeg.SMPEG_rewind(mpeg);
        return plaympeg(0);
    }
    halt();
    smpeg.SMPEG_rewind(mpeg);
    resume();
    started = true;
    paused = false;
    return 0;
}

int seekmpeg(int p) {
    if (!mpeg) return noVideo("seekMpeg");
    moveWhileHalted([p] { smpeg.SMPEG_seek(mpeg, std::max(p, 0)); });
    return 0;
}

int skipmpeg(int s) {
    if (!mpeg) return noVideo("skipMpeg");
    // Ahead only.
    if (s > 0) moveWhileHalted([s] { smpeg.SMPEG_skip(mpeg, (float)s); });
    return 0;
}

int statusmpeg() { return mpeg && smpeg.SMPEG_status(mpeg) == SMPEG_PLAYING ? 1 : 0; }
