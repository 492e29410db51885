// Joystick queries, the direction code, the button mask with its keyboard
// stand-in, and the wait for buttons.
#include "engine/joystick.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <map>
#include <utility>

#include "engine/engine.h"
#include "engine/events.h"
#include "runtime/diagnostics.h"

// The handle of joystick index with its state refreshed, or null when that
// number holds no open device (any number outside 0..15 included).
static SDL_Joystick* device(int index) {
    // The range test comes first, so an index such as -1 or 16 never reaches the SDLjoy array.
    if (index < 0 || index >= NUM_JOYSTICKS || !SDLjoy[index]) return nullptr;
    // SDL's getters only return the state stored by the last update, so each query that goes
    // through here sees current values.
    SDL_JoystickUpdate();
    return SDLjoy[index];
}

// A device the system still reports, as joy and bjoy require.
static SDL_Joystick* reportedDevice(int index) {
    // Only the upper bound is tested here; a negative index passes this comparison and is then
    // rejected by device().
    return index < SDL_NumJoysticks() ? device(index) : nullptr;
}

int numjoysticks() { return num_joystick; }

// Asks the library by number instead of going through device(), so the joystick need not be open.
const char* namejoystick(int index) { return SDL_JoystickName(index); }

int numaxesjoystick(int index) {
    SDL_Joystick* j = device(index);
    return j ? SDL_JoystickNumAxes(j) : -1;
}

int numballsjoystick(int index) {
    SDL_Joystick* j = device(index);
    return j ? SDL_JoystickNumBalls(j) : -1;
}

int numhatsjoystick(int index) {
    SDL_Joystick* j = device(index);
    return j ? SDL_JoystickNumHats(j) : -1;
}

int numbuttonsjoystick(int index) {
    SDL_Joystick* j = device(index);
    return j ? SDL_JoystickNumButtons(j) : -1;
}

// The library checks only the upper bound of an element number.
static bool has(int element, int count) { return element >= 0 && element < count; }

int getaxisjoystick(int index, int axis) {
    SDL_Joystick* j = device(index);
    // A count that is zero or negative makes has() refuse every axis number, so the getter is
    // called only for an axis the device reports.
    if (!j || !has(axis, SDL_JoystickNumAxes(j))) return 0;
    return SDL_JoystickGetAxis(j, axis);
}

int gethatjoystick(int index, int hat) {
    SDL_Joystick* j = device(index);
    if (!j) return -1;
    return has(hat, SDL_JoystickNumHats(j)) ? SDL_JoystickGetHat(j, hat) : 0;
}

int getbuttonjoystick(int index, int button) {
    SDL_Joystick* j = device(index);
    if (!j) return -1;
    return has(button, SDL_JoystickNumButtons(j)) ? SDL_JoystickGetButton(j, button) : 0;
}

// Reading a ball clears both of its motions in the library; the axis not
// asked for is kept here until it is read.
static std::map<std::pair<int, int>, std::array<int, 2>> pendingBall;

// Adds in 64 bits and clamps, so motion piling up on an axis nobody reads stops at the int limits
// instead of overflowing.
static int sum(int a, int b) { return (int)std::clamp<int64_t>((int64_t)a + b, INT_MIN, INT_MAX); }

int getballjoystick(int index, int ball, int axis, int* motion) {
    SDL_Joystick* j = device(index);
    if (!j || !has(ball, SDL_JoystickNumBalls(j)) || (axis != 0 && axis != 1)) return -1;
    int dx = 0, dy = 0;
    // On failure the stored motions stay as they were and *motion is not written.
    if (SDL_JoystickGetBall(j, ball, &dx, &dy) != 0) return -1;
    // The first read of a ball creates its entry with both motions zero.
    std::array<int, 2>& p = pendingBall[{index, ball}];
    p[0] = sum(p[0], dx);
    p[1] = sum(p[1], dy);
    *motion = p[axis];
    // Only the axis asked for is cleared. If the ball moved by 3, 5, reading x returns 3 and keeps
    // 5; if it then moves by 0, 2, reading y returns 7.
    p[axis] = 0;
    return 0;
}

int xgetballjoystick(int index, int ball) {
    int m = 0;
    // The status is compared, not the motion, yet a real motion of -1 yields the same result as a
    // failure; callers that must tell them apart need getballjoystick.
    return getballjoystick(index, ball, 0, &m) == -1 ? -1 : m;
}

int ygetballjoystick(int index, int ball) {
    int m = 0;
    return getballjoystick(index, ball, 1, &m) == -1 ? -1 : m;
}

int joyDirection(int naxes, int axis0, int axis1, int nhats, int hat0) {
    int code = 0;
    // With a single axis neither direction is taken from the sticks, and the code is the hat's
    // value alone.
    if (naxes >= 2) {
        if (axis0 < 0) code += 1;
        if (axis0 > 0) code += 2;
        if (axis1 < 0) code += 4;
        if (axis1 > 0) code += 8;
    }
    // Added, not ORed: axis left (1) with a hat value of 1 gives 2.
    if (nhats >= 1) code += hat0;
    return code;
}

