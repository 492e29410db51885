// A joystick the library really opens: the slave side of a pseudo-terminal
// named as the joystick device, fed with the kernel's joystick events from
// the master side. The library's own settings for that name give it three
// axes, one hat (the next two axes) and one trackball (the two after).
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "builtins/builtins.h"
#include "builtins/registry.h"
#include "engine/joystick.h"
#include "runtime/value.h"
#include "temp_dir_fixture.h"
#include "test_engine_fixture.h"

namespace enginetest {
namespace {

// The kernel's joystick event record.
struct JsEvent {
    Uint32 time;
    Sint16 value;
    Uint8 type;  // 1 button, 2 axis
    Uint8 number;
};
static_assert(sizeof(JsEvent) == 8);

constexpr Uint8 BUTTON = 1, AXIS = 2;
// Axis numbers as the device sends them.
constexpr Uint8 STICK_X = 0, STICK_Y = 1, SENTINEL = 2, HAT_X = 3, HAT_Y = 4, BALL_X = 5, BALL_Y = 6;

void hold(SDLKey k, bool down) { SDL_GetKeyState(nullptr)[k] = down; }

void openJoysticks() {
    num_joystick = std::clamp(SDL_NumJoysticks(), 0, NUM_JOYSTICKS);
    for (int i = 0; i < num_joystick; i++) SDLjoy[i] = SDL_JoystickOpen(i);
}

void restartJoysticks() {
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);  // closes every open handle
    for (SDL_Joystick*& j : SDLjoy) j = nullptr;
    num_joystick = 0;
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0);
    openJoysticks();
}

class JoystickDevice : public Engine {
protected:
    TempDir dir{"korvo-joydev"};
    void SetUp() override {
        nodebug = 1;
        Engine::SetUp();
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) GTEST_SKIP() << "no pseudo-terminal";
        path_ = ptsname(master_);
        // Raw, so the event bytes pass unchanged.
        int slave = ::open(path_.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave, 0);
        termios t;
        ASSERT_EQ(tcgetattr(slave, &t), 0);
        cfmakeraw(&t);
        ASSERT_EQ(tcsetattr(slave, TCSANOW, &t), 0);
        close(slave);
        setenv("SDL_JOYSTICK_DEVICE", path_.c_str(), 1);
        setenv("SDL_LINUX_JOYSTICK", ("'" + path_ + "' 3 1 1").c_str(), 1);
        restartJoysticks();
        // A library without the kernel joystick interface sees no device.
        if (num_joystick == 0) GTEST_SKIP() << "the library takes no joystick from " << path_;
        ASSERT_EQ(num_joystick, 1);
    }
    void TearDown() override {
        unsetenv("SDL_JOYSTICK_DEVICE");
        unsetenv("SDL_LINUX_JOYSTICK");
        restartJoysticks();
        if (master_ >= 0) close(master_);
        int count = 0;
        Uint8* keys = SDL_GetKeyState(&count);
        for (int k = 0; k < count; k++) keys[k] = 0;
        SDLautoback = 0;
    }
    // Send events, then wait (bounded) until the library has read them all.
    void send(std::initializer_list<JsEvent> events) {
        for (const JsEvent& e : events) ASSERT_EQ(write(master_, &e, sizeof e), (ssize_t)sizeof e);
        JsEvent mark = {0, ++sentinel_, AXIS, SENTINEL};
        ASSERT_EQ(write(master_, &mark, sizeof mark), (ssize_t)sizeof mark);
        for (int i = 0; i < 1000 && getaxisjoystick(0, SENTINEL) != sentinel_; i++) SDL_Delay(2);
        ASSERT_EQ(getaxisjoystick(0, SENTINEL), sentinel_) << "events not read";
    }
    static JsEvent axis(Uint8 n, Sint16 v) { return {0, v, AXIS, n}; }
    static JsEvent button(Uint8 n, bool down) { return {0, (Sint16)down, BUTTON, n}; }
    // Hat 0 from its two axes: -1, 0 or 1 each.
    void hat(int x, int y) { send({axis(HAT_X, (Sint16)(x * 32767)), axis(HAT_Y, (Sint16)(y * 32767))}); }
    void stick(int x, int y) { send({axis(STICK_X, (Sint16)x), axis(STICK_Y, (Sint16)y)}); }
    void buttons(bool b0, bool b1) { send({button(0, b0), button(1, b1)}); }

    int master_ = -1;
    std::string path_;
    Sint16 sentinel_ = 0;
};

TEST_F(JoystickDevice, CountsAndName) {
    EXPECT_EQ(numjoysticks(), 1);
    ASSERT_NE(namejoystick(0), nullptr);
    EXPECT_EQ(std::string(namejoystick(0)), path_);
    EXPECT_EQ(numaxesjoystick(0), 3);
    EXPECT_EQ(numhatsjoystick(0), 1);
    EXPECT_EQ(numballsjoystick(0), 1);
    EXPECT_EQ(numbuttonsjoystick(0), 2);
    for (int n : {1, 15, 16, -1, INT_MIN}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(numaxesjoystick(n), -1);
        EXPECT_EQ(namejoystick(n), nullptr);
    }
    argCount = 1;
    pushNumber(0);
    basNameJoystick();
    char* s = popString();
    EXPECT_EQ(std::string(s), path_);
    free(s);
}

