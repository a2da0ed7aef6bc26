// Times every tone, filter and palette operation on a 24-bit 3000 x 2000 photo and prints megapixels per
// second beside the same work in vips (one thread, same process, same pixels) and beside ImageMagick's
// 256-colour reduction, with the PSNR of both reductions.
//   imaging_bench [photo] [work folder]
// The photo (any picture ffmpeg reads) is scaled to 3000 x 2000; the default is a MATE background.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "librok/frame/rok.h"
#include "librok/imaging/qimg.h"

#ifdef ROK_BENCH_VIPS
#include <vips/vips.h>
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Seconds = std::optional<double>;

// Compares the speed of librok's picture operations with other tools on one photo and prints the
// result as a Markdown table. main has ffmpeg scale the photo to a PPM, loads it, and keeps it as
// RGB for vips and as BGR for librok. timeOp, timeVips and timeTool each give a best time in
// seconds, and row turns a pair of them into speeds and a ratio. An empty Seconds means there is
// no figure to compare with and becomes a dash. The reduction to 256 colours comes last, because
// its PSNR needs the picture that timeOp leaves behind.
constexpr int32_t kWidth = 3000, kHeight = 2000;
constexpr double kMegapixels = kWidth * double(kHeight) / 1e6;
// The machine may be shared: the best of many runs is the figure least disturbed by other work.
constexpr int kRuns = 15, kToolRuns = 3;

// Runs a program without a shell, its output thrown away; true when it exits with 0.
bool run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    // Empties the stdio buffers first, so the child does not inherit a copy of pending output.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        // putenv keeps the pointer instead of copying, which is fine here: the strings outlive the
        // loop and the child soon execs. The parent's environment stays unchanged.
        for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
        const int null = open("/dev/null", O_WRONLY);
        if (null < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0) _exit(127);
        // execvp wants an array ended by a null pointer. The entries point into args, which stays
        // alive until the exec.
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only when execvp fails. _exit leaves without running the exit handlers copied
        // from the parent; 127 is the shell's code for a command not found.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit code and counts as failed.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool have(const std::string& program) {
    // command -v is built into the shell, hence sh. The name travels as $0 instead of being pasted
    // into the script, so it needs no quoting.
    return run({"sh", "-c", "command -v \"$0\"", program});
}

// Best wall time of a program over a few runs.
Seconds timeTool(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    Seconds best;
    for (int i = 0; i < kToolRuns; ++i) {
        const auto t0 = Clock::now();
        // One failed run discards the earlier times too, so a result means that all kToolRuns runs
        // succeeded.
        if (!run(args, env)) return std::nullopt;
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        if (!best || s < *best) best = s;
    }
    return best;
}

struct Ppm {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// Reads a binary PPM with 8-bit samples. On failure it returns an empty Ppm, 0 x 0 with no pixels,
// and callers detect that by the size.
Ppm readPpm(const fs::path& path) {
    Ppm p;
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> p.width >> p.height >> maxval;
    // Exactly one whitespace byte separates the header from the pixels. Skipping more could
    // swallow pixel bytes that happen to look like spaces.
    in.get();
    // The limits are checked before the resize, so a bad header cannot ask for a huge buffer.
    if (magic != "P6" || maxval != 255 || p.width <= 0 || p.height <= 0 || p.width > 30000 ||
        p.height > 30000)
        return {};
    p.rgb.resize(size_t(p.width) * size_t(p.height) * 3);
    in.read(reinterpret_cast<char*>(p.rgb.data()), std::streamsize(p.rgb.size()));
    if (!in) return {};
    return p;
}

// RGB and BGR are each other's byte swap.
std::vector<uint8_t> swapRB(const std::vector<uint8_t>& px) {
    std::vector<uint8_t> out(px.size());
    // Testing i + 2 instead of size - 2 avoids unsigned wrap-around on an empty vector.
    for (size_t i = 0; i + 2 < px.size(); i += 3)
        out[i] = px[i + 2], out[i + 1] = px[i + 1], out[i + 2] = px[i];
    return out;
}

// Peak signal-to-noise ratio in dB over all bytes; identical pictures give infinity. If each byte
// is off by 1, the mean square is 1 and the result about 48.1. b must be at least as long as a and
// use the same channel order.
double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - b[i];
        sum += d * d;
    }
    return sum == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / (sum / double(a.size())));
}

