// Memory banks on the real library and the dummy video driver: the reason
// recorded for each failure, bounds and byte order, base banks over images,
// colour-keyed copies, screens and sounds, and what happens to such a bank
// when the object under it is freed or replaced: it follows its slot while
// the slot holds an object of the same shape, and is dropped otherwise.
#include <SDL_mixer.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "builtins/builtins.h"
#include "builtins/registry.h"
#include "engine/blit.h"
#include "engine/image.h"
#include "engine/sound.h"
#include "runtime/value.h"
#include "services/membank.h"
#include "temp_dir_fixture.h"
#include "test_image_fixture.h"

namespace enginetest {
namespace {

// A sample of n bytes 0, 1, 2, ... made in memory, as the mixer holds one.
Mix_Chunk* chunkOf(Uint32 n) {
    auto* c = static_cast<Mix_Chunk*>(malloc(sizeof(Mix_Chunk)));
    // Marks the sample bytes as owned by the chunk, so the mixer frees them together with it. Both
    // blocks come from malloc to match.
    c->allocated = 1;
    c->alen = n;
    // malloc(0) may return null, so an empty sample still gets one byte.
    c->abuf = static_cast<Uint8*>(malloc(n ? n : 1));
    // The cast wraps at 256, so byte 399 holds 143.
    for (Uint32 i = 0; i < n; i++) c->abuf[i] = (Uint8)i;
    c->volume = 128;
    return c;
}

// Banks, images, sounds and the error state are globals that outlive a test, so they are cleared
// both before and after each one.
class Banks : public Engine {
protected:
    TempDir dir{"korvo-banks"};

    void SetUp() override {
        Engine::SetUp();
        nodebug = 1;
        resetimages();
        init_membank();
    }
    void TearDown() override {
        // The banks go before the images and sounds, so none is left lying over an object while it
        // is freed.
        init_membank();
        resetimages();
        for (int n = 0; n < NUM_SOUNDS; n++)
            if (SDLsound[n]) deletesound(n);
        error_type = 0;
    }
    std::string path(const std::string& name) const { return dir.file(name); }

    // The reason a call recorded, "" when it succeeded.
    static std::string reasonOf(const std::function<int()>& f) {
        // Clears the type and the text, so that a reason left by an earlier call cannot be taken
        // for this one's. Use it for calls where -1 means failure: a leek that reads a stored -1
        // would trip the check below.
        error_type = 0;
        error_description[0] = 0;
        int r = f();
        std::string why = error_type ? error_description : "";
        if (r == -1) EXPECT_NE(why, "") << "a failure records its reason";
        error_type = 0;
        return why;
    }

    // A picture of the display's format in image slot n, each pixel a
    // different colour, both versions filled as a load does.
    static void picture(int n, int w, int h) {
        // Red, green and blue masks without alpha. The pixel at (4, 3) becomes rgb(4, 3, 7), so a
        // test can tell from a colour which pixel it sees.
        SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 32, 0xFF0000, 0xFF00, 0xFF, 0);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) static_cast<Uint32*>(s->pixels)[y * s->pitch / 4 + x] = rgb(x, y, 7);
        // The slots are overwritten without freeing what they held, so they must be empty when
        // this is called. SDL_DisplayFormat returns a new surface each time, and the two versions
        // are separate copies.
        SDLimage[n] = SDL_DisplayFormat(s);
        SDLimageCC[n] = SDL_DisplayFormat(s);
        SDL_FreeSurface(s);
    }

    // A bank no longer in use reads as empty everywhere and writes nothing.
    static void expectDropped(int b) {
        // The number itself is still in range, so the reasons expected here are those of an empty
        // or unused bank, not the one for a number outside the table.
        EXPECT_EQ(sizebank(b), 0);
        EXPECT_EQ(reasonOf([&] { return poke(b, 0, 1); }), "membank Error:poke address out of bank ");
        EXPECT_EQ(peek(b, 0), -1);
        EXPECT_EQ(memcopy(b, 0, b, 0, 1), -1);
        EXPECT_EQ(reasonOf([&] { return setbank(b); }), "membank Error:bank not used or not allocated ");
        EXPECT_EQ(reasonOf([&] { return copybank(b, 200); }), "membank Error:source bank not found ");
    }
};