TEST_F(JoystickDevice, RawStateAndElementsItDoesNotHave) {
    send({axis(STICK_X, -100), axis(STICK_Y, 32767), button(1, true)});
    hat(-1, -1);
    EXPECT_EQ(getaxisjoystick(0, 0), -100);
    EXPECT_EQ(getaxisjoystick(0, 1), 32767);
    EXPECT_EQ(gethatjoystick(0, 0), SDL_HAT_LEFTUP);
    EXPECT_EQ(getbuttonjoystick(0, 0), 0);
    EXPECT_EQ(getbuttonjoystick(0, 1), 1);
    for (int element : {3, 100, -1, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(element);
        EXPECT_EQ(getaxisjoystick(0, element), 0);
        EXPECT_EQ(gethatjoystick(0, element), 0);
        EXPECT_EQ(getbuttonjoystick(0, element), 0);
    }
    for (int ball : {1, -1, INT_MIN}) {
        SCOPED_TRACE(ball);
        EXPECT_EQ(xgetballjoystick(0, ball), -1);
        EXPECT_EQ(ygetballjoystick(0, ball), -1);
    }
}

TEST_F(JoystickDevice, DirectionCode) {
    struct Case {
        int sx, sy, hx, hy, hatbits, code;
    } cases[] = {
        {-1, -1, 0, 0, 0, 5},              // stick up-left, hat centred
        {0, 0, 1, -1, 1 + 2, 3},           // stick centred, hat up-right
        {32767, 0, 1, 0, 2, 4},            // right on both: the hat is added
        {-32768, 1, 0, 0, 0, 1 + 8},
        {0, 0, -1, 1, 4 + 8, 4 + 8},       // hat down-left
        {1, 1, -1, -1, 1 + 8, 2 + 8 + 9},  // stick down-right, hat up-left
        {0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sx) + "," + std::to_string(c.sy) + " hat " + std::to_string(c.hx) + "," +
                     std::to_string(c.hy));
        stick(c.sx, c.sy);
        hat(c.hx, c.hy);
        EXPECT_EQ(gethatjoystick(0, 0), c.hatbits);
        EXPECT_EQ(joy(0), c.code);
    }
    EXPECT_EQ(joy(1), -1);  // beyond the joysticks the system reports
}

TEST_F(JoystickDevice, ButtonMaskIgnoresTheKeyboard) {
    hold(SDLK_UP, true);  // would be 1 from the keyboard stand-in
    struct Case {
        bool b0, b1;
        int mask;
    } cases[] = {{false, false, 0}, {true, false, 1}, {false, true, 2}, {true, true, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        buttons(c.b0, c.b1);
        EXPECT_EQ(bjoy(0), c.mask);
    }
    EXPECT_EQ(bjoy(1), 1);  // no device there: the keyboard
}

TEST_F(JoystickDevice, WaitForButtons) {
    buttons(true, true);
    EXPECT_EQ(waitbjoy(0, 3), 0);
    EXPECT_EQ(waitbjoy(0, 0), 0);
    buttons(false, false);
    // Nothing pressed: the wait goes on until a tick fails.
    hold(SDLK_LCTRL, true);
    hold(SDLK_c, true);
    SDLautoback = 1;
    SDLautobacktime = SDL_GetTicks() - 100;
    stderrOf([] {
        EXPECT_EQ(waitbjoy(0, 1), -1);
        EXPECT_EQ(waitbjoy(0, 0), 0);  // any button: the failed tick ends it
        EXPECT_EQ(bjoy(0), -1);
        EXPECT_EQ(joy(0), -1);
    });
}

TEST_F(JoystickDevice, BallMotionOfEachAxisIsKeptUntilRead) {
    send({axis(BALL_X, 5), axis(BALL_Y, -3)});
    EXPECT_EQ(xgetballjoystick(0, 0), 5);
    EXPECT_EQ(ygetballjoystick(0, 0), -3);  // not lost by reading x
    EXPECT_EQ(xgetballjoystick(0, 0), 0);
    EXPECT_EQ(ygetballjoystick(0, 0), 0);
    send({axis(BALL_Y, 4)});
    send({axis(BALL_Y, 6)});
    EXPECT_EQ(ygetballjoystick(0, 0), 10);
    // A motion of -1 is a result, not a failure.
    send({axis(BALL_X, -1)});
    std::string err = stderrOf([] {
        pushNumber(0);
        pushNumber(0);
        argCount = 2;
        basXGetBallJoystick();
        EXPECT_EQ(popNumber(), -1);
    });
    EXPECT_EQ(err, "");
    err = stderrOf([] {
        pushNumber(0);
        pushNumber(1);
        argCount = 2;
        basYGetBallJoystick();
        EXPECT_EQ(popNumber(), -1);
    });
    EXPECT_NE(err.find("DIZuvoduv Error \n"), std::string::npos);
}

}  // namespace
}  // namespace enginetest
