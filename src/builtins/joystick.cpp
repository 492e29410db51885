// Joystick builtins.
#include "builtins/args.h"
#include "builtins/builtins.h"
#include "engine/joystick.h"

// Asks the engine about joysticks and pushes one result for each call. Counts, hats and buttons go
// through pushStatus, while axis readings and ball motions are pushed as plain numbers. The two
// ball builtins share pushBall and differ only in the axis they pass.
void basNumJoysticks() { pushStatus(numjoysticks(), ENGINE_ERROR); }

void basNameJoystick() {
    const char* name = namejoystick(popInt());
    // After the report the program still gets a result: the empty string replaces the null
    // pointer, which must not reach pushStringCopy.
    if (!name) ePrintf(Runtime, "%s", ENGINE_ERROR);
    pushStringCopy(name ? name : "");
}

void basNumAxesJoystick() { pushStatus(callWithInts(numaxesjoystick), ENGINE_ERROR); }
void basNumBallsJoystick() { pushStatus(callWithInts(numballsjoystick), ENGINE_ERROR); }
void basNumHatsJoystick() { pushStatus(callWithInts(numhatsjoystick), ENGINE_ERROR); }
void basNumButtonsJoystick() { pushStatus(callWithInts(numbuttonsjoystick), ENGINE_ERROR); }
// An axis reading is signed, so -1 is an ordinary value and must not go through pushStatus.
void basGetAxisJoystick() { pushNumber(callWithInts(getaxisjoystick)); }
void basGetHatJoystick() { pushStatus(callWithInts(gethatjoystick), ENGINE_ERROR); }
void basGetButtonJoystick() { pushStatus(callWithInts(getbuttonjoystick), ENGINE_ERROR); }

// A motion of -1 is a motion, not a failure: only a missing ball reports.
static void pushBall(int axis) {
    auto [index, ball] = popInts<2>();
    // This preset is what gets pushed if the engine call fails without writing a motion.
    int motion = -1;
    if (getballjoystick(index, ball, axis, &motion) == -1) ePrintf(Runtime, "%s", ENGINE_ERROR);
    pushNumber(motion);
}

void basXGetBallJoystick() { pushBall(0); }
void basYGetBallJoystick() { pushBall(1); }
void basJoy() { pushStatus(callWithInts(joy), ENGINE_ERROR); }
void basBJoy() { pushStatus(callWithInts(bjoy), ENGINE_ERROR); }

void basWaitBJoy() {
    // The button argument is optional; 0 is passed when only the joystick index is given.
    int buttons = popIntOr(1, 0);
    int index = popInt();
    pushStatus(waitbjoy(index, buttons), ENGINE_ERROR);
}
