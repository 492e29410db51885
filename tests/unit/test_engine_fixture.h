// Shared set-up of the engine tests: the real library on its dummy video
// driver, started once per process; each test opens the display it needs.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/engine.h"
#include "engine/events.h"
#include "engine/graphics.h"
#include "engine/hooks.h"
#include "engine/screen.h"
#include "runtime/diagnostics.h"

namespace enginetest {

inline void engineUp() {
    static bool up = false;
    if (up) return;
    up = true;
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    initialize(0, 0, 0);
}

// A fresh 32-bit display with only screen 0 open, ink white, no automatic
// refresh, no pending error.
class Engine : public ::testing::Test {
protected:
    void SetUp() override {
        engineUp();
        open(320, 240, 32);
    }
    void open(int w, int h, int bpp) {
        for (int n = 1; n < NUM_SCREENS; n++)
            if (SDLscreen[n]) screenclose(n);
        ASSERT_EQ(setdisplay(w, h, bpp, 1), 0);
        for (int n = 0; n < NUM_SCREENS; n++) SDLscreen_z[n] = n;
        SDLlastscreen = 1;
        SDLdualplayfield = 0;
        autoback(0);
        ink(rgb(255, 255, 255));
        enablepalette(0);
        colorcycling(-1, 0, 0, 0);
        fps(0);
        error_type = 0;
        error_description[0] = 0;
    }
    // Colour number of a pixel of the display (after a composite).
    static int shown(int x, int y) {
        const PixelOps* ops = pixelOps(SDLdisplay);
        return ops->rgb(ops->get(SDLdisplay, x, y));
    }
    // Pixels of the current screen equal to colour c.
    static long count(int c) {
        long n = 0;
        for (int y = 0; y < screenheight(); y++)
            for (int x = 0; x < screenwidth(); x++) n += point(x, y) == c;
        return n;
    }
};

// Runs f with standard error captured and returns what it wrote.
template <typename F>
std::string stderrOf(F f) {
    ::testing::internal::CaptureStderr();
    f();
    return ::testing::internal::GetCapturedStderr();
}

}  // namespace enginetest
