// Joysticks without a device: every number is not open, bjoy and waitbjoy
// read the keyboard instead, and the direction code's arithmetic.
#include <climits>
#include <initializer_list>
#include <string>
#include <vector>

#include "builtins/builtins.h"
#include "builtins/registry.h"
#include "engine/joystick.h"
#include "runtime/value.h"
#include "temp_dir_fixture.h"
#include "test_engine_fixture.h"

namespace enginetest {
namespace {

// Checks the joystick functions and their bas routines with no joystick attached, when state
// queries give fixed "not open" values and the button functions build a bit mask from SDL's
// key-state array. The tests press keys by writing into that array, so it is state shared between
// tests, and the fixture clears it before and after a test. The bas routines run through the value
// stack: push the numbers, set argCount, call, pop the result. A wait that no held key can satisfy
// is ended by failTicks. The arithmetic behind the masks and the direction code is also tested on
// plain values.
const int NUMBERS[] = {0, 1, 15, 16, -1, INT_MIN, INT_MAX};

// SDL returns a pointer to its own array, not a copy, so this write is what later key reads see.
// No key event is queued.
void hold(SDLKey k, bool down) { SDL_GetKeyState(nullptr)[k] = down; }

class Joystick : public Engine {
protected:
    TempDir dir{"korvo-joystick"};
    void SetUp() override {
        nodebug = 1;
        Engine::SetUp();
        // A skip here leaves SetUp and the test body does not run, but TearDown still does.
        if (SDL_NumJoysticks() > 0) GTEST_SKIP() << "a joystick is attached";
        releaseAll();
    }
    void TearDown() override {
        releaseAll();
        // Undoes failTicks; the flag is global and would otherwise carry over into the next test.
        SDLautoback = 0;
    }
    static void releaseAll() {
        int count = 0;
        Uint8* keys = SDL_GetKeyState(&count);
        for (int k = 0; k < count; k++) keys[k] = 0;
    }
    // Clears first, so the list is the exact set of held keys; an empty list releases everything.
    static void holdOnly(std::initializer_list<SDLKey> keys) {
        releaseAll();
        for (SDLKey k : keys) hold(k, true);
    }
    // Call this after holdOnly, which would release Ctrl and C again. The timestamp is set 100 ms
    // into the past.
    static void failTicks() {
        hold(SDLK_LCTRL, true);
        hold(SDLK_c, true);
        SDLautoback = 1;
        SDLautobacktime = SDL_GetTicks() - 100;
    }
    // Call a routine as the evaluator does; the stack must end one higher.
    static Number call(void (*routine)(), std::initializer_list<Number> args) {
        // Taken before the pushes, so the check below proves that the arguments were consumed:
        // with two arguments the stack rises by two and must end just one higher.
        int before = tos;
        for (Number a : args) pushNumber(a);
        argCount = (int)args.size();
        routine();
        EXPECT_EQ(tos, before + 1) << "one result, arguments gone";
        return popNumber();
    }
};

TEST_F(Joystick, EveryNumberIsNotOpen) {
    EXPECT_EQ(numjoysticks(), 0);
    for (int n : NUMBERS) {
        SCOPED_TRACE(n);
        EXPECT_EQ(namejoystick(n), nullptr);
        EXPECT_EQ(numaxesjoystick(n), -1);
        EXPECT_EQ(numballsjoystick(n), -1);
        EXPECT_EQ(numhatsjoystick(n), -1);
        EXPECT_EQ(numbuttonsjoystick(n), -1);
        for (int element : {0, 1, -1, INT_MAX}) {
            // The axis is the exception among these results: it gives 0, the same as a centred
            // stick, because -1 is a valid axis position.
            EXPECT_EQ(getaxisjoystick(n, element), 0);
            EXPECT_EQ(gethatjoystick(n, element), -1);
            EXPECT_EQ(getbuttonjoystick(n, element), -1);
            EXPECT_EQ(xgetballjoystick(n, element), -1);
            EXPECT_EQ(ygetballjoystick(n, element), -1);
        }
        EXPECT_EQ(joy(n), -1);
    }
}

TEST_F(Joystick, BuiltinsReportWhatIsNotOpen) {
    struct Case {
        void (*routine)();
        std::vector<Number> args;
        Number result;
        bool reports;
    } cases[] = {
        {basNumJoysticks, {}, 0, false},
        {basNumAxesJoystick, {0}, -1, true},
        {basNumBallsJoystick, {3}, -1, true},
        {basNumHatsJoystick, {16}, -1, true},
        {basNumButtonsJoystick, {-1}, -1, true},
        {basGetAxisJoystick, {0, 0}, 0, false},
        {basGetAxisJoystick, {1e12, -1e12}, 0, false},
        {basGetHatJoystick, {0, 0}, -1, true},
        {basGetButtonJoystick, {0, 1}, -1, true},
        {basXGetBallJoystick, {0, 0}, -1, true},
        {basYGetBallJoystick, {15, 0}, -1, true},
        {basJoy, {0}, -1, true},
        {basJoy, {2.5e9}, -1, true},
        {basBJoy, {0}, 0, false},  // the keyboard, nothing held
        {basBJoy, {-7}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? -99 : (double)c.args[0]);
        std::string err = stderrOf([&] {
            int before = tos;
            for (Number a : c.args) pushNumber(a);
            argCount = (int)c.args.size();
            c.routine();
            // A failure leaves only the lambda, before anything is popped; the loop then goes on.
            ASSERT_EQ(tos, before + 1);
            EXPECT_EQ(popNumber(), c.result);
        });
        // Compared both ways: a missing report fails the case, and so does an unexpected one.
        EXPECT_EQ(err.find("DIZuvoduv Error \n") != std::string::npos, c.reports) << err;
    }
    // The name of a missing device is an empty text, and a report.
    std::string err = stderrOf([] {
        pushNumber(0);
        argCount = 1;
        // Counted after the push this time, so an unchanged tos means that one text has replaced
        // the one argument.
        int before = tos;
        basNameJoystick();
        ASSERT_EQ(tos, before);
        char* s = popString();
        EXPECT_STREQ(s, "");
        // The popped text belongs to the caller.
        free(s);
    });
    EXPECT_NE(err.find("DIZuvoduv Error \n"), std::string::npos);
}

TEST_F(Joystick, KeyboardStandsInForTheButtons) {
    struct Case {
        std::vector<SDLKey> keys;
        // Directions run from up = 1 in steps of 45 degrees through left = 4, down = 16 and right
        // = 64 to up-right = 128. Two neighbouring arrows also set the diagonal between them: up
        // and right give 1 + 64 + 128 = 193. A keypad corner key sets its diagonal alone.
        int mask;
    } cases[] = {
        {{}, 0},
        {{SDLK_UP}, 1},
        {{SDLK_KP8}, 1},
        {{SDLK_UP, SDLK_KP8}, 1},  // each value counts once
        {{SDLK_KP7}, 2},
        {{SDLK_UP, SDLK_LEFT}, 1 + 2 + 4},
        {{SDLK_UP, SDLK_LEFT, SDLK_KP7}, 1 + 2 + 4},
        {{SDLK_LEFT}, 4},
        {{SDLK_KP4}, 4},
        {{SDLK_KP1}, 8},
        {{SDLK_DOWN, SDLK_LEFT}, 4 + 8 + 16},
        {{SDLK_DOWN}, 16},
        {{SDLK_KP2}, 16},
        {{SDLK_KP3}, 32},
        {{SDLK_DOWN, SDLK_RIGHT}, 16 + 32 + 64},
        {{SDLK_RIGHT}, 64},
        {{SDLK_KP6}, 64},
        {{SDLK_KP9}, 128},
        {{SDLK_UP, SDLK_RIGHT}, 193},
        {{SDLK_UP, SDLK_DOWN, SDLK_LEFT, SDLK_RIGHT}, 255},
        {{SDLK_RETURN}, 256},
        {{SDLK_SPACE}, 512},
        {{SDLK_RETURN, SDLK_SPACE}, 768},
        {{SDLK_LSHIFT}, 1024},
        {{SDLK_RSHIFT}, 2048},
        {{SDLK_a}, 4096},
        {{SDLK_s}, 8192},
        {{SDLK_d}, 16384},
        {{SDLK_f}, 32768},
        {{SDLK_PAGEUP}, 65536},
        {{SDLK_PAGEDOWN}, 131072},
        {{SDLK_KP5}, 262144},
        {{SDLK_b, SDLK_LCTRL, SDLK_KP_ENTER, SDLK_RCTRL}, 0},  // not part of the stand-in
        {{SDLK_KP7, SDLK_KP1, SDLK_KP3, SDLK_KP9, SDLK_KP5, SDLK_KP8, SDLK_KP2, SDLK_KP4, SDLK_KP6, SDLK_RETURN,
          SDLK_SPACE, SDLK_LSHIFT, SDLK_RSHIFT, SDLK_a, SDLK_s, SDLK_d, SDLK_f, SDLK_PAGEUP, SDLK_PAGEDOWN},
         (1 << 19) - 1},
    };
    for (const Case& c : cases) {
        std::string names;
        for (SDLKey k : c.keys) names += std::to_string(k) + " ";
        SCOPED_TRACE(names);
        // Needed for every case, since SetUp clears the keys only once per test.
        releaseAll();
        for (SDLKey k : c.keys) hold(k, true);
        EXPECT_EQ(emulate_bjoy(0), c.mask);
        for (int n : NUMBERS) EXPECT_EQ(bjoy(n), c.mask);
    }
}

TEST_F(Joystick, StandInReadsOnlyTheKeysTheStateHas) {
    Uint8 keys[SDLK_LAST] = {};
    keys[SDLK_UP] = keys[SDLK_a] = 1;
    EXPECT_EQ(emulatedButtons(keys, SDLK_LAST), 4096 + 1);
    // The second argument is the array's length, so index SDLK_UP is just outside it, while the
    // lower index SDLK_a still counts.
    EXPECT_EQ(emulatedButtons(keys, SDLK_UP), 4096);  // the up arrow lies beyond the state
    EXPECT_EQ(emulatedButtons(keys, 0), 0);
    EXPECT_EQ(emulatedButtons(nullptr, SDLK_LAST), 0);
}

TEST_F(Joystick, WaitEndsOnTheHeldKeys) {
    // Keys must be down before the call, as nothing presses them during the wait. These two give 1
    // + 256 = 257, the combination asked for.
    holdOnly({SDLK_UP, SDLK_RETURN});
    EXPECT_EQ(waitbjoy(0, 1 + 256), 0);
    EXPECT_EQ(waitbjoy(0, 0), 0);  // any key
    EXPECT_EQ(waitbjoy(-3, 1 + 256), 0);
    holdOnly({SDLK_KP8, SDLK_RETURN});
    EXPECT_EQ(waitbjoy(16, 1 + 256), 0);
    holdOnly({SDLK_a});
    EXPECT_EQ(waitbjoy(0, 0), 0);
    // Without a mask argument the wait also ends on the held key.
    EXPECT_EQ(call(basWaitBJoy, {0}), 0);
    EXPECT_EQ(call(basWaitBJoy, {0, 4096}), 0);
}

TEST_F(Joystick, WaitEndsWhenTheTickFails) {
    // Up alone is not the combination: the wait goes on until a tick fails.
    holdOnly({SDLK_UP});
    failTicks();
    // The result must be -1 although a failed read, itself -1, has all bits set and would match
    // the mask 257.
    std::string err = stderrOf([] { EXPECT_EQ(waitbjoy(0, 1 + 256), -1); });
    EXPECT_NE(err.find("ctrl+c pressed by the user\n"), std::string::npos);
    // Waiting for any key, the failed read counts as a key.
    holdOnly({});
    failTicks();
    stderrOf([] {
        // Ctrl and C have no bit in the mask, so it is the nonzero -1 of the failed read that ends
        // this wait.
        EXPECT_EQ(waitbjoy(0, 0), 0);
        EXPECT_EQ(bjoy(0), -1);
        EXPECT_EQ(emulate_bjoy(0), -1);
    });
}

TEST_F(Joystick, DirectionCodeAddsTheHatToTheAxes) {
    struct Case {
        // On the axes, left is 1, right 2, up 4 and down 8; the hat has its own bits, up 1, right
        // 2, down 4 and left 8, and is added as a number. Right on both gives 2 + 2 = 4, the same
        // code as up on the stick alone. The counts decide what is used: with one axis, -5 and -5
        // add nothing, so hat 8 stays 8 and does not become 13.
        int naxes, a0, a1, nhats, hat, code;
    } cases[] = {
        {2, -1, -1, 1, 0, 5},            // up and left, hat centred
        {2, 0, 0, 1, 1 + 2, 3},          // hat up-right
        {2, 1, 0, 1, 2, 4},              // right on both: added, not combined
        {2, -32768, 32767, 1, 0, 1 + 8}, // no dead zone at either end
        {2, 1, -1, 1, 4 + 8, 2 + 4 + 12},
        {2, 0, 0, 0, 8, 0},              // a hat the joystick does not have
        {1, -5, -5, 1, 8, 8},            // fewer than two axes: the hat only
        {0, 0, 0, 0, 0, 0},
        {6, 7, 7, 4, 1, 2 + 8 + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.naxes) + " " + std::to_string(c.a0) + " " + std::to_string(c.hat));
        EXPECT_EQ(joyDirection(c.naxes, c.a0, c.a1, c.nhats, c.hat), c.code);
    }
}

}  // namespace
}  // namespace enginetest