// Best time of one operation on a fresh copy of the photo each run.
double timeOp(Qimg* img, const std::vector<uint8_t>& bgr, const std::function<void(Qimg*)>& op) {
    double best = 1e9;
    for (int i = 0; i < kRuns; ++i) {
        // The operations change the picture in place, so without this reset the second run would
        // work on the first one's result. It comes before the clock starts and is not timed.
        RokImgSetPixels(img, kWidth, kHeight, 24, bgr.data(), nullptr);
        const auto t0 = Clock::now();
        op(img);
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
        if (RokGetError() != 0) std::fprintf(stderr, "error %d: %s\n", RokGetError(), RokGetErrorStr());
    }
    return best;
}

// Megapixels per second: the photo has 6, so 0.05 s gives "120". A missing or zero time gives a
// dash.
std::string mps(Seconds seconds) {
    if (!seconds || *seconds <= 0) return "—";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", kMegapixels / *seconds);
    return buf;
}

// Divides the other tool's time by ours, so above 1 means librok is faster: 0.05 s against 0.10 s
// gives "2.00".
std::string ratio(double ours, Seconds theirs) {
    if (!theirs || *theirs <= 0) return "";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", *theirs / ours);
    return buf;
}

// Pairs a librok filter with the 3 x 3 mask that vips gets for the same row. w runs row by row;
// the weighted sum is divided by scale, then offset is added.
struct Kernel {
    const char* name;
    void (*op)(Qimg*);
    int w[9], scale, offset;
};

#ifdef ROK_BENCH_VIPS
// One vips operation from the photo in memory to an image in memory, best of the runs.
Seconds timeVips(VipsImage* in, const std::function<int(VipsImage*, VipsImage**)>& op) {
    Seconds best;
    for (int i = 0; i < kRuns; ++i) {
        const auto t0 = Clock::now();
        VipsImage* out = nullptr;
        if (op(in, &out) != 0) return std::nullopt;
        size_t size = 0;
        // vips works lazily: op merely sets up the operation, and the pixels are computed while
        // they are written here. The clock therefore has to stop after this call.
        void* mem = vips_image_write_to_memory(out, &size);
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        g_free(mem);
        g_object_unref(out);
        if (!mem) return std::nullopt;
        if (!best || s < *best) best = s;
    }
    return best;
}

