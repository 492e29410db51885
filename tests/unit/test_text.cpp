// TrueType text with the real font library and a real font file.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "engine/console.h"
#include "engine/image.h"
#include "engine/text.h"
#include "temp_dir_fixture.h"
#include "test_engine_fixture.h"

namespace enginetest {
namespace {

// Drives cleanUtf8(), setfont(), text() and textrender() and checks what they leave behind: pixels
// on the current screen, pictures in the SDLimage slots, return codes and error strings. The Text
// fixture remembers the current font in SetUp and puts it back in TearDown, because fontPath, the
// error variables and the image slots are process-wide and outlive a test. Drawing tests render on
// black paper and measure with inked() or count(); failure tests wrap the call in stderrOf() and
// look at error_description afterwards.
constexpr int WHITE = 0xFFFFFF;
const char* const FONT_CANT_OPEN = "DIZuvoduv: Warning Can't open true type font ";

class Text : public Engine {
protected:
    void SetUp() override {
        Engine::SetUp();
        saved = getfont();
        ASSERT_EQ(access(saved.c_str(), R_OK), 0) << "the default font is missing: " << saved;
        paper(0);
    }
    void TearDown() override {
        // Works even after a test has put a bad path into fontPath directly, since saved is a
        // separate copy.
        setfont(saved.c_str());
        paper(0);
    }
    // The temporary stream is closed at the end of its statement, so the bytes are on disk before
    // the path is returned. Reusing a name overwrites the file.
    std::string file(const char* name, const std::string& contents) {
        std::string path = dir.file(name);
        std::ofstream(path, std::ios::binary) << contents;
        return path;
    }
    // Pixels of the current screen that are not black, and their bounds.
    struct Ink {
        long pixels = 0;
        // A blank screen leaves both at INT32_MAX, so a lower-bound check on them passes without
        // any ink; pair it with a check on the pixel count.
        int x0 = INT32_MAX, y0 = INT32_MAX;
    };
    static Ink inked() {
        Ink k;
        for (int y = 0; y < screenheight(); y++)
            for (int x = 0; x < screenwidth(); x++)
                if (point(x, y) != 0) k.pixels++, k.x0 = std::min(k.x0, x), k.y0 = std::min(k.y0, y);
        return k;
    }
    std::string saved;
    TempDir dir{"korvo-text"};
};

TEST(TextUtf8, MalformedSequencesBecomeTheReplacementCharacter) {
    const std::string R = "\xEF\xBF\xBD";
    // A broken multi-byte sequence yields one replacement, such as the four bytes F0 9F 98 80,
    // while FF FE yields two. The split literal in the lone continuation byte case keeps the b
    // from being read as another hex digit of the escape.
    struct Case {
        const char* in;
        std::string out;
    } cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
        {"\xF0\x9F\x98\x80", R},          // beyond U+FFFF
        {"a\x80" "b", "a" + R + "b"},     // a lone continuation byte
        {"end\xE2\x82", "end" + R},       // cut short by the end of the text
        {"\xC3" "x", R + "x"},            // cut short by an ASCII byte
        {"\xC0\xAF", R},                  // overlong
        {"\xED\xA0\x80", R},              // a surrogate
        {"\xFF\xFE", R + R},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(cleanUtf8(c.in), c.out) << c.in;
    EXPECT_EQ(cleanUtf8(nullptr), "");
}

TEST_F(Text, SetFontNeedsAnExistingFile) {
    std::string err = stderrOf([] { EXPECT_EQ(setfont("/no/such/font.ttf"), -1); });
    EXPECT_EQ(getfont(), saved);
    EXPECT_EQ(error_type, 1);
    EXPECT_STREQ(error_description, "DIZuvoduv error: file not found ");
    EXPECT_EQ(err, "DIZuvoduv error: file not found.  No such file or directory\n");
    // One byte is enough: setfont() accepts a file that is no font, and the problem shows when
    // text() tries to open it.
    std::string other = file("copy.ttf", "x");
    EXPECT_EQ(setfont(other.c_str()), 0);
    EXPECT_EQ(getfont(), other);
}

TEST_F(Text, BlendedAndShadedTextReachTheCurrentScreen) {
    ink(WHITE);
    ASSERT_EQ(text(40, 30, 24, "Hi \xC3\xA9", 0), 0);
    Ink k = inked();
    EXPECT_GT(count(WHITE), 20);  // the strokes' cores carry the ink itself
    EXPECT_GE(k.x0, 40);
    EXPECT_GE(k.y0, 30);
    // Shaded text stands on a block of paper.
    open(320, 240, 32);
    paper(rgb(0, 0, 200));
    ASSERT_EQ(text(10, 10, 20, "Hi", 1), 0);
    EXPECT_GT(count(rgb(0, 0, 200)), 100);
    EXPECT_EQ(point(9, 9), 0);
    // Clipped at any coordinate; malformed text still renders.
    EXPECT_EQ(text(-2147483647 - 1, 2147483647, 20, "Hi", 0), 0);
    EXPECT_EQ(text(310, 230, 20, "\xF0\x80 \xFF", 0), 0);
    EXPECT_EQ(text(0, 0, 20, "", 0), 0);
}

TEST_F(Text, FontProblemsLeaveTheScreenAlone) {
    std::string notAFont = file("fake.ttf", std::string(4096, 'x'));
    struct Case {
        std::string path;
        int size;
    } cases[] = {{"/no/such/font.ttf", 20}, {notAFont, 20}, {saved, 0}, {saved, -4}, {saved, 16384}};
    for (const Case& c : cases) {
        // Set directly because setfont() would refuse the missing file and text() would never see
        // the bad path. The old string is freed first, as fontPath holds a heap copy.
        free(fontPath);
        fontPath = eCopyString(c.path.c_str());
        error_type = 0;
        std::string err = stderrOf([&] { EXPECT_EQ(text(10, 10, c.size, "Hello", 0), -1); });
        EXPECT_STREQ(error_description, FONT_CANT_OPEN) << c.path << " " << c.size;
        EXPECT_EQ(err.rfind("DIZuvoduv: Warning Can't open true type font.  ", 0), 0u) << err;
        EXPECT_EQ(inked().pixels, 0);
    }
}

TEST_F(Text, AFontFileChangedOnDiskIsOpenedAgain) {
    std::ifstream in(saved, std::ios::binary);
    // The extra parentheses stop this from being parsed as a function declaration.
    std::string font((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string path = file("changing.ttf", font);
    ASSERT_EQ(setfont(path.c_str()), 0);
    ASSERT_EQ(text(0, 0, 30, "A", 0), 0);
    // Same path and no new setfont() call, so a font kept from the first text() must be noticed as
    // stale.
    file("changing.ttf", "no longer a font");
    stderrOf([] { EXPECT_EQ(text(0, 0, 30, "A", 0), -1); });
    EXPECT_STREQ(error_description, FONT_CANT_OPEN);
}

TEST_F(Text, TextTooLargeForAnySurfaceIsRefused) {
    // Size 10000 gets past the font opening that 16384 fails, so the error comes from rendering
    // and has its own text.
    std::string err = stderrOf([] { EXPECT_EQ(text(0, 0, 10000, "Hello", 0), -1); });
    EXPECT_STREQ(error_description, "DIZuvoduv error - render failed");
    EXPECT_EQ(err.rfind("DIZuvoduv error - RenderFailed:  ", 0), 0u) << err;
    stderrOf([] { EXPECT_EQ(textrender(std::string(70000, 'a').c_str(), 12, 5, 0), -1); });
    EXPECT_EQ(SDLimage[5], nullptr);
    EXPECT_EQ(inked().pixels, 0);
}

TEST_F(Text, RenderIntoImageSlots) {
    // Slots are shared by the process; clearing them makes the slot numbers below predictable.
    for (int n = 0; n < 8; n++)
        if (SDLimage[n] || SDLimageCC[n]) deleteimage(n);
    // An empty text renders one blank into the lowest empty slot.
    int n = textrender("", 24, -1, 0);
    // Slot 0 is empty too, but the automatic search starts at 1; slot 0 is filled when asked for
    // by number.
    ASSERT_EQ(n, 1);
    ASSERT_NE(SDLimage[1], nullptr);
    ASSERT_NE(SDLimageCC[1], nullptr);
    EXPECT_GT(imagewidth(1), 0);
    EXPECT_GT(imageheight(1), 20);
    // A filled slot is replaced; its hot spot stays.
    hotspot(1, 3, 4);
    EXPECT_EQ(textrender("Wide text", 24, 1, 1), 1);
    EXPECT_GT(imagewidth(1), 60);
    EXPECT_EQ(SDL_hsx[1], 3);
    EXPECT_EQ(SDL_hsy[1], 4);
    EXPECT_EQ(textrender("zero", 12, 0, 0), 0);
    EXPECT_EQ(textrender("next", 12, -1, 0), 2);
    // -1 asks for a free slot, so the nearest bad negative is -2.
    for (int bad : {65536, -2, INT32_MIN}) {
        std::string err = stderrOf([&] { EXPECT_EQ(textrender("x", 12, bad, 0), -1); });
        EXPECT_STREQ(error_description, "DIZuvoduv error - textRender: image number exceed maximum image bank number ");
        EXPECT_EQ(err, "DIZuvoduv error - textRender: image " + std::to_string(bad) + " exceed maximum image bank number");
    }
    free(fontPath);
    fontPath = eCopyString("/no/such/font.ttf");
    stderrOf([] { EXPECT_EQ(textrender("x", 12, 7, 0), -1); });
    EXPECT_STREQ(error_description,
                 "DIZuvoduv error - textRender: Can't open true type font. Please verify installation ");
    EXPECT_EQ(SDLimage[7], nullptr);
    for (int s : {0, 1, 2}) deleteimage(s);
}

}  // namespace
}  // namespace enginetest
