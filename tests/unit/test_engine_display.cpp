// Engine start, display modes, the error convention and display queries.
#include <cstring>

#include "engine/error.h"
#include "test_engine_fixture.h"

namespace enginetest {
namespace {

using EngineDisplay = Engine;

// The fixed description and the printf-style detail go to different places: error_description
// keeps the first text untouched, while the second is formatted and written to standard error.
TEST(EngineError, RecordsDescriptionWritesDetailAndFails) {
    // Cleared by hand, because this test runs without the fixture and a stop (2) left in the
    // global would not be replaced by 1.
    error_type = 0;
    int result = 0;
    std::string err = stderrOf([&] { result = eEngineError("DIZuvoduv error - op: bad thing ", "op: %d is bad", 42); });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(error_type, 1);
    EXPECT_STREQ(error_description, "DIZuvoduv error - op: bad thing ");
    // The 42 has taken the place of %d, and neither the description nor a newline is added to the
    // output.
    EXPECT_EQ(err, "op: 42 is bad");
}

TEST(EngineError, AUserStopStaysAStop) {
    std::string err = stderrOf([] { EXPECT_EQ(eEngineStop("ctrl+c pressed by the user\n"), -1); });
    EXPECT_EQ(err, "ctrl+c pressed by the user\n");
    EXPECT_EQ(error_type, 2);
    // An ordinary error raised after the stop still records its own description, but must not
    // lower error_type from 2 to 1, or the caller would take the stop for a failure. The captured
    // text is not looked at.
    stderrOf([] { eEngineError("DIZuvoduv error - op: later ", "later"); });
    EXPECT_EQ(error_type, 2);
    // No fixture resets the global for a plain TEST, so the stop is taken back here.
    error_type = 0;
}

TEST_F(EngineDisplay, OpensTheRequestedModeAndRecreatesScreenZero) {
    struct Case {
        int w, h, bpp;
    } cases[] = {{320, 200, 32}, {640, 480, 16}, {200, 100, 24}, {64, 48, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bpp);
        // ASSERT rather than EXPECT, since the queries below would describe the previous display
        // if this one did not open.
        ASSERT_EQ(setdisplay(c.w, c.h, c.bpp, 1), 0);
        EXPECT_EQ(displaywidth(), c.w);
        EXPECT_EQ(displayheight(), c.h);
        EXPECT_EQ(displaybpp(), c.bpp);
        EXPECT_EQ(displaymode(), 1);
        EXPECT_EQ(c_screen, 0);
        EXPECT_EQ(SDLscreen_live[0], 1);
        EXPECT_EQ(screenwidth(), c.w);
        EXPECT_EQ(screenheight(), c.h);
        EXPECT_EQ(wscreenrect(), c.w);
        EXPECT_EQ(hscreenrect(), c.h);
        EXPECT_EQ(xoffset(), 0);
        // Compared with the display's own format and not with c.bpp, so screen 0 has to follow the
        // depth that was really opened.
        EXPECT_EQ(SDLscreen[0]->format->BitsPerPixel, SDLdisplay->format->BitsPerPixel);
        EXPECT_EQ(enablePalette, 0);
    }
}

TEST_F(EngineDisplay, DepthZeroKeepsTheLibrarysChoice) {
    // With a display open the library keeps its depth (the desktop's depth
    // at the first display is checked by a program run).
    ASSERT_EQ(setdisplay(100, 100, 16, 1), 0);
    // Depth 0 asks for no depth of its own; the 16 expected below comes from the display opened
    // just before, so the two calls belong together.
    ASSERT_EQ(setdisplay(640, 480, 0, 1), 0);
    EXPECT_EQ(displaybpp(), 16);
}

TEST_F(EngineDisplay, ModesOneAndTwoSetTheCaption) {
    const char* title = nullptr;
    // A foreign caption first, so that reading "Korvo" afterwards proves that setdisplay wrote it.
    setcaption("something else");
    ASSERT_EQ(setdisplay(100, 100, 32, 2), 0);
    caption(&title);
    EXPECT_STREQ(title, "Korvo");
    setcaption("my game");
    // Mode 4 leaves the program's own caption in place, unlike mode 2 above.
    ASSERT_EQ(setdisplay(100, 100, 32, 4), 0);
    caption(&title);
    EXPECT_STREQ(title, "my game");
}

TEST_F(EngineDisplay, AnInvalidModeLeavesTheDisplayAlone) {
    // The surface pointer is compared later: an unchanged size alone would not show whether the
    // display had been reopened.
    SDL_Surface* before = SDLdisplay;
    for (int mode : {7, -1, 5}) {
        SCOPED_TRACE(mode);
        std::string err = stderrOf([&] { EXPECT_EQ(setdisplay(800, 600, 16, mode), -1); });
        EXPECT_EQ(err, "DIZuvoduv error - setDisplay: " + std::to_string(mode) + " is not a valid video mode ");
        EXPECT_STREQ(error_description, "DIZuvoduv error - setDisplay: invalid video mode ");
        EXPECT_EQ(displaymode(), 1);
        EXPECT_EQ(SDLdisplay, before);
        // 320 is the width from the fixture's open(), not the 800 that was asked for.
        EXPECT_EQ(displaywidth(), 320);
    }
}

TEST_F(EngineDisplay, ARefusedModeFallsBackToTheDefaultWindow) {
    struct Case {
        int w, h, bpp, mode;
    } cases[] = {{-5, 100, 32, 3}, {100, 0, 32, 1}, {40000, 40000, 32, 1}, {100, 100, -8, 1}, {100, 100, 99, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        // Every case starts from a working 320 x 240 window with the refresh off, so the 640 x 480
        // and the 25 checked below can come only from the fallback.
        ASSERT_EQ(setdisplay(320, 240, 32, 1), 0);
        autoback(0);
        std::string err = stderrOf([&] { EXPECT_EQ(setdisplay(c.w, c.h, c.bpp, c.mode), -1); });
        // Only the beginning of the message is compared, up to the mode number.
        EXPECT_NE(err.find("DIZuvoduv error - setDisplay: Can't set video mode: " + std::to_string(c.mode)),
                  std::string::npos);
        EXPECT_STREQ(error_description, "DIZuvoduv error - setDisplay: Can't set requested video mode ");
        // The fallback window is in mode 1 even for the first case, which asked for mode 3.
        EXPECT_EQ(displaymode(), 1);
        EXPECT_EQ(displaywidth(), 640);
        EXPECT_EQ(displayheight(), 480);
        EXPECT_EQ(SDLautoback, 25);
        EXPECT_EQ(screenwidth(), 640);
    }
    autoback(0);
}

TEST_F(EngineDisplay, SetDefaultsAlwaysSucceedsAndSetsTheRefresh) {
    autoback(0);
    EXPECT_EQ(setdefaults(200, 150, 32, 1), 0);
    EXPECT_EQ(SDLautoback, 25);
    EXPECT_EQ(SDLupdatesprite, 1);
    EXPECT_EQ(SDLupdatebob, 1);
    EXPECT_EQ(SDLdualplayfield, 0);
    EXPECT_EQ(displaywidth(), 200);
    // Mode 9 is not valid, yet the result stays 0: a caller cannot learn from setdefaults that the
    // requested display failed.
    stderrOf([] { EXPECT_EQ(setdefaults(200, 150, 32, 9), 0); });
    autoback(0);
}

TEST_F(EngineDisplay, AlphaChannelSwitch) {
    EXPECT_EQ(setalphachannel(0), 1);
    // The flag has the opposite sense of the argument: setalphachannel(0) leaves it at 1.
    EXPECT_EQ(SDLnoAlphaChannel, 1);
    EXPECT_EQ(setalphachannel(1), 0);
    setalphachannel(0);
    // Opening a display switches the alpha channel on again, so the choice made on the line above
    // does not survive it.
    ASSERT_EQ(setdisplay(100, 100, 32, 1), 0);
    EXPECT_EQ(SDLnoAlphaChannel, 0);
}

TEST_F(EngineDisplay, StartSetsTheDefaultPalette) {
    const int expected16[16] = {rgb(0, 0, 0),       rgb(0, 0, 255),     rgb(0, 255, 0),     rgb(192, 192, 255),
                                rgb(255, 0, 0),     rgb(255, 255, 0),   rgb(128, 80, 40),   rgb(255, 255, 255),
                                rgb(128, 128, 128), rgb(128, 128, 255), rgb(128, 255, 128), rgb(128, 128, 255),
                                rgb(255, 128, 128), rgb(255, 255, 128), rgb(255, 255, 0),   rgb(255, 255, 255)};
    for (int i = 0; i < 16; i++) EXPECT_EQ(color(i, -1), expected16[i]) << i;
    // The samples from entry 16 up fit a grey ramp of 255 minus the index: 16 gives 239, 254 gives
    // 1 and 255 gives 0.
    EXPECT_EQ(color(16, -1), rgb(239, 239, 239));
    EXPECT_EQ(color(254, -1), rgb(1, 1, 1));
    EXPECT_EQ(color(255, -1), 0);
    EXPECT_EQ(colorkey, 0xFFFFFFFFu);
}

TEST_F(EngineDisplay, DesktopAndFontQueries) {
    EXPECT_EQ(systemwidth(), SystemWidth);
    EXPECT_EQ(systemheight(), SystemHeight);
    ASSERT_NE(fontPath, nullptr);
    // Only the file name is searched for, as the directory in front of it may differ between
    // systems.
    EXPECT_TRUE(strstr(fontPath, "DejaVuSans.ttf") != nullptr);
}

}  // namespace
}  // namespace enginetest
