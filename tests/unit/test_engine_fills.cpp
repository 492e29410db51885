// Filled circles and ellipses are exactly the horizontal lines their
// recurrences describe: each shape is compared, byte for byte, with the same
// shape drawn as those lines through line(), on every depth and cut by the
// screen's edges.
#include <cstring>
#include <vector>

#include "test_engine_fixture.h"

namespace enginetest {
namespace {

// Holds a reference version of each filled shape. A test draws the shape with the engine, copies
// the bytes, clears the screen, draws it again from lines and compares the two copies.
class EngineFills : public Engine {
protected:
    static std::vector<Uint8> bytes() {
        SDL_Surface* s = SDLscreen[c_screen];
        std::vector<Uint8> b;
        for (int y = 0; y < s->h; y++) {
            const Uint8* row = (const Uint8*)s->pixels + y * s->pitch;
            // Copies the width in bytes and not the pitch, so padding at the end of a row, which
            // is no part of the picture, cannot cause a difference.
            b.insert(b.end(), row, row + s->w * s->format->BytesPerPixel);
        }
        return b;
    }
    // Filled through SDL directly, which leaves the engine's ink as the test has set it for both
    // drawings.
    static void clear() { SDL_FillRect(SDLscreen[c_screen], nullptr, 0); }

    // The filled circle as four lines a step.
    static void circleByLines(int vx, int vy, int r) {
        // d decides whether the next step also moves one row inward. For r = 3 the start is y = 2,
        // d = -3; the first step adds 6 and keeps y, the second finds d = 3 and lowers y to 1, and
        // the loop ends at x = 2. That gives three rows of five pixels between two rows of three.
        int x = 0, y = r - 1, d = 3 - 2 * r, diagonalInc = 10 - 4 * r, rightInc = 6;
        // For r of 0 or less y starts below x, so nothing is drawn, as fillcircle() must do too.
        while (x <= y) {
            line(vx + x, vy + y, vx - x, vy + y);
            line(vx + x, vy - y, vx - x, vy - y);
            line(vx + y, vy + x, vx - y, vy + x);
            line(vx + y, vy - x, vx - y, vy - x);
            if (d >= 0) d += diagonalInc, diagonalInc += 8, y -= 1;
            else d += rightInc, diagonalInc += 4;
            rightInc += 4;
            x += 1;
        }
    }

    // The filled ellipse as two lines a step, in both halves.
    static void ellipseByLines(int vx, int vy, int rx, int ry) {
        auto two = [&](long x, long y) {
            line((int)(vx + x), (int)(vy + y), (int)(vx - x), (int)(vy + y));
            line((int)(vx + x), (int)(vy - y), (int)(vx - x), (int)(vy - y));
        };
        long a2 = 2L * rx * rx, b2 = 2L * ry * ry;
        long x = rx - 1, y = 0, xc = (long)ry * ry * (1 - 2L * rx), yc = (long)rx * rx, e = 0, sx = b2 * rx, sy = 0;
        // The first half starts at the side of the ellipse and moves one row per step; it ends
        // where sx no longer exceeds sy, beyond which the flatter part would need several columns
        // per row.
        while (sx > sy) {
            two(x, y);
            y++, sy += a2, e += yc, yc += a2;
            if (2 * e + xc > 0) x--, sx -= b2, e += xc, xc += b2;
        }
        // The second half starts again at the top and moves one column per step. Rows drawn by
        // both halves do no harm, as the ink is solid.
        x = 0, y = ry - 1, xc = (long)ry * ry, yc = (long)rx * rx * (1 - 2L * ry), e = 0, sx = 0, sy = a2 * ry;
        while (sx < sy) {
            two(x, y);
            x++, sx += b2, e += xc, xc += b2;
            if (2 * e + yc > 0) y--, sy -= a2, e += yc, yc += a2;
        }
    }
};

TEST_F(EngineFills, FilledCirclesAreTheirLines) {
    for (int bpp : {32, 24, 16, 8}) {
        open(160, 120, bpp);
        // Set after open(), which changes the ink to white.
        ink(0x3399CC);
        const int centres[][2] = {{80, 60}, {0, 0}, {159, 119}, {-20, 60}, {80, 130}, {5, 117}};
        // Radii go from -1 to 12 one by one and then by sevens up to 68. Most centres lie at or
        // beyond an edge, so that rows are cut on the left, right, top and bottom.
        for (auto& c : centres)
            for (int r = -1; r <= 70; r += (r < 12 ? 1 : 7)) {
                clear();
                ASSERT_EQ(fillcircle(c[0], c[1], r), 0);
                std::vector<Uint8> filled = bytes();
                clear();
                circleByLines(c[0], c[1], r);
                EXPECT_EQ(bytes(), filled) << bpp << " bits, centre " << c[0] << "," << c[1] << " radius " << r;
            }
    }
}

TEST_F(EngineFills, FilledEllipsesAreTheirLines) {
    for (int bpp : {32, 16, 8}) {
        open(160, 120, bpp);
        ink(0xCC6633);
        // A radius of 1 in one or both directions gives the thinnest shapes, where one of the two
        // halves has almost nothing to do.
        const int shapes[][4] = {{80, 60, 1, 1}, {80, 60, 30, 10}, {80, 60, 10, 40}, {0, 0, 50, 25},
                                 {150, 110, 25, 50}, {80, 60, 1, 30}, {80, 60, 45, 1}, {-10, 50, 40, 40}};
        for (auto& e : shapes) {
            clear();
            ASSERT_EQ(fillellipse(e[0], e[1], e[2], e[3]), 0);
            std::vector<Uint8> filled = bytes();
            clear();
            ellipseByLines(e[0], e[1], e[2], e[3]);
            EXPECT_EQ(bytes(), filled) << bpp << " bits, " << e[0] << "," << e[1] << " " << e[2] << "x" << e[3];
        }
    }
}

}  // namespace
}  // namespace enginetest