TEST_F(Banks, EachFailureRecordsItsReason) {
    // Ten bytes, addresses 0 to 9. A two-byte access at 9 and a four-byte access at 7 each reach
    // address 10, one too far.
    ASSERT_EQ(reservebank(3, 10), 0);
    // The calls are stored as functions so that they run inside reasonOf, after the error state is
    // cleared. The reasons are compared whole, including double blanks and the blank at the end.
    struct Case {
        const char* what;
        std::function<int()> call;
        const char* reason;
    } cases[] = {
        {"negative size", [] { return reservebank(4, -1); }, "membank Error:memory bank not allocated. Fill all memory?  "},
        {"empty image", [] { return baseimage(4, 9); }, "membank Error:image not found "},
        {"image outside", [] { return baseimage(4, 65536); }, "membank Error:image not found "},
        {"empty keyed copy", [] { return baseimageCC(4, 9); }, "membank Error:image not found "},
        {"closed screen", [] { return basescreen(4, 5); }, "membank Error:screen not opened "},
        {"screen outside", [] { return basescreen(4, 9); }, "membank Error:screen not opened "},
        {"empty sound", [] { return basesound(4, 7); }, "membank Error:sound not found "},
        {"sound outside", [] { return basesound(4, -2); }, "membank Error:sound not found "},
        {"unused source", [] { return copybank(8, 3); }, "membank Error:source bank not found "},
        {"missing file", [] { return loadbank("nothere.bin", 3); }, "membank Error:cold not open the file for loading "},
        {"unwritable file", [] { return savebank("no/dir.bin", 3); }, "membank Error:cold not open the file for saving "},
        {"unused bank", [] { return setbank(8); }, "membank Error:bank not used or not allocated "},
        {"poke below", [] { return poke(3, -1, 0); }, "membank Error:poke must be used  with positive address "},
        {"poke beyond", [] { return poke(3, 10, 0); }, "membank Error:poke address out of bank "},
        {"doke below", [] { return doke(3, -1, 0); }, "membank Error:doke must be used  with positive address "},
        {"doke beyond", [] { return doke(3, 9, 0); }, "membank Error:doke address out of bank "},
        {"loke below", [] { return loke(3, -1, 0); }, "membank Error:loke must be used  with positive address "},
        {"loke beyond", [] { return loke(3, 7, 0); }, "membank Error:loke address out of bank "},
        {"peek below", [] { return peek(3, -1); }, "membank Error:peek must be used with positive address "},
        {"peek beyond", [] { return peek(3, 10); }, "membank Error:peek address out of bank "},
        {"deek below", [] { return deek(3, -1); }, "membank Error:deek must be used with positive address "},
        {"deek beyond", [] { return deek(3, 9); }, "membank Error:deek address out of bank "},
        {"leek below", [] { return leek(3, -1); }, "membank Error:leek must be used with positive address "},
        {"leek beyond", [] { return leek(3, 7); }, "membank Error:leek address out of bank "},
        {"copy source", [] { return memcopy(3, 0, 3, 0, 11); }, "membank Error:copy source read out of bank "},
        {"copy negative size", [] { return memcopy(3, 0, 3, 0, -1); }, "membank Error:copy source read out of bank "},
        {"copy dest", [] { return memcopy(3, 0, 3, 1, 10); }, "membank Error:copy dest write out of bank "},
        {"copy dest negative", [] { return memcopy(3, 0, 3, -1, 1); }, "membank Error:copy dest write out of bank "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(reasonOf(c.call), c.reason);
    }
    // Numbers outside the table touch nothing and say so.
    ASSERT_EQ(setbank(3), 0);
    // -1 is not in this list because setbank(-1) changes nothing and returns the current bank's
    // number, as used below.
    for (int bank : {255, -2, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(bank);
        EXPECT_EQ(reasonOf([&] { return poke(bank, 0, 1); }), "membank Error:bank number out of range ");
        EXPECT_EQ(reasonOf([&] { return reservebank(bank, 1); }), "membank Error:bank number out of range ");
        EXPECT_EQ(reasonOf([&] { return setbank(bank); }), "membank Error:bank number out of range ");
    }
    EXPECT_EQ(setbank(-1), 3) << "a rejected bank does not become current";
}

TEST_F(Banks, EachWidthFitsUpToTheLastByte) {
    // The written values are not zero and, read back at their width, are not -1, so they differ
    // both from an untouched byte and from a failure.
    struct Case {
        int width;
        std::function<int(int)> write, read;
    } cases[] = {
        {1, [](int a) { return poke(1, a, 0xAB); }, [](int a) { return peek(1, a); }},
        {2, [](int a) { return doke(1, a, 0xABCD); }, [](int a) { return deek(1, a); }},
        {4, [](int a) { return loke(1, a, 0x1BCDEF01); }, [](int a) { return leek(1, a); }},
    };
    // Size 1 is smaller than two of the widths, 4 equals the widest, and 65537 needs addresses
    // beyond 16 bits.
    for (int size : {1, 4, 10, 65537}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "size " << size << " width " << c.width);
            ASSERT_EQ(reservebank(1, size), 0);
            // The last address where the whole value fits: 10 bytes and width 4 give 6, and 7 must
            // fail. For size 1 and width 4 it is -3, so only the failing side is tested.
            int last = size - c.width;
            if (last >= 0) {
                EXPECT_EQ(c.write(last), 0);
                EXPECT_NE(c.read(last), 0);
            }
            EXPECT_EQ(c.write(last + 1), -1);
            EXPECT_EQ(c.read(last + 1), -1);
            // Adding a width to INT_MAX overflows an int, so the bound must be tested without
            // forming that sum.
            EXPECT_EQ(c.write(INT_MAX), -1);
            EXPECT_EQ(c.write(INT_MIN), -1);
            error_type = 0;
        }
    }
}

