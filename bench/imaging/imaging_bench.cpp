// Times every tone, filter and palette operation on a 24-bit 3000 x 2000 photo and prints megapixels per
// second beside the same work in vips (one thread) and ImageMagick's 256-colour reduction, with PSNR.
//   imaging_bench [photo] [work folder]
// The photo (any picture ffmpeg reads) is scaled to 3000 x 2000; the default is a MATE background.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "librok/frame/rok.h"
#include "librok/imaging/qimg.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int32_t kWidth = 3000, kHeight = 2000;
constexpr double kMegapixels = kWidth * double(kHeight) / 1e6;
constexpr int kRuns = 5, kToolRuns = 3;

// Runs a program without a shell; true when it exits with 0.
bool run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(127);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool have(const std::string& program) {
    return run({"sh", "-c", "command -v " + program});
}

// Best wall time of a program over a few runs, in seconds; nullopt when it fails.
std::optional<double> timeTool(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    std::optional<double> best;
    for (int i = 0; i < kToolRuns; ++i) {
        const auto t0 = Clock::now();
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

Ppm readPpm(const fs::path& path) {
    Ppm p;
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> p.width >> p.height >> maxval;
    in.get();
    if (magic != "P6" || maxval != 255 || p.width <= 0 || p.height <= 0) return {};
    p.rgb.resize(size_t(p.width) * p.height * 3);
    in.read(reinterpret_cast<char*>(p.rgb.data()), std::streamsize(p.rgb.size()));
    if (!in) return {};
    return p;
}

std::vector<uint8_t> toBgr(const std::vector<uint8_t>& rgb) {
    std::vector<uint8_t> bgr(rgb.size());
    for (size_t i = 0; i < rgb.size(); i += 3)
        bgr[i] = rgb[i + 2], bgr[i + 1] = rgb[i + 1], bgr[i + 2] = rgb[i];
    return bgr;
}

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
        RokImgSetPixels(img, kWidth, kHeight, 24, bgr.data(), nullptr);
        const auto t0 = Clock::now();
        op(img);
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
        if (RokGetError() != 0) std::fprintf(stderr, "error %d: %s\n", RokGetError(), RokGetErrorStr());
    }
    return best;
}

std::string mps(std::optional<double> seconds) {
    if (!seconds || *seconds <= 0) return "—";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", kMegapixels / *seconds);
    return buf;
}

std::string ratio(double ours, std::optional<double> theirs) {
    if (!theirs || *theirs <= 0) return "";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f×", *theirs / ours);
    return buf;
}

struct Kernel {
    const char* name;
    void (*op)(Qimg*);
    int w[9], scale, offset;
};