int joy(int index) {
    SDL_Joystick* j = reportedDevice(index);
    if (!j) return -1;
    int naxes = SDL_JoystickNumAxes(j), nhats = SDL_JoystickNumHats(j);
    // The position is read before autotimer runs, so the code returned is the one from before the
    // tick.
    int code = joyDirection(naxes, naxes >= 2 ? SDL_JoystickGetAxis(j, 0) : 0,
                            naxes >= 2 ? SDL_JoystickGetAxis(j, 1) : 0, nhats,
                            nhats >= 1 ? SDL_JoystickGetHat(j, 0) : 0);
    return autotimer() == -1 ? -1 : code;
}

// Pressed buttons of a device as bits, without a tick.
static int buttonMask(SDL_Joystick* j) {
    // Capped so that the highest shift below is 1 << 30, which keeps the mask non-negative and
    // leaves -1 free to mean failure.
    int n = std::min(SDL_JoystickNumButtons(j), JOY_MASK_BUTTONS);
    int mask = 0;
    // Button numbers start at 0: buttons 0 and 3 held give 1 + 8 = 9.
    for (int b = 0; b < n; b++)
        if (SDL_JoystickGetButton(j, b)) mask |= 1 << b;
    return mask;
}

int bjoy(int index) {
    SDL_Joystick* j = reportedDevice(index);
    // emulate_bjoy runs autotimer itself, so either path through bjoy ticks exactly once.
    if (!j) return emulate_bjoy(index);
    int mask = buttonMask(j);
    return autotimer() == -1 ? -1 : mask;
}

namespace {

// One bit of the keyboard stand-in: set by key, or by both of with1 and with2.
struct KeyButton {
    // Rows may share a value, which lets several keys set the same bit.
    int value;
    SDLKey key, with1, with2;
};

// Marks an unused key column; emulatedButtons never counts it as pressed.
constexpr SDLKey NONE = SDLK_UNKNOWN;

// Diagonals have bits of their own but do not suppress the straight ones: up and left held
// together give 1 + 2 + 4 = 7, while keypad 7 alone gives 2.
const KeyButton KEY_BUTTONS[] = {
    {1, SDLK_UP, NONE, NONE},          {1, SDLK_KP8, NONE, NONE},
    {2, SDLK_KP7, SDLK_UP, SDLK_LEFT}, {4, SDLK_LEFT, NONE, NONE},
    {4, SDLK_KP4, NONE, NONE},         {8, SDLK_KP1, SDLK_DOWN, SDLK_LEFT},
    {16, SDLK_DOWN, NONE, NONE},       {16, SDLK_KP2, NONE, NONE},
    {32, SDLK_KP3, SDLK_DOWN, SDLK_RIGHT}, {64, SDLK_RIGHT, NONE, NONE},
    {64, SDLK_KP6, NONE, NONE},        {128, SDLK_KP9, SDLK_UP, SDLK_RIGHT},
    {256, SDLK_RETURN, NONE, NONE},    {512, SDLK_SPACE, NONE, NONE},
    {1024, SDLK_LSHIFT, NONE, NONE},   {2048, SDLK_RSHIFT, NONE, NONE},
    {4096, SDLK_a, NONE, NONE},        {8192, SDLK_s, NONE, NONE},
    {16384, SDLK_d, NONE, NONE},       {32768, SDLK_f, NONE, NONE},
    {65536, SDLK_PAGEUP, NONE, NONE},  {131072, SDLK_PAGEDOWN, NONE, NONE},
    {262144, SDLK_KP5, NONE, NONE},
};

}  // namespace

int emulatedButtons(const Uint8* keys, int count) {
    // A null array, an unused column or a key number past the end of the array counts as not
    // pressed.
    auto down = [&](SDLKey k) { return keys && k != NONE && (int)k < count && keys[k]; };
    int mask = 0;
    for (const KeyButton& b : KEY_BUTTONS)
        if (down(b.key) || (down(b.with1) && down(b.with2))) mask |= b.value;
    return mask;
}

int emulate_bjoy(int) {
    if (autotimer() == -1) return -1;
    // SDL's key array changes only as events are processed, so it is read after getevent.
    getevent();
    int count = 0;
    Uint8* keys = SDL_GetKeyState(&count);
    return emulatedButtons(keys, count);
}

int waitbjoy(int index, int jbutton) {
    eAboutToBlock();
    for (;;) {
        if (jbutton != 0) {
            // The whole mask must match: waiting for 1 is not satisfied by 5, where a second
            // button is held too.
            if (bjoy(index) == jbutton) return 0;
        } else if (SDL_Joystick* j = reportedDevice(index)) {
            // The mask is taken before the tick, so a press seen here ends the wait even if the
            // button is released during the tick.
            int mask = buttonMask(j);
            if (autotimer() == -1 || mask != 0) return 0;
        } else if (emulate_bjoy(index) != 0) {
            return 0;
        }
        // Reached when this round did not end the wait; a failing tick is what breaks the loop
        // without a button.
        if (autotimer() == -1) return -1;
    }
}