TEST_F(Banks, ValuesAreStoredLowByteFirst) {
    ASSERT_EQ(reservebank(2, 8), 0);
    EXPECT_EQ(doke(2, 0, 0x1234), 0);
    EXPECT_EQ(peek(2, 0), 0x34);
    EXPECT_EQ(peek(2, 1), 0x12);
    EXPECT_EQ(loke(2, 4, (int)0x89ABCDEF), 0);
    // 0x89ABCDEF from its lowest byte up, for addresses 4 to 7.
    const unsigned char want[] = {0xEF, 0xCD, 0xAB, 0x89};
    for (int i = 0; i < 4; i++) EXPECT_EQ(peek(2, 4 + i), want[i]);
    EXPECT_EQ(membank[2][4], 0xEF);
    // Bytes 6 and 7 hold AB and 89. The result is the positive 35243 and not a sign-extended
    // negative number.
    EXPECT_EQ(deek(2, 6), 0x89AB) << "unsigned";
    EXPECT_EQ(leek(2, 4), (int)0x89ABCDEF) << "signed";
    // Only the low 16 bits are stored, FF FF, which read back as 65535.
    EXPECT_EQ(doke(2, 0, -1), 0);
    EXPECT_EQ(deek(2, 0), 65535);
}

TEST_F(Banks, StoredMinusOneIsAValueNotAFailure) {
    ASSERT_EQ(reservebank(2, 4), 0);
    ASSERT_EQ(loke(2, 0, -1), 0);
    int32_t v = 0;
    // The value comes back through the pointer and the return value is just the status, so a
    // stored -1 and a failed read can be told apart, which leek alone cannot do.
    EXPECT_EQ(leekValue(2, 0, &v), 0);
    EXPECT_EQ(v, -1);
    // Four bytes from address 1 would need address 4, one past the end.
    EXPECT_EQ(leekValue(2, 1, &v), -1);
    // Through the builtin: the value, and no report.
    error_type = 0;
    int before = tos;
    // The bank number is pushed first, then the address.
    pushNumber(2);
    pushNumber(0);
    argCount = 2;
    std::string err = stderrOf(basLeek);
    ASSERT_EQ(tos, before + 1);
    EXPECT_EQ(popNumber(), -1);
    EXPECT_EQ(err.find("membank Error"), std::string::npos) << err;
    EXPECT_EQ(error_type, 0);
}

