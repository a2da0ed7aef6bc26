// The GIF reader on any bytes: the probe, the still load with its mask, the quick first picture, and
// the animation reader through its frames, out of order and back.
#include "librok/formats/uni.h"
#include "tests/fuzz/still_picture.h"

namespace {

// Every path composes whole screens: small screens keep the runs quick, and the parsing is the same.
constexpr int64_t kMaxScreen = int64_t(1) << 16;
constexpr int32_t kMaxFrames = 24;

void Animation(const std::string& path) {
    rok::MviRec m;
    Monitored([&] { rok::MviOpen(&m, rok::kFmtGIF, path.c_str(), nullptr); }, true);
    if (!MonGetError().isSet()) {
        const int32_t last = std::min(m.frameCount, kMaxFrames);
        Qimg img{}, alpha{};
        for (int32_t n : {1, last, 2, 1, 0, 0})
            Monitored(
                [&] {
                    rok::MviImgLoad(&m, &img, std::min(n, last), 0);
                    m.ops->imgAlpha(&m, &alpha);
                },
                true);
        Monitored([&] { rok::MviImgSetPos(&m, last); }, true);
        ImgFree(&img);
        ImgFree(&alpha);
    }
    Monitored([&] { rok::MviClose(&m); }, true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::NewInput(".gif", data, size);
    rok::FFInfoRec rec;
    Monitored([&] { rok::FFInfo(path.c_str(), rok::kFmtGIF, &rec, nullptr); }, true);
    if (!MonGetError().isSet() && int64_t(rec.width) * rec.height <= kMaxScreen) {
        Qimg img{}, alpha{};
        Monitored([&] { rok::ImgLoad(path.c_str(), &img, rok::kFmtGIF, &alpha); }, true);
        Monitored([&] { rok::FFFirstPicture(path.c_str(), &img); }, true);
        ImgFree(&img);
        ImgFree(&alpha);
        Animation(path);
    }
    MonClearError();
    MonClearWarning();
    if (FOpenCount() != 0) __builtin_trap();  // every path closes its file
    return 0;
}
