// Shared set-up of the picture tests: a fresh 32-bit display, empty image
// slots, sprites, bobs and fades, a private working directory, and pictures
// made by ImageMagick from pixels the test chooses.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "builtins/builtins.h"
#include "builtins/registry.h"
#include "engine/blit.h"
#include "engine/bob.h"
#include "engine/image.h"
#include "engine/sprite.h"
#include "runtime/value.h"
#include "services/file.h"
#include "temp_dir_fixture.h"
#include "test_engine_fixture.h"

namespace enginetest {

constexpr int RED = 0xFF0000, GREEN = 0x00FF00, BLUE = 0x0000FF, WHITE = 0xFFFFFF, BLACK = 0, MAGENTA = 0xFF00FF,
              YELLOW = 0xFFFF00;

// Output of a shell command ("" when it fails).
inline std::string run(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen((cmd + " 2>/dev/null").c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        if (pclose(p) != 0) out.clear();
    }
    return out;
}

inline std::vector<unsigned char> bytesOf(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline void writeBytes(const std::string& path, const std::vector<unsigned char>& b) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), (std::streamsize)b.size());
}

// Colour number of a raw pixel of s, and its alpha.
inline int colourOf(SDL_Surface* s, int x, int y) {
    SurfaceLock lock(s);
    Uint8 r, g, b;
    SDL_GetRGB(pixelOps(s)->get(s, x, y), s->format, &r, &g, &b);
    return r << 16 | g << 8 | b;
}

inline int alphaOf(SDL_Surface* s, int x, int y) {
    SurfaceLock lock(s);
    Uint8 r, g, b, a;
    SDL_GetRGBA(pixelOps(s)->get(s, x, y), s->format, &r, &g, &b, &a);
    return a;
}

using PixelFn = std::function<int(int x, int y)>;

class Pictures : public Engine {
protected:
    TempDir dir{"korvo-pictures"};

    void SetUp() override {
        nodebug = 1;
        Engine::SetUp();
        resetimages();
        resetsprites();
        resetbobs();
        resetfades();
        spriteclip(0, 0, SDLdisplay->w, SDLdisplay->h);
        autoupdatesprite(1);
        autoupdatebob(1);
        mousepointer = 0;
    }
    void TearDown() override {
        resetfades();
        resetbobs();
        resetsprites();
        resetimages();
    }

    // A picture file made by ImageMagick from the colour numbers f(x, y)
    // (and alphas a(x, y) when given); the format follows the name.
    std::string picture(const std::string& name, int w, int h, const PixelFn& f, const PixelFn& a = nullptr) {
        std::vector<unsigned char> raw;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                int c = f(x, y);
                raw.push_back((unsigned char)(c >> 16));
                raw.push_back((unsigned char)(c >> 8));
                raw.push_back((unsigned char)c);
                if (a) raw.push_back((unsigned char)a(x, y));
            }
        std::string in = dir.file(name + ".raw"), out = dir.file(name);
        writeBytes(in, raw);
        std::string cmd = "/usr/bin/convert -size " + std::to_string(w) + "x" + std::to_string(h) + " -depth 8 " +
                          (a ? "rgba:" : "rgb:") + in + (a ? "" : " -type TrueColor") + " " + out;
        if (name.size() > 4 && name.substr(name.size() - 4) == ".gif") cmd = "/usr/bin/convert -size " +
            std::to_string(w) + "x" + std::to_string(h) + " -depth 8 rgb:" + in + " " + out;
        EXPECT_EQ(system(cmd.c_str()), 0) << cmd;
        remove(in.c_str());
        return out;
    }
    // A picture of one colour with a differently coloured top-left pixel.
    std::string marked(const std::string& name, int w, int h, int body, int corner) {
        return picture(name, w, h, [=](int x, int y) { return x == 0 && y == 0 ? corner : body; });
    }
    // The pixels of an image file as ImageMagick reads them: RGB bytes.
    static std::vector<unsigned char> rgbOf(const std::string& path) {
        std::string out = run("/usr/bin/convert " + path + " -depth 8 rgb:-");
        return {out.begin(), out.end()};
    }
    static std::vector<unsigned char> rgbOf(SDL_Surface* s) {
        std::vector<unsigned char> v;
        for (int y = 0; y < s->h; y++)
            for (int x = 0; x < s->w; x++) {
                int c = colourOf(s, x, y);
                v.push_back((unsigned char)(c >> 16));
                v.push_back((unsigned char)(c >> 8));
                v.push_back((unsigned char)c);
            }
        return v;
    }
    // Fill the current screen with one colour.
    static void fill(int c) {
        ink(c);
        bar(0, 0, screenwidth() - 1, screenheight() - 1);
    }
    // Colour number of a pixel of screen n.
    static int onScreen(int n, int x, int y) { return colourOf(SDLscreen[n], x, y); }

    // Call a routine as the evaluator does: texts first, then numbers, in
    // written order; exactly one result must be left.
    Number call(void (*routine)(), std::initializer_list<Number> args, std::string* err = nullptr,
                std::initializer_list<const char*> texts = {}) {
        int before = tos;
        for (const char* t : texts) pushString(t);
        for (Number a : args) pushNumber(a);
        argCount = (int)(args.size() + texts.size());
        std::string e = stderrOf(routine);
        if (err) *err = e;
        EXPECT_EQ(tos, before + 1) << "one result, arguments gone";
        error_type = 0;
        return popNumber();
    }
};

}  // namespace enginetest