void writeMask(const fs::path& path, const Kernel& k) {
    std::ofstream out(path);
    out << "3 3 " << k.scale << " " << k.offset << "\n";
    for (int r = 0; r < 3; ++r) out << k.w[3 * r] << " " << k.w[3 * r + 1] << " " << k.w[3 * r + 2] << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path source = argc > 1 ? argv[1] : "/usr/share/backgrounds/mate/nature/Garden.jpg";
    const fs::path dir = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "imaging-bench";
    fs::create_directories(dir);
    const fs::path ppm = dir / "photo.ppm", vin = dir / "photo.v", vout = dir / "out.v";
    if (!run({"ffmpeg", "-v", "error", "-y", "-i", source.string(), "-vf",
              "scale=" + std::to_string(kWidth) + ":" + std::to_string(kHeight), "-frames:v", "1", "-f",
              "image2", "-c:v", "ppm", ppm.string()})) {
        std::fprintf(stderr, "ffmpeg could not make %s from %s\n", ppm.c_str(), source.c_str());
        return 1;
    }
    const Ppm photo = readPpm(ppm);
    if (photo.width != kWidth || photo.height != kHeight) {
        std::fprintf(stderr, "unreadable photo %s\n", ppm.c_str());
        return 1;
    }
    const std::vector<uint8_t> bgr = toBgr(photo.rgb);

    // vips: one thread; its load and save of the native format are timed alone and taken off.
    const std::vector<std::string> vipsEnv = {"VIPS_CONCURRENCY=1"};
    const bool vips = have("vips") && run({"vips", "copy", ppm.string(), vin.string()});
    std::optional<double> vipsCopy;
    if (vips) vipsCopy = timeTool({"vips", "copy", vin.string(), vout.string()}, vipsEnv);
    auto vipsOp = [&](std::vector<std::string> args) -> std::optional<double> {
        if (!vips || !vipsCopy) return std::nullopt;
        args.insert(args.begin() + 2, {vin.string(), vout.string()});
        const auto t = timeTool(args, vipsEnv);
        if (!t) return std::nullopt;
        return std::max(*t - *vipsCopy, 1e-6);
    };

    Qimg* img = RokImgCreate();
    std::printf("photo: %s scaled to %d x %d (%.1f megapixels), best of %d runs (tools: %d)\n\n",
                source.c_str(), kWidth, kHeight, kMegapixels, kRuns, kToolRuns);
    std::printf("| operation | librok MP/s | comparison | comparison MP/s | librok / comparison |\n");
    std::printf("|---|---|---|---|---|\n");
    auto row = [&](const char* name, double ours, const char* what, std::optional<double> theirs) {
        std::printf("| %s | %s | %s | %s | %s |\n", name, mps(ours).c_str(), what, mps(theirs).c_str(),
                    ratio(ours, theirs).c_str());
        std::fflush(stdout);
    };

    struct Tone {
        const char* name;
        std::function<void(Qimg*)> op;
        const char* what;
        std::vector<std::string> vipsArgs;
    };
    const std::vector<Tone> tones = {
        {"brightness 20",
         [](Qimg* m) { RokImgBrightness(m, 20, 20, 20); },
         "vips linear 1 51 --uchar",
         {"vips", "linear", "1", "51", "--uchar"}},
        {"contrast 50",
         [](Qimg* m) { RokImgContrast(m, 50, 50, 50); },
         "vips linear 2 -128 --uchar",
         {"vips", "linear", "2", "-128", "--uchar"}},
        {"gamma 2.0",
         [](Qimg* m) { RokImgGamma(m, 2.0, 2.0, 2.0); },
         "vips gamma --exponent 2",
         {"vips", "gamma", "--exponent", "2"}},
        {"solarize 128",
         [](Qimg* m) { RokImgSolarize(m, 128, 128, 128); },
         "vips linear -1 255 --uchar",
         {"vips", "linear", "-1", "255", "--uchar"}},
        {"white balance 255 230 200",
         [](Qimg* m) { RokImgWhiteBalance(m, 255, 230, 200); },
         "vips linear \"1 1.1 1.3\" \"0 -5 -5\" --uchar",
         {"vips", "linear", "1 1.1 1.3", "0 -5 -5", "--uchar"}},
        {"remap (3 tables)",
         [](Qimg* m) {
             static uint8_t t[256];
             for (int i = 0; i < 256; ++i) t[i] = uint8_t(255 - i);
             RokImgRemap(m, t, t, t);
         },
         "vips linear -1 255 --uchar",
         {"vips", "linear", "-1", "255", "--uchar"}},
        {"saturation 50", [](Qimg* m) { RokImgSaturation(m, 50); }, "—", {}},
    };
    for (const auto& t : tones)
        row(t.name, timeOp(img, bgr, t.op), t.what, t.vipsArgs.empty() ? std::nullopt : vipsOp(t.vipsArgs));

    const Kernel kernels[] = {
        {"soften", RokImgSoften, {1, 1, 1, 1, 8, 1, 1, 1, 1}, 16, 0},
        {"sharpen", RokImgSharpen, {0, -1, 0, -1, 8, -1, 0, -1, 0}, 4, 0},
        {"edge enhance", RokImgEdgeEnhance, {-1, -2, -1, -2, 16, -2, -1, -2, -1}, 4, 0},
        {"find edges", RokImgFindEdges, {-1, -3, -1, -3, 16, -3, -1, -3, -1}, 1, 0},
        {"trace contour", RokImgTraceContour, {0, -2, 0, -2, 8, -2, 0, -2, 0}, 1, 255},
    };
    for (const auto& k : kernels) {
        const fs::path mask = dir / (std::string("mask-") + std::to_string(&k - kernels) + ".mat");
        writeMask(mask, k);
        const double ours = timeOp(img, bgr, k.op);
        row(k.name, ours, "vips conv --precision integer",
            vipsOp({"vips", "conv", mask.string(), "--precision", "integer"}));
    }
    for (const auto& k : kernels) {
        const fs::path mask = dir / (std::string("mask-") + std::to_string(&k - kernels) + ".mat");
        const double ours = timeOp(img, bgr, k.op);
        row(k.name, ours, "vips conv (float, its default)", vipsOp({"vips", "conv", mask.string()}));
    }

    row("chaos 3", timeOp(img, bgr, [](Qimg* m) { RokImgChaos(m, 3); }), "—", std::nullopt);
    row("pixelize 8 x 8", timeOp(img, bgr, [](Qimg* m) { RokImgPixelize(m, 8, 8); }), "—", std::nullopt);
    RokImgAverageClear();
    row("average add", timeOp(img, bgr, RokImgAverageAdd), "—", std::nullopt);
    RokImgAverageClear();
    std::vector<uint8_t> vga(768, 0);
    for (int i = 0; i < 16; ++i)
        vga[3 * i] = uint8_t((i & 1) * 255), vga[3 * i + 1] = uint8_t((i & 2) * 127),
                vga[3 * i + 2] = uint8_t((i & 4) * 63);
    row("remap to 16 fixed colours",
        timeOp(img, bgr, [&](Qimg* m) { RokImgRemapToCustomPalette(m, vga.data(), 16); }), "—", std::nullopt);

    // The reduction to 256 colours beside ImageMagick's, each with its PSNR against the photo.
    const double ours = timeOp(img, bgr, [](Qimg* m) { ImgConvBpp(m, m, 8); });
    std::vector<uint8_t> mine(bgr.size());
    for (int64_t i = 0; i < int64_t(kWidth) * kHeight; ++i) {
        const uint8_t* e = img->palette + 3 * img->pixPtr[i];
        std::copy(e, e + 3, mine.begin() + 3 * i);
    }
    const std::string convert = have("convert-im6.q16") ? "convert-im6.q16" : "convert";
    const std::vector<std::string> imEnv = {"MAGICK_THREAD_LIMIT=1", "OMP_NUM_THREADS=1"};
    const fs::path imOut = dir / "im.ppm", imCopy = dir / "im-copy.ppm";
    std::optional<double> im;
    const auto imBase = timeTool({convert, ppm.string(), imCopy.string()}, imEnv);
    const auto imRun = timeTool({convert, ppm.string(), "-colors", "256", "+dither", imOut.string()}, imEnv);
    if (imBase && imRun) im = std::max(*imRun - *imBase, 1e-6);
    row("reduce to 256 colours", ours, "ImageMagick -colors 256 +dither (1 thread)", im);
    const Ppm theirs = readPpm(imOut);
    std::printf("\nPSNR against the photo: librok %.2f dB", psnr(bgr, mine));
    if (theirs.rgb.size() == photo.rgb.size())
        std::printf(", ImageMagick %.2f dB", psnr(photo.rgb, theirs.rgb));
    std::printf(
        "\nvips load and save of its own format (%s MP/s) and ImageMagick's PPM read and write are timed "
        "alone and taken off their figures.\n",
        mps(vipsCopy).c_str());
    RokImgFree(img);
    return 0;
}