// Index i maps to column i % 3 and row i / 3, so w[5] lands in column 2, row 1. The caller owns
// the returned image and must unref it.
VipsImage* maskOf(const Kernel& k) {
    VipsImage* m = vips_image_new_matrix(3, 3);
    for (int i = 0; i < 9; ++i) *VIPS_MATRIX(m, i % 3, i / 3) = k.w[i];
    vips_image_set_double(m, "scale", k.scale);
    vips_image_set_double(m, "offset", k.offset);
    return m;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    const fs::path source = argc > 1 ? argv[1] : "/usr/share/backgrounds/mate/nature/Garden.jpg";
    const fs::path dir = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "imaging-bench";
    fs::create_directories(dir);
    const fs::path ppm = dir / "photo.ppm";
    // Giving both sizes makes ffmpeg stretch the picture to exactly 3000 x 2000 whatever its
    // shape. -y replaces a photo.ppm left by an earlier run instead of asking.
    if (!run({"ffmpeg", "-v", "error", "-y", "-i", source.string(), "-vf",
              "scale=" + std::to_string(kWidth) + ":" + std::to_string(kHeight), "-frames:v", "1", "-f",
              "image2", "-c:v", "ppm", ppm.string()})) {
        std::fprintf(stderr, "ffmpeg could not make %s from %s\n", ppm.c_str(), source.c_str());
        return 1;
    }
    const Ppm photo = readPpm(ppm);
    // Also catches a failed readPpm, which reports 0 x 0. The code below takes kWidth and kHeight
    // as the size of these buffers without asking again.
    if (photo.width != kWidth || photo.height != kHeight) {
        std::fprintf(stderr, "unreadable photo %s\n", ppm.c_str());
        return 1;
    }
    const std::vector<uint8_t> bgr = swapRB(photo.rgb);

#ifdef ROK_BENCH_VIPS
    setenv("VIPS_CONCURRENCY", "1", 1);
    if (VIPS_INIT(argv[0])) return 1;
    vips_concurrency_set(1);
    vips_cache_set_max(0);  // every run computes
    // vips refers to these pixels without copying them, so photo must stay alive and unchanged
    // until vin is released.
    VipsImage* vin =
        vips_image_new_from_memory(photo.rgb.data(), photo.rgb.size(), kWidth, kHeight, 3, VIPS_FORMAT_UCHAR);
    auto vipsLinear = [&](std::array<double, 3> a, std::array<double, 3> b) {
        return timeVips(vin, [=](VipsImage* in, VipsImage** out) mutable {
            // The "uchar" option makes vips return clipped 8-bit values instead of its default
            // float, to match librok's 8-bit result.
            return vips_linear(in, out, a.data(), b.data(), 3, "uchar", TRUE, nullptr);
        });
    };
    auto vipsGamma = [&](double e) {
        return timeVips(
            vin, [=](VipsImage* in, VipsImage** out) { return vips_gamma(in, out, "exponent", e, nullptr); });
    };
    auto vipsConv = [&](const Kernel& k, VipsPrecision precision) {
        // Built once outside timeVips, so the making of the mask is not timed.
        VipsImage* mask = maskOf(k);
        const Seconds s = timeVips(vin, [&](VipsImage* in, VipsImage** out) {
            return vips_conv(in, out, mask, "precision", precision, nullptr);
        });
        g_object_unref(mask);
        return s;
    };
    const char* vipsName = "vips";
#else
    // Without vips the same names yield an empty time, so the tone table below compiles unchanged
    // and shows dashes.
    auto vipsLinear = [](std::array<double, 3>, std::array<double, 3>) { return Seconds(); };
    auto vipsGamma = [](double) { return Seconds(); };
    const char* vipsName = "vips (not built: libvips-dev missing)";
#endif

    Qimg* img = RokImgCreate();
    std::printf("photo: %s scaled to %d x %d (%.0f megapixels); best of %d runs, one thread; %s\n\n",
                source.c_str(), kWidth, kHeight, kMegapixels, kRuns, vipsName);
    std::printf("| operation | librok MP/s | compared with | its MP/s | librok speed / its speed |\n");
    std::printf("|---|---|---|---|---|\n");
    // IMAGING_BENCH_ONLY=text keeps only the rows whose name holds the text.
    const char* only = std::getenv("IMAGING_BENCH_ONLY");
    // Matches any part of the name, with case: "remap" keeps both the three-table row and the one
    // with 16 fixed colours.
    const auto wanted = [&](const std::string& name) {
        return !only || name.find(only) != std::string::npos;
    };
    auto row = [&](const std::string& name, double ours, const std::string& what, Seconds theirs) {
        std::printf("| %s | %s | %s | %s | %s |\n", name.c_str(), mps(ours).c_str(), what.c_str(),
                    mps(theirs).c_str(), ratio(ours, theirs).c_str());
        // Shows each finished row at once, even when stdout goes to a pipe or file.
        std::fflush(stdout);
    };

    // Static, so that the lambda in the table can use it without a capture.
    static uint8_t negative[256];
    for (int i = 0; i < 256; ++i) negative[i] = uint8_t(255 - i);
    // theirs is a function rather than a time, so the vips runs of a row that is not wanted are
    // skipped.
    struct Tone {
        const char* name;
        std::function<void(Qimg*)> op;
        const char* what;
        std::function<Seconds()> theirs;
    };
    const std::vector<Tone> tones = {
        {"brightness 20", [](Qimg* m) { RokImgBrightness(m, 20, 20, 20); }, "vips linear 1, 51 (uchar)",
         [&] {
             // 51 is 20 percent of 255.
             return vipsLinear({1, 1, 1}, {51, 51, 51});
         }},
        {"contrast 50", [](Qimg* m) { RokImgContrast(m, 50, 50, 50); }, "vips linear 2, -128 (uchar)",
         [&] {
             // 2x - 128 keeps 128 in place and doubles the distance from it: 100 becomes 72, and
             // 200 gives 272, clipped to 255.
             return vipsLinear({2, 2, 2}, {-128, -128, -128});
         }},
        {"gamma 2.0", [](Qimg* m) { RokImgGamma(m, 2.0, 2.0, 2.0); }, "vips gamma exponent 2",
         [&] { return vipsGamma(2.0); }},
        {"solarize 128", [](Qimg* m) { RokImgSolarize(m, 128, 128, 128); }, "vips linear -1, 255 (uchar)",
         [&] {
             return vipsLinear({-1, -1, -1}, {255, 255, 255});
         }},
        {"white balance 255 230 200", [](Qimg* m) { RokImgWhiteBalance(m, 255, 230, 200); },
         "vips linear (1.3 1.1 1), (-5 -5 0) (uchar)",
         [&] {
             // In R, G, B order like the vips image, while the label lists the factors from blue
             // to red. Blue 200 becomes 1.3 * 200 - 5 = 255.
             return vipsLinear({1, 1.1, 1.3}, {0, -5, -5});
         }},
        {"remap (three tables)", [](Qimg* m) { RokImgRemap(m, negative, negative, negative); },
         "vips linear -1, 255 (uchar)",
         [&] {
             return vipsLinear({-1, -1, -1}, {255, 255, 255});
         }},
        {"saturation 50", [](Qimg* m) { RokImgSaturation(m, 50); }, "—", [] { return Seconds(); }},
    };
    for (const auto& t : tones)
        if (wanted(t.name)) row(t.name, timeOp(img, bgr, t.op), t.what, t.theirs());

    // In the first three masks the weights add up to the scale, so flat areas keep their value:
    // soften has 16 / 16. In the last two they add up to 0, so flat areas become the offset, 0 for
    // find edges and 255 for trace contour.
    const Kernel kernels[] = {
        {"soften", RokImgSoften, {1, 1, 1, 1, 8, 1, 1, 1, 1}, 16, 0},
        {"sharpen", RokImgSharpen, {0, -1, 0, -1, 8, -1, 0, -1, 0}, 4, 0},
        {"edge enhance", RokImgEdgeEnhance, {-1, -2, -1, -2, 16, -2, -1, -2, -1}, 4, 0},
        {"find edges", RokImgFindEdges, {-1, -3, -1, -3, 16, -3, -1, -3, -1}, 1, 0},
        {"trace contour", RokImgTraceContour, {0, -2, 0, -2, 8, -2, 0, -2, 0}, 1, 255},
    };
    for (const auto& k : kernels) {
        if (!wanted(k.name)) continue;
        // Timed once and set against both vips precisions below.
        const double ours = timeOp(img, bgr, k.op);
#ifdef ROK_BENCH_VIPS
        row(k.name, ours, "vips conv, same mask, integer precision", vipsConv(k, VIPS_PRECISION_INTEGER));
        row(k.name, ours, "vips conv, same mask, float (its default)", vipsConv(k, VIPS_PRECISION_FLOAT));
#else
        row(k.name, ours, "vips conv", std::nullopt);
#endif
    }

    if (wanted("chaos 3"))
        row("chaos 3", timeOp(img, bgr, [](Qimg* m) { RokImgChaos(m, 3); }), "—", std::nullopt);
    if (wanted("pixelize 8 x 8"))
        row("pixelize 8 x 8", timeOp(img, bgr, [](Qimg* m) { RokImgPixelize(m, 8, 8); }), "—", std::nullopt);
    // timeOp resets the picture but not what RokImgAverageAdd gathers across runs, hence a clear
    // before and after this row.
    RokImgAverageClear();
    if (wanted("average add")) row("average add", timeOp(img, bgr, RokImgAverageAdd), "—", std::nullopt);
    RokImgAverageClear();
    std::vector<uint8_t> vga(768, 0);
    // Bits 0, 1 and 2 of the index switch the three bytes of an entry to 255, 254 and 252, so
    // entry 5 is 255, 0, 252.
    for (int i = 0; i < 16; ++i) {
        vga[3 * i] = uint8_t((i & 1) * 255);
        vga[3 * i + 1] = uint8_t((i & 2) * 127);
        vga[3 * i + 2] = uint8_t((i & 4) * 63);
    }
    if (wanted("remap to 16 fixed colours"))
        row("remap to 16 fixed colours",
            timeOp(img, bgr, [&](Qimg* m) { RokImgRemapToCustomPalette(m, vga.data(), 16); }), "—",
            std::nullopt);

    if (!wanted("reduce to 256 colours")) {
        RokImgFree(img);
        return 0;
    }
    // The reduction to 256 colours beside ImageMagick's, each with its PSNR against the photo. ImageMagick
    // runs as a program: its PPM read and write, timed alone, are taken off.
    const double ours = timeOp(img, bgr, [](Qimg* m) { ImgConvBpp(m, m, 8); });
    // Turns the 8-bit picture of timeOp's last run back into three bytes a pixel for psnr: index 5
    // takes palette bytes 15 to 17. Reading pixPtr straight through relies on rows without
    // padding.
    std::vector<uint8_t> mine(bgr.size());
    for (int64_t i = 0; i < int64_t(kWidth) * kHeight; ++i) {
        const uint8_t* e = img->palette + 3 * img->pixPtr[i];
        std::copy(e, e + 3, mine.begin() + 3 * i);
    }
    const std::string convert = have("convert-im6.q16") ? "convert-im6.q16" : "convert";
    // Holds ImageMagick to one thread, like the other timings.
    const std::vector<std::string> imEnv = {"MAGICK_THREAD_LIMIT=1", "OMP_NUM_THREADS=1"};
    const fs::path imOut = dir / "im.ppm", imCopy = dir / "im-copy.ppm";
    Seconds im;
    const Seconds imBase = timeTool({convert, ppm.string(), imCopy.string()}, imEnv);
    const Seconds imRun =
        timeTool({convert, ppm.string(), "-colors", "256", "+dither", imOut.string()}, imEnv);
    // With 1.9 s for the reduction and 0.3 s for the plain copy, 1.6 s remain. The floor keeps the
    // time positive when noise makes the copy the slower one; a failed run leaves im empty.
    if (imBase && imRun) im = std::max(*imRun - *imBase, 1e-6);
    row("reduce to 256 colours", ours, "ImageMagick -colors 256 +dither", im);
    const Ppm theirs = readPpm(imOut);
    std::printf("\nPSNR against the photo: librok %.2f dB", psnr(bgr, mine));
    // psnr indexes both pictures by the length of the first, so they must be equally long; an
    // unreadable result has no pixels and is left out.
    if (theirs.rgb.size() == photo.rgb.size())
        std::printf(", ImageMagick %.2f dB", psnr(photo.rgb, theirs.rgb));
    std::printf("\n");
    RokImgFree(img);
#ifdef ROK_BENCH_VIPS
    // Released before the shutdown and while photo still holds its pixels.
    g_object_unref(vin);
    vips_shutdown();
#endif
    return 0;
}
