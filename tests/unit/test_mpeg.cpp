// MPEG playback on the real smpeg and SDL with the dummy drivers, on videos
// made by ffmpeg at test time: the surfaces a playing video holds, screens
// of every depth, a second load, playback calls without a video, and the
// mixer around a video that plays its own sound.
#include <SDL_mixer.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "engine/mpeg.h"
#include "engine/sound.h"
#include "test_engine_fixture.h"

namespace enginetest {
namespace {

// Fixture that makes two short videos once for the whole suite and lets each test load them by
// name. A playing video holds a reference on the screen it draws to, and one with sound takes the
// audio device from the mixer; the tests follow both through refcount and mixeropen.
class Mpeg : public Engine {
protected:
    // Set once in SetUpTestSuite and shared by the tests; file and make build their paths from it.
    static std::string dir;

    static void SetUpTestSuite() {
        // A writable array and not a pointer to a literal, because mkdtemp replaces the X
        // characters in place.
        char tmpl[] = "/tmp/korvo-mpeg-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        const std::string mux = " -c:v mpeg1video -f mpeg -muxrate 10080000 -packetsize 2048 ";
        make("-f lavfi -i color=c=red:size=160x120:rate=25 -t 3" + mux + "red.mpg");
        make("-f lavfi -i color=c=blue:size=160x120:rate=25 -f lavfi -i sine=frequency=440:sample_rate=44100 -t 2"
             " -c:a mp2 -ac 2 -b:a 128k" + mux + "sound.mpg");
    }
    static void TearDownTestSuite() {
        std::string cmd = "rm -rf '" + dir + "'";
        if (system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
    }
    // Returns void because the ASSERT macros need that; a failure leaves make alone, not its
    // caller.
    static void make(const std::string& args) {
        // Input comes from /dev/null so that ffmpeg cannot read from the terminal of the test run.
        std::string cmd = "cd '" + dir + "' && ffmpeg -hide_banner -loglevel error -y " + args + " </dev/null";
        ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
    }
    static std::string file(const char* name) { return dir + "/" + name; }

    void TearDown() override {
        // The video goes first: deleting one that has the audio device opens the mixer again, so
        // closemixer has to come after it.
        deletempeg();
        closemixer();
        enabledsound = 0;
        error_type = 0;
    }

    // Polls (at most about ten seconds) until done().
    static bool waitFor(const std::function<bool()>& done) {
        // 1000 rounds of 10 ms; the call after the loop gives the last delay its check.
        for (int i = 0; i < 1000; i++) {
            if (done()) return true;
            SDL_Delay(10);
        }
        return done();
    }
    // Whether pixel (x, y) of surface s is mostly red.
    static bool red(SDL_Surface* s, int x, int y) {
        Uint8 r, g, b;
        SDL_LockSurface(s);
        SDL_GetRGB(pixelOps(s)->get(s, x, y), s->format, &r, &g, &b);
        SDL_UnlockSurface(s);
        // The limits are wide because lossy video and an 8-bit palette do not give back pure red.
        return r > 150 && g < 100 && b < 100;
    }
};

// A static data member that is not inline needs this one definition outside the class.
std::string Mpeg::dir;

TEST_F(Mpeg, PlaysOnTheCurrentScreenAtEveryDepth) {
    for (int bpp : {8, 16, 24, 32}) {
        SCOPED_TRACE(bpp);
        open(320, 240, bpp);
        ASSERT_EQ(screenopen(1, 100, 60, 0, 0, 100, 60, 0), 0);
        // The pointer is kept so that the reference count can be read after the video is deleted.
        SDL_Surface* s = SDLscreen[1];
        ASSERT_EQ(loadmpeg(file("red.mpg").c_str(), 0), 0);
        ASSERT_NE(mpeg, nullptr);
        EXPECT_EQ(info.has_video, 1);
        EXPECT_EQ(info.width, 160);
        EXPECT_EQ(statusmpeg(), 0);
        ASSERT_EQ(plaympeg(0), 0);
        EXPECT_EQ(statusmpeg(), 1);
        // Scaled to the whole screen.
        EXPECT_TRUE(waitFor([&] { return red(s, 0, 0) && red(s, 99, 59) && red(s, 50, 30); }));
        EXPECT_FALSE(red(SDLscreen[0], 50, 30)) << "only the current screen";
        EXPECT_EQ(stopmpeg(), 0);
        EXPECT_EQ(statusmpeg(), 0);
        EXPECT_EQ(deletempeg(), 0);
        EXPECT_EQ(mpeg, nullptr);
        // One reference is left, that of the screen table.
        EXPECT_EQ(s->refcount, 1) << "the screen is let go";
        screenclose(1);
    }
}

TEST_F(Mpeg, AScreenClosedUnderAPlayingVideoStaysAliveUntilTheVideoGoes) {
    ASSERT_EQ(screenopen(1, 100, 60, 0, 0, 100, 60, 0), 0);
    SDL_Surface* s = SDLscreen[1];
    ASSERT_EQ(loadmpeg(file("red.mpg").c_str(), 0), 0);
    ASSERT_EQ(plaympeg(1), 0);
    // One reference belongs to the screen table and one to the video. screenclose drops the first,
    // so the surface lives on with a count of 1.
    EXPECT_EQ(s->refcount, 2);
    ASSERT_EQ(screenclose(1), 0);
    EXPECT_EQ(SDLscreen[1], nullptr);
    EXPECT_EQ(s->refcount, 1) << "held by the video";
    // smpeg goes on drawing into it.
    EXPECT_TRUE(waitFor([&] { return red(s, 50, 30); }));
    EXPECT_EQ(statusmpeg(), 1);
    // Played on another screen, the old one is let go (and freed).
    ASSERT_EQ(screenopen(2, 100, 60, 0, 0, 100, 60, 0), 0);
    // Playing again moves the video's reference to the current screen, now screen 2. That was the
    // last one on s, so s must not be used from here on.
    ASSERT_EQ(plaympeg(0), 0);
    EXPECT_EQ(SDLscreen[2]->refcount, 2);
    EXPECT_TRUE(waitFor([&] { return red(SDLscreen[2], 50, 30); }));
    EXPECT_EQ(deletempeg(), 0);
    EXPECT_EQ(SDLscreen[2]->refcount, 1);
    screenclose(2);
}

TEST_F(Mpeg, ASecondLoadReplacesTheFirst) {
    ASSERT_EQ(screenopen(1, 100, 60, 0, 0, 100, 60, 0), 0);
    ASSERT_EQ(loadmpeg(file("red.mpg").c_str(), 0), 0);
    ASSERT_EQ(plaympeg(0), 0);
    EXPECT_EQ(SDLscreen[1]->refcount, 2);
    ASSERT_EQ(loadmpeg(file("sound.mpg").c_str(), 0), 0);
    EXPECT_EQ(SDLscreen[1]->refcount, 1) << "the first video let go of its screen";
    // info now describes the second file; has_audio is 1 although the video was loaded without its
    // sound.
    EXPECT_EQ(info.has_audio, 1);
    EXPECT_EQ(statusmpeg(), 0);
    EXPECT_EQ(plaympeg(0), 0);
    EXPECT_EQ(statusmpeg(), 1);
    screenclose(1);
}

TEST_F(Mpeg, PlaybackCallsWithoutAVideoTouchNothing) {
    ASSERT_EQ(mpeg, nullptr);
    // Calls that need a video return -1 and report an error. Stopping, deleting and asking the
    // status return 0 and stay silent, so they can be made at any time.
    struct Case {
        const char* what;
        std::function<int()> call;
        int result;
    } cases[] = {
        {"plaympeg", [] { return plaympeg(1); }, -1},   {"pausempeg", [] { return pausempeg(); }, -1},
        {"rewindmpeg", [] { return rewindmpeg(); }, -1}, {"seekmpeg", [] { return seekmpeg(10); }, -1},
        {"skipmpeg", [] { return skipmpeg(1); }, -1},     {"stopmpeg", [] { return stopmpeg(); }, 0},
        {"deletempeg", [] { return deletempeg(); }, 0},   {"statusmpeg", [] { return statusmpeg(); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared in each round, or the error of one call would be counted against the next.
        error_type = 0;
        std::string err = stderrOf([&] { EXPECT_EQ(c.call(), c.result); });
        EXPECT_EQ(error_type != 0, c.result == -1);
        EXPECT_EQ(err.find("no video loaded") != std::string::npos, c.result == -1) << err;
    }
    EXPECT_EQ(mpeg, nullptr);
}

TEST_F(Mpeg, AVideoWithItsSoundHasTheDeviceAndGivesItBack) {
    // The mixer has to be open first, so that the load has a device to take and deletempeg one to
    // give back.
    ASSERT_EQ(openmixer(), 0);
    ASSERT_EQ(mixeropen, 1);
    ASSERT_EQ(loadmpeg(file("sound.mpg").c_str(), 1), 0);
    EXPECT_EQ(mpeg_audio, 1);
    EXPECT_EQ(mixeropen, 0) << "closed for the video";
    EXPECT_EQ(enabledsound, 1) << "sound stays enabled";
    EXPECT_EQ(plaympeg(0), 0);
    EXPECT_EQ(statusmpeg(), 1);
    // A second video with sound keeps the device; one without gives it back.
    ASSERT_EQ(loadmpeg(file("sound.mpg").c_str(), 1), 0);
    EXPECT_EQ(mixeropen, 0);
    ASSERT_EQ(loadmpeg(file("red.mpg").c_str(), 0), 0);
    EXPECT_EQ(mpeg_audio, 0);
    EXPECT_EQ(mixeropen, 1);
    ASSERT_EQ(loadmpeg(file("sound.mpg").c_str(), 1), 0);
    EXPECT_EQ(deletempeg(), 0);
    EXPECT_EQ(mixeropen, 1) << "opened again";
    EXPECT_EQ(enabledsound, 1);
    EXPECT_EQ(mpeg_audio, 0);
    // -1 asks for the number of channels without changing it. SDL_mixer's own default is 8, so 16
    // shows that the reopening set the count again.
    EXPECT_EQ(Mix_AllocateChannels(-1), 16) << "as start-up opens it";
}

TEST_F(Mpeg, WithoutSoundAVideoNeverOpensTheDevice) {
    // Both hold because TearDown closes the mixer and clears enabledsound after every test.
    ASSERT_EQ(mixeropen, 0);
    ASSERT_EQ(enabledsound, 0);
    // Asking for sound while it is disabled is no error: the load succeeds and the video plays
    // silently, with mpeg_audio at 0.
    std::string err = stderrOf([&] { ASSERT_EQ(loadmpeg(file("sound.mpg").c_str(), 1), 0); });
    // The text has to match the printed warning letter for letter, spelling included.
    EXPECT_NE(err.find("Warning: sounds are not enbled"), std::string::npos) << "the music volume was read";
    EXPECT_EQ(mpeg_audio, 0);
    EXPECT_EQ(plaympeg(0), 0);
    EXPECT_EQ(deletempeg(), 0);
    // This video never took the device, so deleting it must not open the mixer.
    EXPECT_EQ(mixeropen, 0);
    EXPECT_EQ(enabledsound, 0);
}

}  // namespace
}  // namespace enginetest
