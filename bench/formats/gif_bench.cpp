// GIF speed driver: decodes every frame of an animation through the read handle ("decode FILE"), or
// rewrites one through the write handle ("copy IN OUT"). Prints the frames handled.
#include <cstdio>
#include <cstring>

#include "librok/frame/rok.h"

int main(int argc, char** argv) {
    const bool copy = argc == 4 && std::strcmp(argv[1], "copy") == 0;
    if (!copy && !(argc == 3 && std::strcmp(argv[1], "decode") == 0)) {
        std::fprintf(stderr, "usage: gif_bench decode FILE | copy IN OUT\n");
        return 2;
    }
    QrokInput* in = RokReadOpen(argv[2], 0, nullptr, 0);
    if (!in) {
        std::fprintf(stderr, "%s: %s\n", argv[2], RokGetErrorStr());
        return 1;
    }
    RokFileInfo info{};
    RokReadInfo(in, &info);
    QrokOutput* out = nullptr;
    if (copy) {
        out = RokCreate();
        RokVideoSetFileName(out, argv[3]);
        RokVideoSetFrameRate(out, info.frameRate > 0 ? info.frameRate : 10);
    }
    Qimg* img = RokImgCreate();
    int32_t n = 0;
    for (; n < info.frameCount; ++n) {
        if (RokReadImage(in, n, img) != 0 || (out && RokWriteImage(out, img) != 0)) {
            std::fprintf(stderr, "frame %d: %s\n", n, RokGetErrorStr());
            return 1;
        }
    }
    if (out) {
        RokWriteClose(out);
        RokFree(out);
    }
    RokImgFree(img);
    RokReadClose(in);
    std::printf("%d\n", n);
    return 0;
}