TEST_F(Banks, FailedOperationsKeepTheBank) {
    ASSERT_EQ(reservebank(4, 3), 0);
    // A mark in the last byte. Each failing call below must find its fault before it lets go of
    // the old contents, or this byte and the size would be lost.
    poke(4, 2, 9);
    error_type = 0;
    EXPECT_EQ(reservebank(4, -5), -1);
    EXPECT_EQ(loadbank("nothere.bin", 4), -1);
    EXPECT_EQ(baseimage(4, 9), -1);
    EXPECT_EQ(copybank(9, 4), -1);
    error_type = 0;
    EXPECT_EQ(sizebank(4), 3);
    EXPECT_EQ(peek(4, 2), 9);
}

TEST_F(Banks, CopyOntoItselfKeepsItsBytes) {
    ASSERT_EQ(reservebank(6, 5), 0);
    for (int i = 0; i < 5; i++) poke(6, i, 10 + i);
    // Source and target are the same memory, so releasing the target before reading the source
    // would lose the bytes.
    EXPECT_EQ(copybank(6, 6), 0);
    EXPECT_EQ(sizebank(6), 5);
    for (int i = 0; i < 5; i++) EXPECT_EQ(peek(6, i), 10 + i);
}

// Every way an engine object can go or be replaced, for each kind of base
// bank: replaced by one of the same shape, the bank follows the slot;
// otherwise it is dropped. Either way it never reaches the old object.
TEST_F(Banks, ABankFollowsItsSlotOrIsDropped) {
    // Opens screen 2 at 40 by 30 and lays bank 1 over it. A failed open returns -1, which the
    // ASSERT on lay() then stops at.
    auto sameScreen = [] { return screenopen(2, 40, 30, 0, 0, 40, 30, 0) == 0 ? basescreen(1, 2) : -1; };
    // lay builds the object and puts bank 1 over it, change replaces or frees the object, and
    // follows tells which outcome is due. An 8 by 6 image replaced by another 8 by 6 one keeps the
    // bank, a 9 by 6 one drops it; for sounds the length decides, 400 bytes against 404.
    struct Case {
        const char* what;
        std::function<int()> lay;
        std::function<void()> change;
        bool follows;
    } cases[] = {
        {"image deleted", [] { picture(5, 8, 6); return baseimage(1, 5); }, [] { deleteimage(5); }, false},
        {"image zoomed", [] { picture(5, 8, 6); return baseimage(1, 5); }, [] { zoomimage(5, 2, 2); }, false},
        {"image copied over, same size", [] { picture(5, 8, 6); picture(6, 8, 6); return baseimage(1, 5); },
         [] { copyimage(6, 5); }, true},
        {"image copied over, other size", [] { picture(5, 8, 6); picture(6, 9, 6); return baseimage(1, 5); },
         [] { copyimage(6, 5); }, false},
        {"image mirrored", [] { picture(5, 8, 6); return baseimage(1, 5); }, [] { mirrorimage(5, 1, 0); }, true},
        {"image grabbed over", [] { picture(5, 8, 6); return baseimage(1, 5); }, [] { grab(5, 0, 0, 8, 6); }, true},
        {"keyed copy deleted", [] { picture(5, 8, 6); return baseimageCC(1, 5); }, [] { deleteimage(5); }, false},
        {"keyed copy made again", [] { picture(5, 8, 6); return baseimageCC(1, 5); }, [] { baseimageCC(2, 5); },
         true},
        {"screen closed", sameScreen, [] { screenclose(2); }, false},
        {"screen opened again alike", sameScreen, [] { screenopen(2, 40, 30, 0, 0, 40, 30, 0); }, true},
        {"screen opened again larger", sameScreen, [] { screenopen(2, 41, 30, 0, 0, 41, 30, 0); }, false},
        {"display changed", [] { return basescreen(1, 0); }, [] { setdisplay(160, 120, 32, 1); }, false},
        {"sound deleted", [] { SDLsound[3] = chunkOf(400); return basesound(1, 3); }, [] { deletesound(3); }, false},
        {"sound copied over, same length",
         [] { SDLsound[3] = chunkOf(400); SDLsound[4] = chunkOf(400); return basesound(1, 3); },
         [] { copysound(4, 3); }, true},
        {"sound copied over, other length",
         [] { SDLsound[3] = chunkOf(400); SDLsound[4] = chunkOf(404); return basesound(1, 3); },
         [] { copysound(4, 3); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.lay(), 0);
        // Taken before the change, to compare with the size afterwards when the bank follows.
        int size = sizebank(1);
        EXPECT_GT(size, 0);
        EXPECT_EQ(setbank(-1), 1) << "a base bank becomes current";
        // Shows that the bank can be written before the change, so a later failure is due to the
        // change.
        EXPECT_EQ(poke(1, 0, 1), 0);
        c.change();
        error_type = 0;
        if (c.follows) {
            EXPECT_EQ(sizebank(1), size);
            // What the bank writes is in the object the slot holds now.
            ASSERT_EQ(loke(1, 0, 0x01020304), 0);
            ASSERT_EQ(loke(1, size - 4, 0x05060708), 0);
            EXPECT_EQ(leek(1, 0), 0x01020304);
            EXPECT_EQ(savebank(path("b.bin").c_str(), 1), 1);
            std::vector<unsigned char> saved = bytesOf(path("b.bin"));
            ASSERT_EQ(saved.size(), (size_t)size);
            // The low byte of the first value is the first byte in the file, and the high byte of
            // the last value, 5, is the last one. Together they show that the whole object is
            // reached.
            EXPECT_EQ(saved[0], 4);
            EXPECT_EQ(saved[size - 1], 5);
        } else {
            expectDropped(1);
            // 0 and not -1: the file is opened but no bytes are written, so it is left empty.
            EXPECT_EQ(savebank(path("b.bin").c_str(), 1), 0);
            EXPECT_EQ(bytesOf(path("b.bin")).size(), 0u);
        }
        // Puts the globals back for the next row. The image slots in particular must be empty,
        // because picture() overwrites them.
        init_membank();
        resetimages();
        for (int n = 0; n < NUM_SOUNDS; n++)
            if (SDLsound[n]) deletesound(n);
        // The row that changes the display leaves it 160 wide, so the usual 320 by 240 one is
        // opened again.
        if (SDLdisplay->w != 320) open(320, 240, 32);
        if (SDLscreen[2]) screenclose(2);
        error_type = 0;
    }
}

TEST_F(Banks, FreeingABaseBankLeavesItsObjectAlone) {
    picture(5, 8, 6);
    ASSERT_EQ(baseimage(1, 5), 0);
    EXPECT_EQ(freebase(1), 0);
    EXPECT_EQ(sizebank(1), 0);
    ASSERT_EQ(baseimage(1, 5), 0);
    // freebank is meant for any bank. Over an image it must only detach, because the pixels belong
    // to the surface.
    EXPECT_EQ(freebank(1), 0);
    EXPECT_EQ(imagewidth(5), 8);
    // The bottom right pixel of the 8 by 6 picture still has its colour, so the surface was
    // neither freed nor cleared.
    EXPECT_EQ(colourOf(SDLimage[5], 7, 5), rgb(7, 5, 7));
    ASSERT_EQ(baseimage(1, 5), 0);
    EXPECT_EQ(reservebank(1, 3), 0) << "a base bank reserved anew lets go without releasing";
    EXPECT_EQ(colourOf(SDLimage[5], 7, 5), rgb(7, 5, 7));
    SDLsound[3] = chunkOf(40);
    ASSERT_EQ(basesound(2, 3), 0);
    // A failed load must leave bank 2 on the sound, so that the copy after it still has a base
    // bank to replace.
    ASSERT_EQ(loadbank("nothere.bin", 2), -1);
    // Bank 2 becomes a bank with bytes of its own, and the copy must not be written into the sound
    // it lay over before.
    EXPECT_EQ(copybank(1, 2), 0);
    EXPECT_EQ(SDLsound[3]->abuf[39], 39);
    error_type = 0;
}

TEST_F(Banks, BaseBanksReachThePixelsAndSamples) {
    // A screen: pixel (x, y) of a 32-bit screen is the 4 bytes at (y * w + x) * 4.
    ASSERT_EQ(screenopen(2, 40, 30, 0, 0, 40, 30, 0), 0);
    ASSERT_EQ(basescreen(1, 2), 0);
    EXPECT_EQ(sizebank(1), 40 * 30 * 4);
    // Address (7 * 40 + 5) * 4 is 1140, the pixel at x 5, y 7.
    EXPECT_EQ(loke(1, (7 * 40 + 5) * 4, rgb(1, 2, 3)), 0);
    EXPECT_EQ(point(5, 7), rgb(1, 2, 3));
    ink(rgb(200, 100, 50));
    dot(39, 29);
    // The last four bytes are the pixel at (39, 29). The mask removes the top byte, which carries
    // no colour.
    EXPECT_EQ(leek(1, sizebank(1) - 4) & 0xFFFFFF, rgb(200, 100, 50));
    // A sound: its sample bytes.
    SDLsound[3] = chunkOf(400);
    ASSERT_EQ(basesound(2, 3), 0);
    EXPECT_EQ(sizebank(2), 400);
    EXPECT_EQ(peek(2, 399), 399 % 256);
    EXPECT_EQ(poke(2, 10, 99), 0);
    EXPECT_EQ(SDLsound[3]->abuf[10], 99);
    // Copies between base banks and owned ones.
    EXPECT_EQ(memcopy(2, 0, 1, 0, 4), 0);
    EXPECT_EQ(leek(1, 0), 0x03020100);
    EXPECT_EQ(copybank(1, 3), 0);
    EXPECT_EQ(sizebank(3), 40 * 30 * 4);
    EXPECT_EQ(leek(3, (7 * 40 + 5) * 4) & 0xFFFFFF, rgb(1, 2, 3));
    EXPECT_EQ(poke(3, 0, 7), 0);
    // Byte 0 of the screen is still the 0 that came from the sound, although the copy now has 7
    // there.
    EXPECT_EQ(peek(1, 0), 0) << "the copy owns its bytes";
}

TEST_F(Banks, PaddedRowsAreSeenPacked) {
    // An 8-bit picture 3 pixels wide keeps rows of 4 bytes.
    SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, 3, 3, 8, 0, 0, 0, 0);
    ASSERT_EQ(s->pitch, 4);
    // Fills pixels and padding with a mark, so any write that strays into the padding can be seen.
    memset(s->pixels, 0xEE, (size_t)s->pitch * s->h);
    // The slot now owns the surface, and resetimages in TearDown frees it; the test must not.
    SDLimage[5] = s;
    SDLimageCC[5] = SDL_CreateRGBSurface(SDL_SWSURFACE, 3, 3, 8, 0, 0, 0, 0);
    ASSERT_EQ(baseimage(1, 5), 0);
    // Three rows of three pixels. The padding is not counted, otherwise it would be 12.
    EXPECT_EQ(sizebank(1), 9);
    for (int a = 0; a < 9; a++) ASSERT_EQ(poke(1, a, a + 1), 0);
    auto* px = static_cast<Uint8*>(s->pixels);
    for (int y = 0; y < 3; y++) {
        // Bank address y * 3 + x is surface byte y * 4 + x: address 3 is the first pixel of the
        // second row, at byte 4.
        for (int x = 0; x < 3; x++) EXPECT_EQ(px[y * 4 + x], y * 3 + x + 1);
        EXPECT_EQ(px[y * 4 + 3], 0xEE) << "padding untouched";
    }
    EXPECT_EQ(poke(1, 9, 0), -1);
    // Address 2 is the last pixel of the first row and holds 3, address 3 holds 4, and together
    // they make 1027.
    EXPECT_EQ(deek(1, 2), 3 | 4 << 8) << "a value across a row end";
    // Addresses 5 to 8 lie at surface bytes 6, 8, 9 and 10, so the value is split around the
    // padding at byte 7.
    EXPECT_EQ(loke(1, 5, 0x0A0B0C0D), 0);
    EXPECT_EQ(px[4 + 2], 0x0D);
    EXPECT_EQ(px[8 + 0], 0x0C);
    EXPECT_EQ(px[8 + 2], 0x0A);
    EXPECT_EQ(px[7], 0xEE);
    // Overlapping copy inside the picture, as a move.
    for (int a = 0; a < 9; a++) poke(1, a, a + 1);
    // Moves addresses 0 to 6 onto 2 to 8. A plain forward copy would read bytes it had already
    // overwritten and give 1, 2, 1, 2, 1, 2 and so on.
    EXPECT_EQ(memcopy(1, 0, 1, 2, 7), 0);
    const int moved[] = {1, 2, 1, 2, 3, 4, 5, 6, 7};
    for (int a = 0; a < 9; a++) EXPECT_EQ(peek(1, a), moved[a]);
    for (int y = 0; y < 3; y++) EXPECT_EQ(px[y * 4 + 3], 0xEE);
    // Files hold the packed bytes.
    EXPECT_EQ(savebank(path("p.bin").c_str(), 1), 1);
    std::vector<unsigned char> want(moved, moved + 9);
    EXPECT_EQ(bytesOf(path("p.bin")), want);
    EXPECT_EQ(copybank(1, 2), 0);
    EXPECT_EQ(sizebank(2), 9);
    EXPECT_EQ(peek(2, 8), 7);
}

