// Mouse builtins.
#include "builtins/args.h"
#include "builtins/builtins.h"
#include "engine/mouse.h"

// Passes mouse queries and commands to the engine. Only basChangeMouse and basLocateMouse have
// their result checked for failure; positions, buttons, visibility and zone results are pushed as
// they come, -1 included.
void basXMouse() { pushNumber(xmouse()); }
void basYMouse() { pushNumber(ymouse()); }
void basXMouseScreen() { pushNumber(callWithInts(xmousescreen)); }
void basYMouseScreen() { pushNumber(callWithInts(ymousescreen)); }
void basBMouse() { pushNumber(bmouse()); }
void basChangeMouse() { pushStatus(changemouse(popIntOr(0, -1)), ENGINE_ERROR); }
void basLocateMouse() { pushStatus(callWithInts(locatemouse), ENGINE_ERROR); }
void basMouseShow() { pushNumber(mouseshow()); }
void basMouseHide() { pushNumber(mousehide()); }
void basMouseZone() { pushNumber(callWithInts(mousezone)); }
