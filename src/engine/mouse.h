// The mouse: pointer position on the display and in screen coordinates,
// buttons, a rectangle test, placement, showing and hiding, and the choice
// between the system pointer and three software shapes shown by sprite 0.
#pragma once
#include <SDL.h>

// Selected pointer: 0 system, 1 arrow, 2 crosshair, 3 clock.
extern int mousepointer;
// 1 shown, 0 hidden.
extern int mousestate;

// Side of the square picture the software shapes are drawn on.
constexpr int MOUSE_SHAPE_SIZE = 32;

int xmouse();
int ymouse();
// Pointer in screen n's coordinates; -1 for a screen number outside 0..8.
int xmousescreen(int n);
int ymousescreen(int n);
int bmouse();
int changemouse(int n);
int locatemouse(int x, int y);
int mouseshow();
int mousehide();
int mousezone(int x, int y, int w, int h);

// The button bmouse reports for a library button mask: the lowest pressed
// of left 1, middle 2, right 3, wheel up 4, wheel down 5; 0 for none.
int mouseButtonNumber(Uint8 mask);