TEST_F(Banks, RunLengthEncodedPicturesAreWrittenUnderALock) {
    picture(5, 8, 6);
    SDL_Surface* s = SDLimage[5];
    // The key is the colour of the pixel at (0, 0) alone, so the pixel written below is not
    // transparent and shows up in the blit.
    SDL_SetColorKey(s, SDL_SRCCOLORKEY | SDL_RLEACCEL, rgb(0, 0, 7));
    SDL_Surface* probe = SDL_CreateRGBSurface(SDL_SWSURFACE, 8, 6, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    SDL_BlitSurface(s, nullptr, probe, nullptr);  // encodes it
    // An encoded surface has no directly usable pixels until it is locked, so bank reads and
    // writes on it need the lock.
    ASSERT_TRUE(SDL_MUSTLOCK(s));
    ASSERT_EQ(baseimage(1, 5), 0);
    // The pixel at (3, 2), at address 76.
    EXPECT_EQ(loke(1, (2 * 8 + 3) * 4, rgb(250, 1, 2)), 0);
    EXPECT_EQ(leek(1, (2 * 8 + 3) * 4) & 0xFFFFFF, rgb(250, 1, 2));
    // The next blit draws from the encoding made again at unlock.
    SDL_BlitSurface(s, nullptr, probe, nullptr);
    // The probe held the old colour from the first blit, so the new one proves that the write
    // reached what SDL draws from.
    EXPECT_EQ(static_cast<Uint32*>(probe->pixels)[2 * probe->pitch / 4 + 3] & 0xFFFFFF, (Uint32)rgb(250, 1, 2));
    SDL_FreeSurface(probe);
}

TEST_F(Banks, KeyedCopyIsMadeAgainForItsBank) {
    picture(5, 8, 6);
    SDL_Surface* old = SDLimageCC[5];
    ASSERT_EQ(baseimageCC(1, 5), 0);
    // Read from the slot again, because baseimageCC replaces the surface. The pointer in old is
    // only compared and must not be followed.
    SDL_Surface* fresh = SDLimageCC[5];
    EXPECT_NE(fresh, old);
    EXPECT_EQ(fresh->w, 8);
    EXPECT_EQ(fresh->h, 6);
    EXPECT_TRUE(fresh->flags & SDL_SRCCOLORKEY);
    EXPECT_FALSE(SDL_MUSTLOCK(fresh)) << "written directly, not through an encoding";
    // The size follows the pixel width of the new surface, not an assumed four bytes.
    EXPECT_EQ(sizebank(1), 8 * 6 * fresh->format->BytesPerPixel);
    EXPECT_EQ(colourOf(fresh, 4, 3), rgb(4, 3, 7)) << "the picture drawn onto it";
    ASSERT_EQ(loke(1, (3 * 8 + 4) * 4, rgb(9, 9, 9)), 0);
    EXPECT_EQ(colourOf(fresh, 4, 3), rgb(9, 9, 9));
    EXPECT_EQ(colourOf(SDLimage[5], 4, 3), rgb(4, 3, 7)) << "the plain picture is another";
}

TEST_F(Banks, FilesThatAreNotPlainFiles) {
    ASSERT_EQ(reservebank(1, 300000), 0);
    // A pipe nobody writes neither hangs a load nor counts as a file.
    std::string fifo = path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a pipe for reading normally waits for a writer, so a load that did so would hang the
    // test here.
    EXPECT_EQ(loadbank(fifo.c_str(), 2), -1);
    EXPECT_EQ(savebank(fifo.c_str(), 1), -1) << "no reader: not opened";
    // A device that takes nothing: a short write, not a success.
    EXPECT_EQ(savebank("/dev/full", 1), 0);
    EXPECT_EQ(loadbank(dir.str().c_str(), 2), -1);
    EXPECT_EQ(savebank(dir.str().c_str(), 1), -1);
    error_type = 0;
    // Neither failed load brought bank 2 into use.
    EXPECT_EQ(sizebank(2), 0);
}

TEST_F(Banks, LargeBankRoundTripsThroughAFile) {
    ASSERT_EQ(reservebank(1, 100000), 0);
    // a * 7 alone repeats every 256 bytes. The a / 256 term shifts each such block, so a block
    // that was lost, repeated or swapped would change the result.
    for (int a = 0; a < 100000; a++) membank[1][a] = (uint8_t)(a * 7 + a / 256);
    EXPECT_EQ(savebank(path("big.bin").c_str(), 1), 1);
    struct stat st;
    ASSERT_EQ(stat(path("big.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 100000);
    // Reserving made bank 1 current, and saving it did not alter that.
    EXPECT_EQ(setbank(-1), 1);
    EXPECT_EQ(loadbank(path("big.bin").c_str(), 9), 1);
    EXPECT_EQ(setbank(-1), 1) << "loading does not change the current bank";
    ASSERT_EQ(sizebank(9), 100000);
    EXPECT_EQ(memcmp(membank[1], membank[9], 100000), 0);
    // A file shorter than a piece, and an empty one.
    std::ofstream(path("small.bin"), std::ios::binary) << "abc";
    // The old 100000 bytes are replaced, and the bank shrinks to the three in the file.
    EXPECT_EQ(loadbank(path("small.bin").c_str(), 9), 1);
    EXPECT_EQ(sizebank(9), 3);
    EXPECT_EQ(peek(9, 2), 'c');
    std::ofstream(path("none.bin"), std::ios::binary).flush();
    // The result 0 means that no bytes were read, yet the bank exists with size 0. Unlike a
    // dropped bank, it can be made current.
    EXPECT_EQ(loadbank(path("none.bin").c_str(), 9), 0);
    EXPECT_EQ(sizebank(9), 0);
    EXPECT_EQ(setbank(9), 0) << "an empty bank is in use";
}

}  // namespace
}  // namespace enginetest
