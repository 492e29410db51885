// Image slot builtins: loading, saving, hot spots, keys, queries, copies and
// transforms.
#include "builtins/args.h"
#include "builtins/builtins.h"
#include "engine/image.h"

// The loaders' runtime error names the file or member as the program wrote it.
static void pushLoaded(int status, const std::string& name) {
    // The message is built before pushStatus runs, whatever the status is, so a successful load
    // also pays for the concatenation. The temporary string lives until the call returns.
    pushStatus(status, (name + " not found Error\n").c_str());
}

void basLoadImage() {
    // The slot is written last and so popped first. A call with only a file name leaves -1 for
    // loadimage.
    int n = popIntOr(1, -1);
    std::string file = popText();
    pushLoaded(loadimage(file.c_str(), n), file);
}

void basLoadZipImage() {
    // Two texts are required here, so the slot counts as given only from the third argument on;
    // with two arguments n is -1.
    int n = popIntOr(2, -1);
    std::string member = popText();
    std::string zip = popText();
    // The report names the member and not the archive, whatever made the load fail.
    pushLoaded(loadzipimage(zip.c_str(), member.c_str(), n), member);
}

void basSaveImage() {
    // Unlike in the loaders, the slot has no default and is popped unconditionally.
    int n = popInt();
    std::string file = popText();
    pushStatus(saveimage(file.c_str(), n), ENGINE_ERROR);
}

void basHotSpot() { pushStatus(callWithInts(hotspot), ENGINE_ERROR); }
void basSetColorKey() { pushStatus(callWithInts(setcolorkey), ENGINE_ERROR); }
// The result takes the checked route, so a -1 is reported as an engine error.
void basImageExists() { pushStatus(callWithInts(imageexists), ENGINE_ERROR); }
void basImageWidth() { pushStatus(callWithInts(imagewidth), ENGINE_ERROR); }
void basImageHeight() { pushStatus(callWithInts(imageheight), ENGINE_ERROR); }
void basDeleteImage() { pushStatus(callWithInts(deleteimage), ENGINE_ERROR); }
void basCopyImage() { pushStatus(callWithInts(copyimage), ENGINE_ERROR); }
void basSetAlpha() { pushStatus(callWithInts(setalpha), ENGINE_ERROR); }
void basMirrorImage() { pushStatus(callWithInts(mirrorimage), ENGINE_ERROR); }

// Zoom factors and angles keep their fractions.
void basZoomImage() {
    // Popped in reverse of the written order: for arguments 4, 2, 0.5 the first pop gives zoomy
    // 0.5, then zoomx 2, then n 4.
    double zoomy = (double)popNumber();
    double zoomx = (double)popNumber();
    int n = popInt();
    pushStatus(zoomimage(n, zoomx, zoomy), ENGINE_ERROR);
}

void basRotateImage() {
    double angle = (double)popNumber();
    int n = popInt();
    pushStatus(rotateimage(n, angle), ENGINE_ERROR);
}

void basRotoZoomImage() {
    double zoom = (double)popNumber();
    double angle = (double)popNumber();
    int n = popInt();
    pushStatus(rotozoomimage(n, angle, zoom), ENGINE_ERROR);
}
