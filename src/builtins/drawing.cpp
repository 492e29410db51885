// Colour, palette and drawing builtins.
#include <string>
#include <vector>

#include "builtins/args.h"
#include "builtins/builtins.h"
#include "engine/graphics.h"

static const char* const ENABLEPALETTE_ERROR = "enablepalette Error\n";

// All argCount arguments as integers, in written order.
static std::vector<int> popAllInts() {
    // A negative argCount is treated as zero, since it would otherwise turn into a huge size.
    std::vector<int> v(argCount > 0 ? argCount : 0);
    for (size_t i = v.size(); i-- > 0;) v[i] = popInt();
    return v;
}

void basRgb() { pushNumber(callWithInts(rgb)); }
void basEnablePalette() { pushStatus(enablepalette(popIntOr(0, -1)), ENABLEPALETTE_ERROR); }

void basColor() {
    // The optional value is written last and must be popped before the colour index; -1 stands for
    // its absence.
    int v = popIntOr(1, -1);
    int c = popInt();
    int result = color(c, v);
    if (result == -1) ePrintf(Runtime, "%s color Error\n", std::to_string(c).c_str());
    pushNumber(result);
}

void basPalette() {
    std::vector<int> v = popAllInts();
    int result = -1;
    // Colours are set from the highest index down to 0, so a full run pushes the result for colour
    // 0. The first -1 stops the loop and leaves the lower indexes untouched. Without arguments the
    // result is -1.
    for (size_t k = v.size(); k-- > 0;) {
        result = color((int)k, v[k]);
        if (result == -1) break;
    }
    pushNumber(result);
}

void basColorCycling() {
    int result;
    // Three arguments get 0 as the fourth value. For any other count but four, the arguments are
    // dropped first, so that none stay on the stack, and colorcycling gets -1 and zeros.
    if (argCount == 4) {
        result = callWithInts(colorcycling);
    } else if (argCount == 3) {
        auto a = popInts<3>();
        result = colorcycling(a[0], a[1], a[2], 0);
    } else {
        dropArgs(argCount);
        result = colorcycling(-1, 0, 0, 0);
    }
    pushNumber(result);
}

void basInk() { pushNumber(ink(popIntOr(0, -1))); }
void basPoint() { pushNumber(callWithInts(point)); }
void basDot() { pushNumber(callWithInts(dot)); }
void basPlot() { pushNumber(callWithInts(dot_ex)); }
void basLine() { pushNumber(callWithInts(line)); }
void basBox() { pushNumber(callWithInts(box)); }
void basBar() { pushNumber(callWithInts(bar)); }

void basRectangle() {
    // The mode is the optional fifth argument, so it has to be popped before the four coordinates.
    int mode = popIntOr(4, 0);
    auto a = popInts<4>();
    pushNumber(rectangle(a[0], a[1], a[2], a[3], mode));
}

void basCircle() { pushNumber(callWithInts(circle)); }
void basFillCircle() { pushNumber(callWithInts(fillcircle)); }
void basEllipse() { pushNumber(callWithInts(ellipse)); }
void basFillEllipse() { pushNumber(callWithInts(fillellipse)); }
void basPaint() { pushNumber(callWithInts(paint)); }
void basTriangle() { pushNumber(callWithInts(triangle)); }

// Points P1..Pn of a point list; an odd last argument belongs to no point.
struct PointList {
    std::vector<int> v;
    int n;
    // Points are numbered from 1 and stored as x, y pairs: P2 is v[2] and v[3]. i must lie in 1 to
    // n.
    int x(int i) const { return v[2 * (i - 1)]; }
    int y(int i) const { return v[2 * (i - 1) + 1]; }
};

static PointList popPoints() {
    PointList p{popAllInts(), 0};
    // Integer division drops an unpaired value: 7 arguments give 3 points, and v[6] is not used.
    p.n = (int)p.v.size() / 2;
    return p;
}

// Closed outline: Pn to Pn-1 ... P2 to P1, then P1 to Pn.
void basPolyLine() {
    PointList p = popPoints();
    // With three points this draws P3 to P2 and P2 to P1, and the line below closes the outline
    // from P1 to P3. A single point skips the loop and gets a line from P1 to itself.
    for (int i = p.n; i >= 2; i--) line(p.x(i), p.y(i), p.x(i - 1), p.y(i - 1));
    if (p.n >= 1) line(p.x(1), p.y(1), p.x(p.n), p.y(p.n));
    pushNumber(0);
}

// A fan of triangles around the last point.
void basPolygon() {
    PointList p = popPoints();
    int n = p.n;
    // Pn is passed twice, so this triangle is just the edge from Pn to Pn-1. With four points the
    // calls are (P4, P4, P3), then (P4, P3, P2) and (P4, P2, P1). Fewer than two points draw
    // nothing.
    if (n >= 2) triangle(p.x(n), p.y(n), p.x(n), p.y(n), p.x(n - 1), p.y(n - 1));
    for (int k = n - 2; k >= 1; k--) triangle(p.x(n), p.y(n), p.x(k + 1), p.y(k + 1), p.x(k), p.y(k));
    pushNumber(0);
}
