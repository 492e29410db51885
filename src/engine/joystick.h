// Joysticks: raw axes, hats, buttons and trackballs of the devices opened at
// engine start, a direction code, a button mask that falls back to the
// keyboard when there is no such device, and a wait for buttons.
#pragma once
#include <SDL.h>

int numjoysticks();
// The system's name of the device, null when there is none.
const char* namejoystick(int index);
// Counts of an open joystick; -1 when it is not open.
int numaxesjoystick(int index);
int numballsjoystick(int index);
int numhatsjoystick(int index);
int numbuttonsjoystick(int index);
// Axis position; 0 when the joystick is not open or has no such axis.
int getaxisjoystick(int index, int axis);
// Hat bits; -1 when not open, 0 for a hat it does not have.
int gethatjoystick(int index, int hat);
// 1 pressed, 0 not or no such button; -1 when not open.
int getbuttonjoystick(int index, int button);
// Motion of a trackball along one axis (0 x, 1 y) since that axis was last
// read, into *motion: 0, or -1 when the joystick or the ball does not exist.
int getballjoystick(int index, int ball, int axis, int* motion);
// The same as a plain value, -1 on failure.
int xgetballjoystick(int index, int ball);
int ygetballjoystick(int index, int ball);
int joy(int index);
int bjoy(int index);
int emulate_bjoy(int index);
int waitbjoy(int joy, int jbutton);

// Buttons that contribute to the mask: bit 31 would make it negative.
constexpr int JOY_MASK_BUTTONS = 31;

// Direction code from the first two axes (when there are two) plus hat 0
// (when there is one): left 1, right 2, up 4, down 8, added to the hat bits.
int joyDirection(int naxes, int axis0, int axis1, int nhats, int hat0);
// Joystick mask the keyboard state stands for (keys: the library's key
// state array of count entries).
int emulatedButtons(const Uint8* keys, int count);
