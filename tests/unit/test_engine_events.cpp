// The event pump, keyboard, waits and the housekeeping tick.
#include <cstring>

#include "test_engine_fixture.h"

namespace enginetest {
namespace {

using EngineEvents = Engine;

void pushKey(Uint8 type, SDLKey sym, Uint16 unicode) {
    SDL_Event e;
    // Zeroed first, so that the fields not set below, such as the scancode and modifiers, hold no
    // chance values.
    memset(&e, 0, sizeof e);
    e.type = type;
    e.key.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = sym;
    e.key.keysym.unicode = unicode;
    // An ASSERT in a helper leaves only the helper; the calling test is marked as failed but runs
    // on.
    ASSERT_EQ(SDL_PushEvent(&e), 0);
}

// The library's own key state array, set by hand where no real keyboard is.
void hold(SDLKey k, bool down) { SDL_GetKeyState(nullptr)[k] = down; }

TEST_F(EngineEvents, InkeyKeepsTheHeldCharacterUntilAnyRelease) {
    // Takes waiting events off the queue first, so that they cannot change lastkey after it is
    // cleared.
    getevent();
    lastkey = 0;
    pushKey(SDL_KEYDOWN, SDLK_a, 'a');
    EXPECT_EQ(inkey(), 97);
    EXPECT_EQ(inkey(), 97);
    pushKey(SDL_KEYDOWN, SDLK_b, 'b');
    // The release belongs to a while b is still held, and inkey() gives 0 all the same: the
    // release is not matched to the remembered character.
    pushKey(SDL_KEYUP, SDLK_a, 0);
    EXPECT_EQ(inkey(), 0);
}

TEST_F(EngineEvents, KeysWithoutACharacter) {
    struct Case {
        SDLKey sym;
        int expected;
    } cases[] = {{SDLK_KP5, 53},      {SDLK_KP0, 48},        {SDLK_KP9, 57},      {SDLK_KP_PERIOD, 46},
                 {SDLK_KP_DIVIDE, 47}, {SDLK_KP_ENTER, 13},   {SDLK_DELETE, 127},  {SDLK_UP, 0},
                 {SDLK_F1, 0},        {SDLK_KP_MULTIPLY, 0}, {SDLK_KP_MINUS, 0},  {SDLK_KP_EQUALS, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sym);
        // No case expects -5, so a result of 0 for the arrow or function keys proves that the key
        // press overwrote the old value.
        lastkey = -5;
        // With a unicode of 0 the character has to come from the key symbol, as in keypad 5 giving
        // 53, the code of the digit.
        pushKey(SDL_KEYDOWN, c.sym, 0);
        EXPECT_EQ(inkey(), c.expected);
    }
    lastkey = 0;
}

TEST_F(EngineEvents, KeyReadsTheKeyboardState) {
    hold(SDLK_a, true);
    EXPECT_EQ(key(SDLK_a), 1);
    hold(SDLK_a, false);
    EXPECT_EQ(key(SDLK_a), 0);
    EXPECT_EQ(key(512), 0);  // beyond the library's last key symbol
    EXPECT_EQ(key(1), 0);
}

TEST_F(EngineEvents, InvalidKeyCodes) {
    // 0 and 513 lie one step outside the codes 1 to 512 that key() accepts.
    for (int code : {0, 513, -1, 1 << 30}) {
        SCOPED_TRACE(code);
        std::string err = stderrOf([&] { EXPECT_EQ(key(code), -1); });
        EXPECT_EQ(err, "DIZuvoduv error- key: " + std::to_string(code) + " is an invalid keycode value");
        EXPECT_STREQ(error_description, "DIZuvoduv error - key: invalid keycode value ");
    }
}

TEST_F(EngineEvents, LeftControlAndCIsAStop) {
    EXPECT_EQ(stopkey(), 0);
    hold(SDLK_RCTRL, true);
    hold(SDLK_c, true);
    EXPECT_EQ(stopkey(), 0);  // only the left Control key counts
    hold(SDLK_LCTRL, true);
    std::string err = stderrOf([] {
        EXPECT_EQ(stopkey(), -1);
        // 100000 would be a long wait; the stop has to be noticed inside the waiting loop and
        // passed on as -1.
        EXPECT_EQ(waitTime(100000), -1);  // ends at once instead of waiting
    });
    // The message appears twice because stopkey() and waitTime() each report the stop.
    EXPECT_EQ(err, "ctrl+c pressed by the user\nctrl+c pressed by the user\n");
    EXPECT_EQ(error_type, 2);
    EXPECT_STREQ(error_description, "ctrl+c pressed by the user\n");
    // No release event will ever clear keys set by hand, and keys left down would stop the waits
    // of later tests.
    hold(SDLK_LCTRL, false);
    hold(SDLK_RCTRL, false);
    hold(SDLK_c, false);
    error_type = 0;
}

TEST_F(EngineEvents, WaitsEnd) {
    EXPECT_EQ(waitTime(0), 0);
    EXPECT_EQ(waitTime(-50), 0);
    EXPECT_EQ(waitTime(15), 0);
    lastkey = 0;
    // Queued before the wait, because nothing else would deliver a key and waitkey() would not
    // return.
    pushKey(SDL_KEYDOWN, SDLK_x, 'x');
    // 0 accepts any key, while the call below waits for one given character.
    EXPECT_EQ(waitkey(0), 0);
    pushKey(SDL_KEYDOWN, SDLK_y, 'y');
    EXPECT_EQ(waitkey('y'), 0);
    lastkey = 0;
}

TEST_F(EngineEvents, ClosingTheWindowEndsTheRunWithStatusTwo) {
    // GoogleTest runs the statement in a child process, so the exit ends only that child. If
    // waitkey() returned instead, the exit(0) after it would give the wrong status.
    EXPECT_EXIT(
        {
            SDL_Event e;
            e.type = SDL_QUIT;
            SDL_PushEvent(&e);
            waitkey(0);
            exit(0);  // not reached
        },
        ::testing::ExitedWithCode(2), "");
}

TEST_F(EngineEvents, TheTickCompositesOnlyWhenTheRefreshIsDue) {
    fps(1);
    // The end of the counting interval is pushed far away, so SDLfps_count is not reset between
    // the two readings in the loop.
    SDLfps_time = chrono() + 100000;
    // dueIn is the refresh time relative to now, so -1 is already overdue. An overdue time has no
    // effect when autoback is 0 or negative.
    struct Case {
        int autoback;
        Sint32 dueIn;
        int composites;
    } cases[] = {{25, -1, 1}, {25, 100000, 0}, {0, -1, 0}, {-40, -1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.autoback);
        SDLautoback = c.autoback;
        SDLautobacktime = chrono() + c.dueIn;
        int before = SDLfps_count;
        EXPECT_EQ(autotimer(), 0);
        EXPECT_EQ(SDLfps_count - before, c.composites);
        if (c.composites) {
            // The composite must also set the next time, or the refresh would be due again on
            // every tick.
            EXPECT_GT(SDLautobacktime, chrono());
        }
    }
    SDLautoback = 0;
}

TEST_F(EngineEvents, TheTickStepsDueFadesAndColourCycling) {
    SDL_Delay(20);  // a fade time of now - 1 must not be 0 (no fade)
    Uint32 now = chrono();
    fadedelay[3] = now - 1;
    fadeflag[3] = 1;
    fadedelay[4] = now + 100000;
    EXPECT_EQ(autotimer(), 0);
    // The due fade is moved at least 10 past now, while the fade that is not yet due keeps its
    // time unchanged.
    EXPECT_GE(fadedelay[3], now + 10);
    EXPECT_EQ(fadedelay[4], now + 100000);
    resetfades();

    int first = color(20, -1), second = color(21, -1);
    colorcycling(20, 21, 0, 50);
    // Moved into the past, so the tick steps at once instead of after the delay of 50.
    colorcycling_next = chrono() - 1;
    EXPECT_EQ(autotimer(), 0);
    // One step on a range of two entries simply swaps them, and a second step restores them.
    EXPECT_EQ(color(20, -1), second);
    EXPECT_EQ(color(21, -1), first);
    EXPECT_GT(colorcycling_next, chrono());
    colorcycling(-1, 0, 0, 0);
    colorcycling(20, 21, 0, 0);  // puts them back
}

}  // namespace
}  // namespace enginetest
