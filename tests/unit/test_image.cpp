// Image slots on the real library and the dummy video driver: loading every
// format from files, zip members and memory, keys, hot spots, queries,
// copies, transforms, BMP saving, and files that are not pictures.
#include <cmath>
#include <limits>

#include "runtime/fileexists.h"
#include "test_image_fixture.h"

namespace enginetest {
namespace {

using Images = Pictures;

// Stripes: column x is red, green or blue by x mod 3; row 0 is white.
int stripes(int x, int y) { return y == 0 ? WHITE : x % 3 == 0 ? RED : x % 3 == 1 ? GREEN : BLUE; }

// Nothing is deleted between rounds, so each file lands in a slot of its own. The picture has red
// at x 0 to 15 and blue from x 16 in rows 0 to 9, and green below. The probes sit well inside
// those areas, where a lossy format strays least.
TEST_F(Images, EveryFormatLoadsWithItsSizeAndPixels) {
    struct Case {
        const char* name;
        bool exact;  // JPEG is lossy: only near colours
    } cases[] = {{"p.png", true}, {"p.bmp", true}, {"p.gif", true}, {"p.jpg", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Wide uniform bands, so even JPEG keeps recognisable colours.
        std::string f = picture(c.name, 33, 21, [](int x, int y) { return y < 10 ? (x < 16 ? RED : BLUE) : GREEN; });
        // A slot of -1 asks for a free one. Slot 0 is not handed out that way, so a good answer is
        // at least 1 and -1 means failure.
        int n = loadimage(f.c_str(), -1);
        ASSERT_GE(n, 1);
        EXPECT_EQ(imageexists(n), 1);
        EXPECT_EQ(imagewidth(n), 33);
        EXPECT_EQ(imageheight(n), 21);
        // A slot holds two surfaces, the plain one in SDLimage and the colour-keyed one in
        // SDLimageCC. Both must have the size of the file.
        EXPECT_EQ(SDLimageCC[n]->w, 33);
        EXPECT_EQ(SDL_hsx[n], 0);
        struct Probe {
            int x, y, c;
        } probes[] = {{3, 3, RED}, {30, 3, BLUE}, {16, 18, GREEN}};
        for (const Probe& p : probes) {
            int got = colourOf(SDLimage[n], p.x, p.y);
            if (c.exact) {
                EXPECT_EQ(got, p.c);
            } else {
                // The shifts pick red, green and blue in turn and compare each by itself. For RED
                // the first shift expects 255, so anything from 215 up passes, and the other two
                // must stay at 40 or below.
                for (int shift : {16, 8, 0}) EXPECT_NEAR((got >> shift) & 255, (p.c >> shift) & 255, 40);
            }
        }
    }
}

TEST_F(Images, LowestFreeSlotIsHandedOutAndNoneWhenFull) {
    std::string f = marked("a.png", 4, 4, RED, RED);
    EXPECT_EQ(loadimage(f.c_str(), 0), 0);  // slot 0 may be asked for
    for (int n = 1; n <= 3; n++) EXPECT_EQ(loadimage(f.c_str(), -1), n);
    EXPECT_EQ(loadimage(f.c_str(), -1), 4);
    // Slots 0 to 4 are filled by now. getfreeimage only looks and claims nothing, which is why the
    // same answer can be expected again at the end.
    EXPECT_EQ(getfreeimage(), 5);
    // Every slot taken: the same surfaces stand in, and are put back after.
    for (int n = 1; n < NUM_IMAGES; n++)
        if (!SDLimage[n]) SDLimage[n] = SDLimageCC[n] = SDLimage[0];
    error_type = 0;
    std::string err = stderrOf([&] { EXPECT_EQ(loadimage(f.c_str(), -1), -1); });
    EXPECT_EQ(err, "");  // no message of its own
    // Slots 1 to 4 own real loads, so only those from 5 up are cleared. This must come before
    // TearDown calls resetimages, or that would meet the surfaces of slot 0 again under thousands
    // of other numbers.
    for (int n = 5; n < NUM_IMAGES; n++) SDLimage[n] = SDLimageCC[n] = nullptr;
    EXPECT_EQ(getfreeimage(), 5);
}

TEST_F(Images, SlotNumbersAndMissingFilesAreReported) {
    std::string f = marked("a.png", 4, 4, RED, RED);
    std::string err = stderrOf([&] { EXPECT_EQ(loadimage("nothing-here.png", 5), -1); });
    // The text on stderr names the file, while error_description holds a fixed text without the
    // name. Both are compared whole, so a trailing blank counts.
    EXPECT_EQ(err, "DIZuvoduv error - loadImage: file 'nothing-here.png' not found ");
    EXPECT_STREQ(error_description, "DIZuvoduv error - loadImage: file not found");
    EXPECT_EQ(imageexists(5), 0);
    err = stderrOf([&] { EXPECT_EQ(loadimage(f.c_str(), 65536), -1); });
    EXPECT_EQ(err, "DIZuvoduv error - loadImage: slot 65536 exceed maximum image slots number ");
    EXPECT_STREQ(error_description, "DIZuvoduv error - loadImage: given slot exceed maximum slots number");
    // Of the negative numbers only -1 has a meaning here. The others fail without a message,
    // unlike a slot that is too high.
    for (int n : {-2, INT32_MIN}) {
        err = stderrOf([&] { EXPECT_EQ(loadimage(f.c_str(), n), -1); });
        EXPECT_EQ(err, "");
    }
    // The four calls share one signature, so a table of function pointers can drive them. For
    // imageexists the -1 matters: it tells a number out of range from a valid but empty slot,
    // which gives 0.
    struct Query {
        int (*f)(int);
        int bad;
    } queries[] = {{imageexists, -1}, {imagewidth, -1}, {imageheight, -1}, {deleteimage, -1}};
    for (const Query& q : queries)
        for (int n : {-1, 65536, INT32_MIN, INT32_MAX}) EXPECT_EQ(q.f(n), q.bad);
    // Slot 9 is in range but was never loaded. The width message ends in a blank and the height
    // message does not, and the comparison is exact.
    err = stderrOf([] { EXPECT_EQ(imagewidth(9), -1); });
    EXPECT_EQ(err, "DIZuvoduv error - imageWidth: image slot 9 is empty ");
    err = stderrOf([] { EXPECT_EQ(imageheight(9), -1); });
    EXPECT_EQ(err, "DIZuvoduv error - imageHeight: image slot 9 is empty");
}

TEST_F(Images, FilesThatAreNotPicturesFailAndLeaveTheSlotEmpty) {
    std::string good = picture("good.png", 40, 30, stripes);
    std::vector<unsigned char> png = bytesOf(good);
    // The cases below cut the file at 8 bytes, at 33 bytes and at half its length. This makes sure
    // there is enough to cut, since reading past the end of the vector would be undefined.
    ASSERT_GT(png.size(), 100u);
    // A PNG header claiming 20000 x 20000 pixels, with nothing after it.
    std::vector<unsigned char> huge(png.begin(), png.begin() + 33);
    // The 33 bytes are the 8-byte PNG signature and the 25-byte IHDR chunk. Width starts at offset
    // 16 and height at 20, each four bytes with the highest first, so 00 00 4E 20 is 0x4E20, or
    // 20000.
    for (int i : {16, 20}) huge[i] = 0, huge[i + 1] = 0, huge[i + 2] = 0x4E, huge[i + 3] = 0x20;
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"truncated.png", std::vector<unsigned char>(png.begin(), png.begin() + png.size() / 2)},
        {"header-only.png", std::vector<unsigned char>(png.begin(), png.begin() + 8)},
        {"huge.png", huge},
        {"empty.png", {}},
        {"text.bmp", std::vector<unsigned char>{'h', 'e', 'l', 'l', 'o', '\n'}},
        {"noise.gif", std::vector<unsigned char>(300, 0xA7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is written and loaded under the same bare name, so both calls depend on the
        // current directory being the test's own.
        writeBytes(c.name, c.bytes);
        std::string err = stderrOf([&] { EXPECT_EQ(loadimage(c.name, 7), -1); });
        // These files do exist, so they must get past the search for the file and fail at
        // decoding. The directory below stops earlier and gets the "not found" text instead.
        EXPECT_NE(err.find("Can't load image"), std::string::npos) << err;
        EXPECT_EQ(imageexists(7), 0);
    }
    // A directory is not a file.
    std::string err = stderrOf([&] { EXPECT_EQ(loadimage(dir.str().c_str(), 7), -1); });
    EXPECT_NE(err.find("not found"), std::string::npos);
}

TEST_F(Images, HotSpotsByCodeAndByPixels) {
    std::string f = marked("h.png", 33, 21, RED, RED);
    ASSERT_EQ(loadimage(f.c_str(), 3), 3);
    // On either axis 0 stands for the near edge, 1 for the middle and 2 for the far edge; other
    // numbers are taken as pixels. For 33 x 21, code 1 gives 33 / 2 = 16 and 21 / 2 = 10, and code
    // 2 gives 33 and 21. In {3, 2} the 3 is a pixel and the 2 a code. Pixels are not clamped to
    // the picture, as {-5, 40} shows.
    struct Case {
        int x, y, hx, hy;
    } cases[] = {{1, 1, 16, 10}, {3, 2, 3, 21}, {0, 0, 0, 0}, {2, 1, 33, 10}, {-5, 40, -5, 40}};
    for (const Case& c : cases) {
        EXPECT_EQ(hotspot(3, c.x, c.y), 0);
        EXPECT_EQ(SDL_hsx[3], c.hx);
        EXPECT_EQ(SDL_hsy[3], c.hy);
    }
    ASSERT_EQ(loadimage(f.c_str(), 3), 3);  // reloading resets it
    EXPECT_EQ(SDL_hsx[3], 0);
    std::string err = stderrOf([] { EXPECT_EQ(hotspot(4, 1, 1), -1); });
    EXPECT_EQ(err, "DIZuvoduv error - hotSpot: image slot 4 is empty ");
    EXPECT_STREQ(error_description, "DIZuvoduv error - hotSpot: specified image slot is empty ");
    EXPECT_EQ(hotspot(70000, 1, 1), -1);
}

// Paste slot n's colour-keyed picture over a white screen and read back
// which of its pixels were drawn.
class Keys : public Images {
protected:
    // The picture is pasted at the origin, so its coordinates are also screen coordinates. WHITE
    // coming back means the pixel was skipped as transparent, so the test pictures must not use
    // white themselves.
    int pasted(int n, int x, int y) {
        fill(WHITE);
        EXPECT_EQ(pastebob(0, 0, n), 0);
        return point(x, y);
    }
};

TEST_F(Keys, TheTopLeftPixelIsTheAutomaticKeyInBothAlphaModes) {
    for (int alpha : {1, 0}) {
        SCOPED_TRACE(alpha);
        // Alpha mode and key are both set before the load, because the keyed surface is made while
        // loading.
        setalphachannel(alpha);
        setcolorkey(-1);
        std::string f = picture("k.png", 6, 4, [](int x, int y) { return x < 3 && y < 2 ? MAGENTA : BLUE; });
        ASSERT_EQ(loadimage(f.c_str(), 1), 1);
        EXPECT_EQ(colorkey, 0xFFFFFFFFu);  // left automatic
        EXPECT_EQ(colourOf(SDLimage[1], 0, 0), MAGENTA);  // the plain version keeps it
        // Pixel (1, 1) is not the corner itself but has its colour. The key works by colour, so
        // the whole 3 x 2 magenta block drops out.
        EXPECT_EQ(pasted(1, 1, 1), WHITE);
        EXPECT_EQ(pasted(1, 4, 3), BLUE);
        fill(WHITE);
        // pasteicon draws the plain surface, so the magenta that pastebob left out of the same
        // slot must appear here.
        EXPECT_EQ(pasteicon(0, 0, 1), 0);
        EXPECT_EQ(point(1, 1), MAGENTA);
    }
}

TEST_F(Keys, AChosenKeyAppliesToPicturesLoadedAfterIt) {
    std::string f = picture("k.bmp", 6, 4, [](int x, int) { return x == 0 ? MAGENTA : x < 4 ? GREEN : RED; });
    EXPECT_EQ(setcolorkey(rgb(0, 255, 0)), 0);
    ASSERT_EQ(loadimage(f.c_str(), 2), 2);
    // With green chosen as key, the top-left pixel loses its special role and its magenta is
    // drawn. Columns 1 to 3 are the green ones and vanish.
    EXPECT_EQ(pasted(2, 0, 0), MAGENTA);
    EXPECT_EQ(pasted(2, 2, 1), WHITE);
    EXPECT_EQ(pasted(2, 5, 1), RED);
    // colorkey holds a pixel value in the display's format, not the colour number that was passed
    // in.
    EXPECT_EQ(colorkey, SDL_MapRGB(SDLdisplay->format, 0, 255, 0));
    setcolorkey(-1);
    // The file is loaded again so that the new setting takes effect. Now the corner's magenta is
    // transparent and green is back.
    ASSERT_EQ(loadimage(f.c_str(), 2), 2);
    EXPECT_EQ(pasted(2, 0, 0), WHITE);
    EXPECT_EQ(pasted(2, 2, 1), GREEN);
}

TEST_F(Keys, KeysMatchOnDisplaysOfOtherDepths) {
    std::string f = picture("k.bmp", 6, 4, [](int x, int) { return x == 0 ? MAGENTA : x < 4 ? GREEN : RED; });
    for (int bpp : {16, 8}) {
        // The display is reopened before any load, so the pictures and their keys are made for the
        // new depth.
        open(320, 240, bpp);
        for (int alpha : {1, 0}) {
            SCOPED_TRACE(testing::Message() << bpp << " bits, alpha " << alpha);
            setalphachannel(alpha);
            setcolorkey(rgb(0, 255, 0));
            ASSERT_EQ(loadimage(f.c_str(), 2), 2);
            fill(WHITE);
            // At 16 or 8 bits a colour may not read back as the number that was drawn, so the
            // expected values are measured on the screen itself. The comma expression draws a red
            // dot and then reads it, in that order, and its parentheses keep the commas from
            // splitting the declaration. Both points lie far outside the 6 x 4 picture.
            int white = point(300, 200), red = (ink(RED), dot(300, 201), point(300, 201));
            EXPECT_EQ(pasted(2, 2, 1), white);
            EXPECT_EQ(pasted(2, 5, 1), red);
            setcolorkey(-1);
            ASSERT_EQ(loadimage(f.c_str(), 2), 2);
            EXPECT_EQ(pasted(2, 0, 0), white);
            // Green is only required to be visible. Its exact value depends on the depth.
            EXPECT_NE(pasted(2, 2, 1), white);
        }
    }
}

TEST_F(Keys, APictureWithItsOwnTransparencyKeepsItsOpaquePixels) {
    // Transparent top-left quarter, opaque black and red elsewhere: the
    // black must not turn transparent through the automatic key.
    std::string f = picture(
        "a.png", 8, 8, [](int x, int) { return x < 4 ? BLACK : RED; },
        [](int x, int y) { return x < 4 && y < 4 ? 0 : 255; });
    ASSERT_EQ(loadimage(f.c_str(), 5), 5);
    EXPECT_EQ(pasted(5, 1, 1), WHITE);
    // This pixel has the same colour number as the transparent top-left one, and only its alpha of
    // 255 sets it apart. A key taken from the corner would remove it.
    EXPECT_EQ(pasted(5, 1, 6), BLACK);
    EXPECT_EQ(pasted(5, 6, 6), RED);
}

TEST_F(Images, MirroringSwapsAndTwiceRestores) {
    // Red grows with x up to 240 and green with y up to 200, so every pixel has its own colour and
    // shows where it came from.
    std::string f = picture("m.png", 7, 5, [](int x, int y) { return (x * 40) << 16 | (y * 50) << 8 | 7; });
    ASSERT_EQ(loadimage(f.c_str(), 1), 1);
    ASSERT_EQ(hotspot(1, 2, 1), 0);
    std::vector<unsigned char> before = rgbOf(SDLimage[1]), beforeCC = rgbOf(SDLimageCC[1]);
    // Any value other than 0 turns the axis over, so {5, -3} must act like {1, 1}, and {0, 0} must
    // change nothing.
    struct Case {
        int x, y;
    } cases[] = {{1, 0}, {0, 1}, {1, 1}, {0, 0}, {5, -3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        ASSERT_EQ(mirrorimage(1, c.x, c.y), 0);
        for (int y = 0; y < 5; y++)
            for (int x = 0; x < 7; x++)
                ASSERT_EQ(colourOf(SDLimage[1], x, y), (c.x ? 6 - x : x) * 40 << 16 | (c.y ? 4 - y : y) * 50 << 8 | 7);
        // Turning the same axes again must restore both surfaces exactly. It also gives the next
        // case the original picture to start from.
        ASSERT_EQ(mirrorimage(1, c.x, c.y), 0);
        EXPECT_EQ(rgbOf(SDLimage[1]), before);
        EXPECT_EQ(rgbOf(SDLimageCC[1]), beforeCC);
    }
    // The spot was set with code 2 on x, the full width of 7, and mirroring must not move it.
    EXPECT_EQ(SDL_hsx[1], 7);  // the hot spot stays
    EXPECT_EQ(vbl, 0);
    std::string err = stderrOf([] { EXPECT_EQ(mirrorimage(2, 1, 0), -1); });
    EXPECT_EQ(err, "DIZuvoduv error - mirrorImage: image slot 2 is empty");
    EXPECT_EQ(mirrorimage(-4, 1, 0), -1);
}

TEST_F(Images, MirroringKeepsTheTransparentColour) {
    // Magenta background, a red top-right corner: turned over, red must stay
    // visible and magenta transparent.
    std::string f = picture("m.bmp", 6, 4, [](int x, int y) { return x == 5 && y == 0 ? RED : x == 2 ? BLUE : MAGENTA; });
    ASSERT_EQ(loadimage(f.c_str(), 1), 1);
    ASSERT_EQ(mirrorimage(1, 1, 0), 0);
    fill(WHITE);
    pastebob(0, 0, 1);
    // Red now sits at (0, 0), the place from which the automatic key is taken on loading. Choosing
    // the key afresh after mirroring would hide red and show magenta.
    EXPECT_EQ(point(0, 0), RED);
    EXPECT_EQ(point(5, 0), WHITE);
    // The blue column moves from x = 2 to 5 - 2 = 3.
    EXPECT_EQ(point(3, 2), BLUE);
}

TEST_F(Images, ZoomAndRotationChangeTheSize) {
    std::string f = picture("r.png", 40, 20, stripes);
    ASSERT_EQ(loadimage(f.c_str(), 1), 1);
    ASSERT_EQ(rotateimage(1, 90), 0);
    // A quarter turn swaps 40 x 20 to 20 x 40. The tolerance of 2 allows for rounding in the
    // rotated size.
    EXPECT_NEAR(imagewidth(1), 20, 2);
    EXPECT_NEAR(imageheight(1), 40, 2);
    EXPECT_EQ(SDLimageCC[1]->w, SDLimage[1]->w);
    ASSERT_EQ(loadimage(f.c_str(), 1), 1);
    ASSERT_EQ(zoomimage(1, 2, 3), 0);
    EXPECT_EQ(imagewidth(1), 80);
    EXPECT_EQ(imageheight(1), 60);
    // With factors 2 and 3, pixel (1, 5) comes from column 1 / 2 = 0 and row 5 / 3 = 1, a red
    // stripe just below the white row. Pixel (3, 5) comes from column 1, which is green. Smoothing
    // would mix in the neighbours.
    EXPECT_EQ(colourOf(SDLimage[1], 1, 5), RED);  // no smoothing
    EXPECT_EQ(colourOf(SDLimage[1], 3, 5), GREEN);
    // From here each transform works on the result of the one before: 80 x 60 becomes 40 x 30, and
    // doubling that gives 80 x 60 again.
    ASSERT_EQ(zoomimage(1, 0.5, 0.5), 0);
    EXPECT_EQ(imagewidth(1), 40);
    ASSERT_EQ(rotozoomimage(1, 0, 2), 0);
    EXPECT_NEAR(imagewidth(1), 80, 2);
    EXPECT_NEAR(imageheight(1), 60, 2);
    ASSERT_EQ(rotozoomimage(1, 45, 0.5), 0);
    EXPECT_NEAR(imagewidth(1), 50, 2);  // (80 + 60) / 2 / sqrt 2
    EXPECT_NEAR(imageheight(1), 50, 2);
    EXPECT_EQ(vbl, 0);
}

TEST_F(Images, ImpossibleTransformsFailAndKeepThePicture) {
    std::string f = picture("r.png", 40, 20, stripes);
    ASSERT_EQ(loadimage(f.c_str(), 1), 1);
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    // The factors are zero, huge, negative and huge, infinite or not a number. The last pair is
    // finite and moderate, but would ask for 40000 x 20000 pixels, 800 million in all.
    struct Case {
        double a, b;
    } zooms[] = {{0, 1}, {1, 0}, {1e9, 1}, {1, 1e9}, {-1e9, 2}, {inf, 1}, {nan, 1}, {1000, 1000}};
    for (const Case& c : zooms) {
        SCOPED_TRACE(testing::Message() << c.a << " x " << c.b);
        EXPECT_EQ(zoomimage(1, c.a, c.b), -1);
        // rotozoomimage takes a single factor, so the one that is not 1 is passed: {1, 0} gives 0
        // and {0, 1} gives 0 too. NaN compares unequal to 1 and is therefore passed on.
        EXPECT_EQ(rotozoomimage(1, 30, c.a == 1 ? c.b : c.a), -1);
        // A refused transform must leave the old surface in its slot. Later rounds rely on that,
        // since the picture is loaded only once.
        EXPECT_EQ(imagewidth(1), 40);
        EXPECT_EQ(vbl, 0);
    }
    for (double angle : {inf, nan}) EXPECT_EQ(rotateimage(1, angle), -1);
    EXPECT_EQ(rotateimage(1, 1e12), 0);  // a large angle is just an angle
    std::string err = stderrOf([] { EXPECT_EQ(zoomimage(2, 1, 1), -1); });
    EXPECT_EQ(err, "DIZuvoduv error - zoomImage: image slot 2 is empty");
    err = stderrOf([] { EXPECT_EQ(rotateimage(2, 1), -1); });
    EXPECT_EQ(err, "DIZuvoduv error - rotateImage: image slot 2 is empty");
    err = stderrOf([] { EXPECT_EQ(rotozoomimage(2, 1, 1), -1); });
    EXPECT_EQ(err, "DIZuvoduv error - rotoZoomImage: image slot 2 is empty");
    EXPECT_EQ(zoomimage(65536, 1, 1), -1);
}

TEST_F(Images, SavedBmpReadsBackPixelForPixel) {
    for (const char* name : {"s.png", "s.gif", "s.bmp"}) {
        SCOPED_TRACE(name);
        // The largest values are 12 * 19 = 228, 8 * 28 = 224 and 12 * 8 = 96, so no channel spills
        // into the next. The 13 * 9 = 117 colours fit a GIF palette of 256, so even that format
        // can be compared exactly.
        std::string f = picture(name, 13, 9, [](int x, int y) { return (x * 19) << 16 | (y * 28) << 8 | (x * y); });
        ASSERT_EQ(loadimage(f.c_str(), 4), 4);
        ASSERT_EQ(saveimage("out.bmp", 4), 0);
        EXPECT_EQ(rgbOf("out.bmp"), rgbOf(f));
        // rgbOf gives an empty vector when the converter fails, and two empty ones would compare
        // equal above. Asking for 351 bytes rules that out.
        EXPECT_EQ(rgbOf("out.bmp").size(), 13u * 9 * 3);
        // A blending alpha is no part of the pixels.
        ASSERT_EQ(setalpha(4, 100), 0);
        ASSERT_EQ(saveimage("out2.bmp", 4), 0);
        EXPECT_EQ(rgbOf("out2.bmp"), rgbOf(f));
        // With the file gone, the next round can only read what it has saved itself.
        remove("out.bmp");
    }
    std::string err = stderrOf([] { EXPECT_EQ(saveimage("empty.bmp", 5), -1); });
    EXPECT_NE(err.find("slot 5 is empty"), std::string::npos);
    // The empty slot must be noticed before the file is opened, so that no stray file is left
    // behind.
    EXPECT_FALSE(FileExists("empty.bmp"));
    EXPECT_EQ(saveimage("x.bmp", -1), -1);
    err = stderrOf([] { EXPECT_EQ(saveimage("/no/such/dir/x.bmp", 4), -1); });
    EXPECT_NE(err.find("Can't save image /no/such/dir/x.bmp"), std::string::npos);
    EXPECT_STREQ(error_description, "Can't save image \n");
}

TEST_F(Images, CopyDeleteAndAlpha) {
    std::string f = picture(
        "c.png", 5, 5, [](int x, int) { return x < 2 ? BLUE : YELLOW; },
        [](int x, int y) { return x == 0 && y == 0 ? 0 : 255; });
    ASSERT_EQ(loadimage(f.c_str(), 1), 1);
    hotspot(1, 2, 2);
    // The pointer is kept to show that copying a slot onto itself succeeds and leaves the very
    // same surface in place.
    SDL_Surface* was = SDLimage[1];
    EXPECT_EQ(copyimage(1, 1), 0);
    EXPECT_EQ(SDLimage[1], was);
    ASSERT_EQ(copyimage(1, 2), 0);
    // Slot 1 has its hot spot at the far corner, (5, 5), so a 0 here shows that it was not carried
    // over with the pixels.
    EXPECT_EQ(SDL_hsx[2], 0);  // the target's hot spot is its own
    EXPECT_EQ(rgbOf(SDLimage[2]), rgbOf(SDLimage[1]));
    EXPECT_EQ(alphaOf(SDLimageCC[2], 0, 0), 0);  // the copy stays transparent where it was
    EXPECT_EQ(alphaOf(SDLimageCC[2], 3, 3), 255);
    EXPECT_EQ(copyimage(1, 65536), -1);
    std::string err = stderrOf([] { EXPECT_EQ(copyimage(3, 1), -1); });
    EXPECT_EQ(err, "DIZuvoduv error - copyImage: source image slot 3 is empty ");
    // A copy from an empty slot must fail before the target is touched, so slot 1 keeps its
    // picture.
    EXPECT_EQ(imageexists(1), 1);

    // Only the low eight bits of the alpha count: 0x180 & 255 is 0x80.
    EXPECT_EQ(setalpha(2, 0x180), 0);
    EXPECT_EQ(SDLimage[2]->format->alpha, 0x80);
    EXPECT_TRUE(SDLimageCC[2]->flags & SDL_SRCALPHA);
    err = stderrOf([] { EXPECT_EQ(setalpha(3, 1), -1); });
    EXPECT_EQ(err, "DIZuvoduv error - imageAlpha: image slot 3 is empty ");

    EXPECT_EQ(deleteimage(2), 0);
    EXPECT_EQ(imageexists(2), 0);
    err = stderrOf([] { EXPECT_EQ(deleteimage(2), -1); });
    EXPECT_EQ(err, "DIZuvoduv error - deleteImage: image slot 2 is yet empty");
    EXPECT_STREQ(error_description, "DIZuvoduv error - deleteImage: specified image slot is yet empty ");
}

TEST_F(Images, ZipMembersLoadAndBadMembersFail) {
    std::string a = picture("a.png", 12, 7, stripes);
    std::string b = picture("b.bmp", 9, 4, stripes);
    writeBytes("notes.txt", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'});
    // The first two members go in with zip's default method, and b.bmp is added with -0, stored
    // uncompressed, so both ways of reading a member are used.
    ASSERT_EQ(system("zip -q pics.zip a.png notes.txt && zip -q -0 pics.zip b.bmp"), 0);
    // "A.PNG" is not in the archive under that spelling. It must find a.png, as member names are
    // matched without regard to case.
    struct Case {
        const char* member;
        int w, h;
    } cases[] = {{"a.png", 12, 7}, {"b.bmp", 9, 4}, {"A.PNG", 12, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        int n = loadzipimage("pics.zip", c.member, -1);
        ASSERT_GE(n, 1);
        EXPECT_EQ(imagewidth(n), c.w);
        EXPECT_EQ(imageheight(n), c.h);
        EXPECT_EQ(rgbOf(SDLimage[n]), rgbOf(c.w == 12 ? a : b));
        EXPECT_NE(SDLimageCC[n]->flags & SDL_SRCCOLORKEY, 0u);
    }
    // Slot 9 is filled on purpose. The failed load that follows must leave it empty, not with the
    // earlier picture.
    EXPECT_EQ(loadzipimage("pics.zip", "a.png", 9), 9);
    std::string err = stderrOf([] { EXPECT_EQ(loadzipimage("pics.zip", "notes.txt", 9), -1); });
    EXPECT_NE(err.find("Load_zip_Image: Can't load image notes.txt"), std::string::npos);
    // notes.txt is in the archive, yet a member that cannot be decoded is reported with the same
    // "not found" text as one that is absent, after the decoder's own message.
    EXPECT_NE(err.find("'notes.txt' not found in zip file 'pics.zip'"), std::string::npos);
    EXPECT_EQ(imageexists(9), 0);
    err = stderrOf([] { EXPECT_EQ(loadzipimage("pics.zip", "missing.png", 9), -1); });
    EXPECT_NE(err.find("'missing.png' not found in zip file 'pics.zip'"), std::string::npos);
    err = stderrOf([] { EXPECT_EQ(loadzipimage("nope.zip", "a.png", 9), -1); });
    EXPECT_EQ(err, "DIZuvoduv error - loadZipImage: zip file 'nope.zip' not found ");
    err = stderrOf([] { EXPECT_EQ(loadzipimage("pics.zip", "a.png", 65536), -1); });
    EXPECT_EQ(err, "DIZuvoduv error - loadZipImage: slot 65536 exceed image slots maximum number ");
    // A zip that is not one.
    writeBytes("fake.zip", bytesOf(a));
    EXPECT_EQ(loadzipimage("fake.zip", "a.png", 9), -1);
}

TEST_F(Images, BlobsLoadFromMemory) {
    std::string a = picture("a.gif", 10, 6, stripes);
    std::vector<unsigned char> bytes = bytesOf(a);
    EXPECT_EQ(mapblobimage(bytes.data(), (int)bytes.size(), 7), 7);
    EXPECT_EQ(rgbOf(SDLimage[7]), rgbOf(a));
    // Slot 7 is taken, but the search starts from the bottom, so the free slot is 1.
    EXPECT_EQ(mapblobimage(bytes.data(), (int)bytes.size(), -1), 1);
    std::vector<unsigned char> junk(64, 0x31);
    struct Case {
        const void* data;
        int size;
    } bad[] = {{junk.data(), 64}, {bytes.data(), 10}, {bytes.data(), 0}, {nullptr, 50}, {bytes.data(), -3}};
    for (const Case& c : bad) {
        std::string err = stderrOf([&] { EXPECT_EQ(mapblobimage(c.data, c.size, 7), -1); });
        EXPECT_NE(err.find("DIZuvoduv error - mapblobimage"), std::string::npos);
        // Slot 7 held a picture before the first round, so this also shows that a failed load
        // empties the slot.
        EXPECT_EQ(imageexists(7), 0);
    }
    std::string err = stderrOf([&] { EXPECT_EQ(mapblobimage(bytes.data(), (int)bytes.size(), 70000), -1); });
    EXPECT_EQ(err, "DIZuvoduv error - mapblobimage: slot 70000 exceed image slots maximum number ");
}

TEST_F(Images, BuiltinsPopTheirArgumentsAndNameTheFile) {
    std::string f = picture("b.png", 8, 6, stripes);
    std::string err;
    // call pushes the texts first and the numbers after them. Without a number the routine picks a
    // free slot itself; with 6.9 the fraction is dropped and slot 6 is used.
    EXPECT_EQ(call(basLoadImage, {}, nullptr, {f.c_str()}), 1);
    EXPECT_EQ(call(basLoadImage, {6.9}, nullptr, {f.c_str()}), 6);
    EXPECT_EQ(call(basLoadImage, {}, &err, {"gone.png"}), -1);
    EXPECT_NE(err.find("gone.png not found Error"), std::string::npos) << err;
    // The -j option leaves the directory out of the member name, so the file is found as plain
    // b.png.
    ASSERT_EQ(system(("zip -q -j z.zip " + f).c_str()), 0);
    // Slots 1 and 6 are in use, and the failed load of gone.png took none, so the next free one is
    // 2.
    EXPECT_EQ(call(basLoadZipImage, {}, nullptr, {"z.zip", "b.png"}), 2);
    EXPECT_EQ(call(basLoadZipImage, {}, &err, {"z.zip", "other.png"}), -1);
    EXPECT_NE(err.find("other.png not found Error"), std::string::npos);
    EXPECT_EQ(call(basSaveImage, {6}, nullptr, {"saved.bmp"}), 0);
    EXPECT_EQ(rgbOf("saved.bmp"), rgbOf(f));
    EXPECT_EQ(call(basHotSpot, {6, 1, 2}), 0);
    // For 8 x 6 pixels, code 1 on x gives the middle, 4, and code 2 on y gives the full height, 6.
    EXPECT_EQ(SDL_hsx[6], 4);
    EXPECT_EQ(SDL_hsy[6], 6);
    EXPECT_EQ(call(basImageWidth, {6}), 8);
    EXPECT_EQ(call(basImageHeight, {6}), 6);
    EXPECT_EQ(call(basImageExists, {6}), 1);
    EXPECT_EQ(call(basImageExists, {-5}, &err), -1);
    EXPECT_NE(err.find("DIZuvoduv Error"), std::string::npos);
    EXPECT_EQ(call(basCopyImage, {6, 10}), 0);
    EXPECT_EQ(call(basSetAlpha, {10, 50}), 0);
    // Slot 10 is a copy of the 8 x 6 picture, so the result is 8 * 1.5 = 12 by 6 * 0.5 = 3. The
    // quarter turn after it brings the width down to about 3.
    EXPECT_EQ(call(basZoomImage, {10, 1.5, 0.5}), 0);
    EXPECT_EQ(imagewidth(10), 12);
    EXPECT_EQ(imageheight(10), 3);
    EXPECT_EQ(call(basRotateImage, {10, 90}), 0);
    EXPECT_NEAR(imagewidth(10), 3, 2);
    EXPECT_EQ(call(basRotoZoomImage, {10, 0, 2.5}), 0);
    EXPECT_EQ(call(basMirrorImage, {10, 1, 1}), 0);
    EXPECT_EQ(call(basDeleteImage, {10}), 0);
    EXPECT_EQ(call(basDeleteImage, {10}, &err), -1);
    EXPECT_NE(err.find("DIZuvoduv Error"), std::string::npos);
    EXPECT_EQ(call(basSetColorKey, {-1}), 0);
    // The cast is needed because a braced list does not accept the narrowing from int to Number.
    EXPECT_EQ(call(basSetColorKey, {(Number)rgb(1, 2, 3)}), 0);
    EXPECT_EQ(colorkey, SDL_MapRGB(SDLdisplay->format, 1, 2, 3));
    // The key outlives the pictures, so it is set back to automatic before the test ends.
    setcolorkey(-1);
}

}  // namespace
}  // namespace enginetest
