/* Compiles rok.h as C99 and calls a few exports through it from plain C. */
#include <stdio.h>
#include <string.h>

#include "librok/frame/rok.h"

static int failures = 0;

/* A failed check is only counted, so the later ones still run and main turns the count into the
   exit status. */
static void check(int ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "failed: %s\n", what);
        ++failures;
    }
}

int main(void) {
    Qimg* img;
    RokCanvas canvas;
    uint8_t pixels[4 * 4 * 3];
    int32_t r = 0, g = 0, b = 0;
    RokDIB dib;

    check(K_AUTO == -1357902468, "K_AUTO value");
    check(strcmp(RokGetErrorStr(), "OK") == 0, "initial error text");
    /* Red sits in the lowest byte: 1 + (2 << 8) + (3 << 16) = 0x030201. */
    check(RokRGB(1, 2, 3) == 0x030201, "RokRGB");
    RokSplitColor(0x030201, &r, &g, &b);
    check(r == 1 && g == 2 && b == 3, "RokSplitColor");

    img = RokImgCreate();
    check(img != NULL, "RokImgCreate");
    RokImgRedim(img, 2, 2, 24);
    RokImgClear(img, RokRGB(0, 0, 255));
    memset(pixels, 0, sizeof pixels);
    canvas.width = 4;
    canvas.height = 4;
    canvas.stride = 12;
    canvas.bitsPerPixel = 24;
    canvas.pixels = pixels;
    RokImgShow(img, &canvas, 1, 1);
    /* Drawn at (1, 1), the picture starts at byte 1 * 12 + 1 * 3 = 15. That byte is 255 for a pure
       blue fill, so blue comes first in memory; byte 0 lies outside the picture and must stay 0. */
    check(pixels[1 * 12 + 3] == 255 && pixels[0] == 0, "drawn on the canvas");
    dib = RokImgToDIB(img);
    check(dib != NULL && RokReleaseDIB(dib) == -1, "DIB section round");
    RokImgFree(img);
    RokImgGetPixelRGB(img, 0, 0, &r, &g, &b);
    check(RokGetError() == 100, "freed handle reported");
    RokClearErrors();
    check(RokGetError() == 0, "cleared");
    return failures == 0 ? 0 : 1;
}
