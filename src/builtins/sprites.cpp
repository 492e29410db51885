// Sprite and bob builtins. Placement, collision, z-order and the last
// number raise the engine error on -1; the other queries give -1 as it is.
#include "builtins/args.h"
#include "builtins/builtins.h"
#include "engine/bob.h"
#include "engine/sprite.h"

// Serves sprites and bobs with two nearly parallel sets of builtins, each forwarding to its own
// engine function. The result leaves through pushChecked, which hands it to pushStatus with the
// engine error, or through pushPlain, which leaves it unaltered. The hit and z builtins share
// withOptional, which completes the arguments and ends in pushChecked.
static void pushChecked(int status) { pushStatus(status, ENGINE_ERROR); }
static void pushPlain(int value) { pushNumber(value); }

// The collision target and the z slot are optional: -1 when left out.
template <int (*F)(int, int)>
static void withOptional() {
    // With one argument, 3, this calls F(3, -1); with 3 and 5 it pops 5, then 3, and calls F(3,
    // 5).
    int second = popIntOr(1, -1);
    int n = popInt();
    // F is a template argument, so each engine function gets its own instance, and one that does
    // not take two ints and return an int will not compile.
    pushChecked(F(n, second));
}

void basSpriteClip() { pushPlain(callWithInts(spriteclip)); }
void basSprite() { pushChecked(callWithInts(sprite)); }
void basDeleteSprite() { pushPlain(callWithInts(deletesprite)); }
void basXSprite() { pushPlain(callWithInts(xsprite)); }
void basYSprite() { pushPlain(callWithInts(ysprite)); }
void basSpriteWidth() { pushPlain(callWithInts(spritewidth)); }
void basSpriteHeight() { pushPlain(callWithInts(spriteheight)); }
void basFrSprite() { pushPlain(callWithInts(frsprite)); }
void basLiveSprite() { pushPlain(callWithInts(livesprite)); }
void basSpriteHit() { withOptional<spritehit>(); }
void basSpriteZ() { withOptional<spritez>(); }
void basLastSprite() { pushChecked(lastsprite()); }
void basAutoUpdateSprite() { pushPlain(callWithInts(autoupdatesprite)); }
void basUpdateSprite() { pushPlain(updatesprite()); }

// Setting a bob up pushes the engine's value unchecked, while basBob below reports a failure.
void basSetBob() { pushPlain(callWithInts(setbob)); }
void basBob() { pushChecked(callWithInts(bob)); }
void basDeleteBob() { pushPlain(callWithInts(deletebob)); }
void basXBob() { pushPlain(callWithInts(xbob)); }
void basYBob() { pushPlain(callWithInts(ybob)); }
void basBobWidth() { pushPlain(callWithInts(bobwidth)); }
void basBobHeight() { pushPlain(callWithInts(bobheight)); }
void basFrBob() { pushPlain(callWithInts(frbob)); }
void basLiveBob() { pushPlain(callWithInts(livebob)); }
void basBobHit() { withOptional<bobhit>(); }
void basBobZ() { withOptional<bobz>(); }
void basLastBob() { pushChecked(lastbob()); }
void basAutoUpdateBob() { pushPlain(callWithInts(autoupdatebob)); }
void basUpdateBob() { pushPlain(updatebob()); }
