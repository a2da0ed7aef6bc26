// Walks every export of rok.h with null, freed and foreign handles: failure values, error codes, survival.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "librok/frame/rok.h"

namespace {

// ---- what an export gave back ----
struct None {
    // std::variant can be compared only if each alternative can, so the empty type needs this
    // operator. Having a type of its own keeps an export without a result apart from one that
    // returned 0.
    bool operator==(const None&) const = default;
};
using Value = std::variant<None, int64_t, double>;
const Value kVoid = None{};
// Integers, flags and error codes all widen to int64_t, so the table can write expected results
// without caring about the export's exact return type.
Value I(int64_t v) {
    return v;
}
Value D(double v) {
    return v;
}
// A pointer becomes its integer address, so a null pointer compares equal to kNull and shares the
// int64_t alternative with flags and counts.
Value P(const void* p) {
    return int64_t(reinterpret_cast<intptr_t>(p));
}
const Value kNull = int64_t(0);
const Value kFalse = int64_t(0);

// Used for failure messages; comparisons go through same and not through this text.
std::string text(const Value& v) {
    if (std::holds_alternative<None>(v)) return "(none)";
    if (auto* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
    return std::to_string(std::get<double>(v));
}
// The alternatives must match before the values are looked at: I(0) and D(0) differ, so a row has
// to state the right result type. Doubles may differ by less than 0.0001, the rest must be equal.
bool same(const Value& a, const Value& b) {
    if (a.index() != b.index()) return false;
    if (auto* d = std::get_if<double>(&a)) return std::fabs(*d - std::get<double>(b)) < 0.0001;
    return a == b;
}

// ---- handle kinds ----
enum Kind { Out, In, Codecs, List, Img, Snd, Text, Dib, DibWin3 };
// Indexed by Kind, so the names must stay in the order of the enum. badHandles loops from Out to
// DibWin3, which means a new kind has to go between those two or the loop end has to move.
const char* const kKindName[] = {"output", "read", "codec list", "file list", "image",
                                 "sound",  "text", "DIB",        "packed DIB"};

// Leaves the error code as it was: the walk sets 100 first and expects it afterwards.
constexpr int32_t kKeep = -1;

// The result of an error-code export for a null handle: the code itself.
constexpr int64_t kResultIsCode = INT64_MIN;

// One row tests one handle argument of one export. An export with two handles gets two rows, as
// RokImgCopy does for its target and its source, and the argument not being tested is taken from
// Live so that it cannot be the cause of a failure.
struct Probe {
    std::string name;  // the export
    Kind kind;         // the handle argument probed
    std::function<Value(void*)> call;
    // Also expected for a null handle, unless nullValue says otherwise.
    Value fail;                                     // result for a freed or foreign handle
    // A set, because some exports may answer with either of two codes. Containing kKeep switches
    // the null test to checking that an earlier error survives.
    std::set<int32_t> nullCodes;                    // error codes allowed after a null handle
    std::optional<Value> nullValue = std::nullopt;  // result for a null handle when it differs from `fail`
    // Rows that need other codes here, such as the two DIB releases, must fill nullValue first;
    // they pass {} for it, which leaves it unset.
    std::set<int32_t> badCodes{100};                // error codes allowed after a freed or foreign handle
};

// Exports that take no handle: called with null pointers where they take any, to show they survive.
struct Plain {
    std::string name;
    // Takes no argument and returns nothing: a row that cares about a result checks it inside the
    // lambda with EXPECT.
    std::function<void()> call;
};

// Live objects for the arguments that are not probed.
struct Live {
    // The members are created in this order before the constructor body runs, so the body can
    // already use img and snd.
    QrokOutput* out = RokCreate();
    Qimg* img = RokImgCreate();
    RokSound* snd = RokSndCreate();
    TextParams* text = RokTextCreate();
    RokFileList* list = RokListCreate();
    // Stays null until the constructor body, because it is made from img, which has no pixels
    // before RokImgRedim.
    RokDIB dib = nullptr;
    Live() {
        RokImgRedim(img, 8, 8, 24);
        dib = RokImgToDIB(img);
        // 100 samples of 2 channels need 200 16-bit values.
        std::vector<int16_t> samples(200, 0);
        RokSndSetSamples(snd, 100, 44100, 2, 16, samples.data());
    }
    // Each object goes back to the release function of its own kind, and the DIB is released
    // before the image it was made from.
    ~Live() {
        RokReleaseDIB(dib);
        RokListFree(list);
        RokTextFree(text);
        RokSndFree(snd);
        RokImgFree(img);
        RokFree(out);
    }
};

// An address that no create function returned. It is static, aligned and 64 KiB long, so an export
// that looks at the memory before refusing the handle still reads inside the array.
alignas(64) unsigned char g_foreign[1 << 16];

std::filesystem::path scratch() {
    // Uses the build directory when ROK_BINARY_DIR is set and the system's temporary directory
    // otherwise. Creating a directory that already exists is no error, so this can be called again
    // and again.
    const char* bin = std::getenv("ROK_BINARY_DIR");
    auto dir = (bin ? std::filesystem::path(bin) : std::filesystem::temp_directory_path()) / "export_walk";
    std::filesystem::create_directories(dir);
    return dir;
}

// A 2 x 2 24-bit BMP written by hand, to get a real read handle.
std::string smallBmp() {
    const auto path = scratch() / "walk.bmp";
    const unsigned char header[54] = {'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0,  0, 0, 40, 0, 0,
                                      0,   2,   0,  0, 0, 2, 0, 0, 0, 1, 0,  24, 0, 0, 0,  0, 0,
                                      16,  0,   0,  0, 0, 0, 0, 0, 0, 0, 0,  0,  0, 0, 0};
    // Binary mode keeps the bytes as they are on platforms that would translate line ends. Each
    // call writes the file anew, and the stream closes as the function returns, before the caller
    // can open the path.
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(header), sizeof header);
    // Two pixels of 3 bytes take 6 bytes, and BMP rows are padded to a multiple of 4, so each row
    // takes 8 and the two take 16.
    const unsigned char rows[16] = {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0};
    f.write(reinterpret_cast<const char*>(rows), sizeof rows);
    return path.string();
}

// Freed handles of every kind that can be made here; foreign pointers for all.
std::map<Kind, std::vector<void*>> badHandles() {
    std::map<Kind, std::vector<void*>> bad;
    // Gives each kind at least one entry, so that the lookup with at() in the freed-handle test
    // cannot throw, even for a kind whose real handle could not be made.
    for (int k = Out; k <= DibWin3; ++k) bad[Kind(k)].push_back(g_foreign);
    // Frees a real handle and then records its address. The pointer is kept only to be passed to
    // exports; the test itself must not read through it.
    auto stale = [&](Kind k, void* h, const std::function<void(void*)>& free) {
        // A create or open call that returned null adds nothing; the kind then keeps just its
        // foreign pointer.
        if (!h) return;
        free(h);
        bad[k].push_back(h);
    };
    stale(Out, RokCreate(), [](void* h) { RokFree(static_cast<QrokOutput*>(h)); });
    stale(Img, RokImgCreate(), [](void* h) { RokImgFree(static_cast<Qimg*>(h)); });
    stale(Snd, RokSndCreate(), [](void* h) { RokSndFree(static_cast<RokSound*>(h)); });
    stale(Text, RokTextCreate(), [](void* h) { RokTextFree(static_cast<TextParams*>(h)); });
    stale(List, RokListCreate(), [](void* h) { RokListFree(static_cast<RokFileList*>(h)); });
    stale(In, RokReadOpen(smallBmp().c_str(), 0, nullptr, 0),
          [](void* h) { RokReadClose(static_cast<QrokInput*>(h)); });
    // The list is built for the format that the name x.wav maps to.
    stale(Codecs, RokCodecsAudioCreate(RokGetFileFmt("x.wav"), 44100, 2, 16),
          [](void* h) { RokCodecsFree(static_cast<RokCodecList*>(h)); });
    // Both kinds of DIB need an image with pixels, so this one is sized first and freed only after
    // the two DIBs have been made and released.
    Qimg* img = RokImgCreate();
    RokImgRedim(img, 4, 4, 24);
    stale(Dib, RokImgToDIB(img), [](void* h) { RokReleaseDIB(h); });
    stale(DibWin3, RokImgToDIBWin3(img), [](void* h) { RokReleaseDIBWin3(h); });
    RokImgFree(img);
    return bad;
}

// A cast without any check. It has to accept addresses that are no T at all, since finding that
// out is the export's job.
template <class T>
T* as(void* h) {
    return static_cast<T*>(h);
}

// Builds the table without calling an export: the calls sit in lambdas that run later. Some of
// them refer to L, so the table must not be used after that Live object is gone.
std::vector<Probe> probes(Live& L) {
    // These output targets are static because the lambdas run after this function has returned,
    // when ordinary locals would no longer exist. The rows share them, and their contents are not
    // checked.
    static int32_t i1, i2, i3, i4;
    static void* p1;
    static void* p2;
    static char name[8192];
    static RokFileInfo info;
    static RokCodecInfo codec;
    static unsigned char buf[1 << 16];
    static RokCanvas canvas{4, 4, 12, 24, buf};
    // Wraps each lambda in the one type that Probe::call has, which keeps the rows short.
    auto fn = [](auto f) { return std::function<Value(void*)>(f); };
    // A null handle ends in the export guard with 100, except where the export ignores null (0) and in the
    // read and write exports, which check their handles first (20 output or read, 21 image, 22 sound). The
    // image and sound operations may name the missing record (21, 22) instead of the guard's 100.
    const std::set<int32_t> k100{100}, k0{0}, k20{20}, k21{21}, k22{22}, keep{kKeep};
    const std::set<int32_t> imgNull{21, 100}, sndNull{22, 100};
    // Getters for settings answer a bad output handle with the automatic value, in its integer or
    // its double form.
    const Value autoI = I(K_AUTO), autoD = D(K_AUTO_DOUBLE);
    std::vector<Probe> v = {
        // ---- image record ----
        {"RokImgFree", Img, fn([](void* h) {
             // Freeing null is allowed and leaves the error at 0, but freeing a handle twice must
             // give 100. The free rows for sounds, texts, outputs, lists, read handles and codec
             // lists follow the same rule.
             RokImgFree(as<Qimg>(h));
             return kVoid;
         }),
         kVoid, k0},
        {"RokImgCopy", Img, fn([&](void* h) {
             RokImgCopy(as<Qimg>(h), L.img);
             return kVoid;
         }),
         kVoid, imgNull},
        {"RokImgCopy",
         Img,
         fn([&](void* h) {
             // The second argument is under test here. A null source may be ignored (0) or refused
             // (100), so both codes are accepted; the target is the live image.
             RokImgCopy(L.img, as<Qimg>(h));
             return kVoid;
         }),
         kVoid,
         {0, 100}},
        {"RokImgRedim", Img, fn([](void* h) {
             // A null image is expected to be ignored without an error, unlike in the operations
             // further down, which must name it.
             RokImgRedim(as<Qimg>(h), 4, 4, 24);
             return kVoid;
         }),
         kVoid, k0},
        {"RokImgClear", Img, fn([](void* h) {
             RokImgClear(as<Qimg>(h), 0);
             return kVoid;
         }),
         kVoid, k0},
        {"RokImgGetInfo", Img, fn([](void* h) {
             RokImgGetInfo(as<Qimg>(h), &i1, &i2, &i3, &i4, &p1, &p2);
             return kVoid;
         }),
         kVoid, imgNull},
        {"RokImgSetPixels", Img, fn([](void* h) {
             // The pixel and palette pointers are null on purpose: the image handle must be
             // refused whatever the other arguments are.
             RokImgSetPixels(as<Qimg>(h), 2, 2, 24, nullptr, nullptr);
             return kVoid;
         }),
         kVoid, imgNull},
        {"RokImgGetPixels", Img, fn([](void* h) {
             RokImgGetPixels(as<Qimg>(h), buf, nullptr);
             return kVoid;
         }),
         kVoid, imgNull},
        {"RokImgGetPixelRGB", Img, fn([](void* h) {
             RokImgGetPixelRGB(as<Qimg>(h), 0, 0, &i1, &i2, &i3);
             return kVoid;
         }),
         kVoid, imgNull},
        {"RokImgToDIB", Img, fn([](void* h) { return P(RokImgToDIB(as<Qimg>(h))); }), kNull, imgNull},
        {"RokImgToDIBWin3", Img, fn([](void* h) { return P(RokImgToDIBWin3(as<Qimg>(h))); }), kNull, imgNull},
        // A DIB the library does not know is not released; false says so.
        {"RokReleaseDIB",
         Dib,
         fn([](void* h) { return I(RokReleaseDIB(h)); }),
         kFalse,
         {0, 100},
         {},
         {0, 100}},
        {"RokReleaseDIBWin3",
         DibWin3,
         fn([](void* h) { return I(RokReleaseDIBWin3(h)); }),
         kFalse,
         {0, 100},
         {},
         {0, 100}},
        {"RokDIBToImg", Img, fn([&](void* h) { return I(RokDIBToImg(as<Qimg>(h), L.dib)); }), kFalse,
         imgNull},
        {"RokDIBToImg", Dib, fn([&](void* h) { return I(RokDIBToImg(L.img, h)); }), kFalse, {0, 100}},
        {"RokImgShow", Img, fn([](void* h) {
             // The canvas is a real one with memory behind it, so the image handle is the only
             // thing wrong with the call.
             RokImgShow(as<Qimg>(h), &canvas, 0, 0);
             return kVoid;
         }),
         kVoid, imgNull},
        {"RokImgShowInRect", Img, fn([](void* h) {
             RokImgShowInRect(as<Qimg>(h), &canvas, 0, 0, 4, 4, -1);
             return kVoid;
         }),
         kVoid, imgNull},
        // ---- geometry ----
        {"RokImgResize", Img, fn([](void* h) {
             RokImgResize(as<Qimg>(h), 4, 4);
             return kVoid;
         }),
         kVoid, imgNull},
        {"RokImgResample", Img, fn([](void* h) {
             RokImgResample(as<Qimg>(h), 4, 4);
             return kVoid;
         }),
         kVoid, imgNull},
        {"RokImgResampleToFit", Img, fn([](void* h) {
             RokImgResampleToFit(as<Qimg>(h), 4, 4, -1, 0);
             return kVoid;
         }),
         kVoid, imgNull},
        {"RokImgRotate", Img, fn([](void* h) {
             RokImgRotate(as<Qimg>(h), 1);
             return kVoid;
         }),
         kVoid, imgNull},
        {"RokImgCrop", Img, fn([](void* h) {
             RokImgCrop(as<Qimg>(h), 0, 0, 2, 2);
             return kVoid;
         }),
         kVoid, imgNull},
        {"RokImgBorder", Img, fn([](void* h) {
             RokImgBorder(as<Qimg>(h), 1, 1, 1, 1, 0);
             return kVoid;
         }),
         kVoid, imgNull},
        {"RokImgInsert", Img, fn([&](void* h) {
             RokImgInsert(as<Qimg>(h), L.img, 0, 0);
             return kVoid;
         }),
         kVoid, imgNull},
        {"RokImgInsert", Img, fn([&](void* h) {
             // The bad handle is the inserted image, and the live one is the target. A refused
             // call must leave the target usable, which the freed-handle test checks at its end.
             RokImgInsert(L.img, as<Qimg>(h), 0, 0);
             return kVoid;
         }),
         kVoid, imgNull},
        {"RokImgFlipVertical", Img, fn([](void* h) {
             RokImgFlipVertical(as<Qimg>(h));
             return kVoid;
         }),
         kVoid, imgNull},
        {"RokImgFlipHorizontal", Img, fn([](void* h) {
             RokImgFlipHorizontal(as<Qimg>(h));
             return kVoid;
         }),
         kVoid, imgNull},
        {"RokImgDeinterlace", Img, fn([](void* h) {
             RokImgDeinterlace(as<Qimg>(h), -1, -1);
             return kVoid;
         }),
         kVoid, imgNull},
        // ---- sound record ----
        {"RokSndFree", Snd, fn([](void* h) {
             RokSndFree(as<RokSound>(h));
             return kVoid;
         }),
         kVoid, k0},
        {"RokSndCopy", Snd, fn([&](void* h) {
             RokSndCopy(as<RokSound>(h), L.snd);
             return kVoid;
         }),
         kVoid, sndNull},
        {"RokSndCopy", Snd, fn([&](void* h) {
             // Null as the source is ignored with code 0, while a null target in the row above
             // must give an error.
             RokSndCopy(L.snd, as<RokSound>(h));
             return kVoid;
         }),
         kVoid, k0},
        {"RokSndResample", Snd, fn([](void* h) {
             RokSndResample(as<RokSound>(h), 22050, 1, 16);
             return kVoid;
         }),
         kVoid, k0},
        {"RokSndGetInfo", Snd, fn([](void* h) {
             RokSndGetInfo(as<RokSound>(h), &i1, &i2, &i3, &i4, &p1);
             return kVoid;
         }),
         kVoid, sndNull},
        {"RokSndSetSamples", Snd, fn([](void* h) {
             RokSndSetSamples(as<RokSound>(h), 10, 44100, 1, 16, buf);
             return kVoid;
         }),
         kVoid, sndNull},
        {"RokSndGetSamples", Snd, fn([](void* h) {
             RokSndGetSamples(as<RokSound>(h), buf);
             return kVoid;
         }),
         kVoid, sndNull},
        // ---- text ----
        {"RokTextFree", Text, fn([](void* h) {
             RokTextFree(as<TextParams>(h));
             return kVoid;
         }),
         kVoid, k0},
        {"RokTextSetFont", Text, fn([](void* h) {
             // The font values are ordinary ones, so a refusal can only come from the handle.
             // presetError relies on this export giving 100 for null.
             RokTextSetFont(as<TextParams>(h), "Arial", 10, 0, 1);
             return kVoid;
         }),
         kVoid, k100},
        {"RokTextSetColor", Text, fn([](void* h) {
             RokTextSetColor(as<TextParams>(h), 0, 0, 0, 0);
             return kVoid;
         }),
         kVoid, k100},
        {"RokTextShadow", Text, fn([](void* h) {
             RokTextShadow(as<TextParams>(h), 1, 1, 1);
             return kVoid;
         }),
         kVoid, k100},
        {"RokTextGetExtents", Text, fn([](void* h) {
             RokTextGetExtents(as<TextParams>(h), "a", &i1, &i2);
             return kVoid;
         }),
         kVoid, k100},
        {"RokImgText", Text, fn([&](void* h) {
             RokImgText(L.img, as<TextParams>(h), 0, 0, "a");
             return kVoid;
         }),
         kVoid, k100},
        {"RokImgText", Img, fn([&](void* h) {
             // Only 21 is accepted for a null image here, whereas the other image operations may
             // also answer 100.
             RokImgText(as<Qimg>(h), L.text, 0, 0, "a");
             return kVoid;
         }),
         kVoid, k21},
        // ---- output handle ----
        {"RokFree", Out, fn([](void* h) {
             RokFree(as<QrokOutput>(h));
             return kVoid;
         }),
         kVoid, k0},
        {"RokSetUserData", Out, fn([](void* h) { return I(RokSetUserData(as<QrokOutput>(h), 7)); }), kNull,
         keep},
        {"RokGetUserData", Out, fn([](void* h) { return I(RokGetUserData(as<QrokOutput>(h))); }), kNull,
         keep},
        {"RokSetFormatPreset", Out,
         fn([](void* h) { return I(RokSetFormatPreset(as<QrokOutput>(h), 0, 0)); }), I(0), k100},
        {"RokSetFormatPreset", Out,
         fn([](void* h) { return I(RokSetFormatPreset(as<QrokOutput>(h), 5, 0)); }), I(0), k100},
        {"RokSetFormatPreset", Out,
         fn([](void* h) { return I(RokSetFormatPreset(as<QrokOutput>(h), 6, -1)); }), I(0), k100},
        {"RokVideoSetFileName", Out, fn([](void* h) {
             // The output setters get plausible values throughout, for the same reason as the text
             // rows: an error has to be about the handle.
             RokVideoSetFileName(as<QrokOutput>(h), "a.mpg");
             return kVoid;
         }),
         kVoid, k100},
        {"RokVideoGetFileName", Out, fn([](void* h) {
             RokVideoGetFileName(as<QrokOutput>(h), name);
             return kVoid;
         }),
         kVoid, k100},
        {"RokVideoSetFileFormat", Out, fn([](void* h) {
             RokVideoSetFileFormat(as<QrokOutput>(h), 1);
             return kVoid;
         }),
         kVoid, k100},
        {"RokVideoGetFileFormat", Out,
         fn([](void* h) { return I(RokVideoGetFileFormat(as<QrokOutput>(h))); }), autoI, k100},
        {"RokVideoSetFormat", Out, fn([](void* h) {
             RokVideoSetFormat(as<QrokOutput>(h), 8, 8, 24);
             return kVoid;
         }),
         kVoid, k100},
        {"RokVideoGetFormat", Out, fn([](void* h) {
             RokVideoGetFormat(as<QrokOutput>(h), &i1, &i2, &i3);
             return kVoid;
         }),
         kVoid, k100},
        {"RokVideoSetCodec", Out, fn([](void* h) {
             RokVideoSetCodec(as<QrokOutput>(h), 1);
             return kVoid;
         }),
         kVoid, k100},
        {"RokVideoGetCodec", Out, fn([](void* h) { return I(RokVideoGetCodec(as<QrokOutput>(h))); }), autoI,
         k100},
        {"RokVideoSetCodecData", Out, fn([](void* h) {
             RokVideoSetCodecData(as<QrokOutput>(h), buf, 4);
             return kVoid;
         }),
         kVoid, k100},
        {"RokVideoGetCodecData", Out,
         fn([](void* h) { return I(RokVideoGetCodecData(as<QrokOutput>(h), buf)); }), autoI, k100},
        {"RokVideoSetBitRate", Out, fn([](void* h) {
             RokVideoSetBitRate(as<QrokOutput>(h), 1, 1, 1);
             return kVoid;
         }),
         kVoid, k100},
        {"RokVideoGetBitRate", Out, fn([](void* h) {
             RokVideoGetBitRate(as<QrokOutput>(h), &i1, &i2, &i3);
             return kVoid;
         }),
         kVoid, k100},
        {"RokVideoSetQuality", Out, fn([](void* h) {
             RokVideoSetQuality(as<QrokOutput>(h), 50);
             return kVoid;
         }),
         kVoid, k100},
        {"RokVideoGetQuality", Out, fn([](void* h) { return D(RokVideoGetQuality(as<QrokOutput>(h))); }),
         autoD, k100},
        {"RokVideoSetKeyFrameRate", Out, fn([](void* h) {
             RokVideoSetKeyFrameRate(as<QrokOutput>(h), 5);
             return kVoid;
         }),
         kVoid, k100},
        {"RokVideoGetKeyFrameRate", Out,
         fn([](void* h) { return I(RokVideoGetKeyFrameRate(as<QrokOutput>(h))); }), autoI, k100},
        {"RokVideoSetAspectRatio", Out, fn([](void* h) {
             RokVideoSetAspectRatio(as<QrokOutput>(h), 2);
             return kVoid;
         }),
         kVoid, k100},
        {"RokVideoGetAspectRatio", Out,
         fn([](void* h) { return I(RokVideoGetAspectRatio(as<QrokOutput>(h))); }), autoI, k100},
        {"RokVideoSetDithering", Out, fn([](void* h) {
             RokVideoSetDithering(as<QrokOutput>(h), 1);
             return kVoid;
         }),
         kVoid, k100},
        {"RokVideoGetDithering", Out, fn([](void* h) { return I(RokVideoGetDithering(as<QrokOutput>(h))); }),
         autoI, k100},
        {"RokVideoSetFrameRate", Out, fn([](void* h) {
             RokVideoSetFrameRate(as<QrokOutput>(h), 25);
             return kVoid;
         }),
         kVoid, k100},
        {"RokVideoGetFrameRate", Out, fn([](void* h) { return D(RokVideoGetFrameRate(as<QrokOutput>(h))); }),
         autoD, k100},
        {"RokVideoSetKeepDuration", Out, fn([](void* h) {
             RokVideoSetKeepDuration(as<QrokOutput>(h), -1);
             return kVoid;
         }),
         kVoid, k100},
        {"RokVideoGetKeepDuration", Out,
         fn([](void* h) { return I(RokVideoGetKeepDuration(as<QrokOutput>(h))); }), kFalse, k100},
        {"RokVideoHasCodecDlg", Out, fn([](void* h) { return I(RokVideoHasCodecDlg(as<QrokOutput>(h))); }),
         kFalse, k100},
        {"RokVideoShowCodecDlg", Out, fn([](void* h) { return I(RokVideoShowCodecDlg(as<QrokOutput>(h))); }),
         kFalse, k100},
        {"RokVideoAviCodecConfigDlg", Out,
         fn([](void* h) { return I(RokVideoAviCodecConfigDlg(as<QrokOutput>(h))); }), kFalse, k100},
        {"RokAudioSetFileName", Out, fn([](void* h) {
             RokAudioSetFileName(as<QrokOutput>(h), "a.mp2");
             return kVoid;
         }),
         kVoid, k100},
        {"RokAudioGetFileName", Out, fn([](void* h) {
             RokAudioGetFileName(as<QrokOutput>(h), name);
             return kVoid;
         }),
         kVoid, k100},
        {"RokAudioSetFileFormat", Out, fn([](void* h) {
             RokAudioSetFileFormat(as<QrokOutput>(h), 1);
             return kVoid;
         }),
         kVoid, k100},
        {"RokAudioGetFileFormat", Out,
         fn([](void* h) { return I(RokAudioGetFileFormat(as<QrokOutput>(h))); }), autoI, k100},
        {"RokAudioSetFormat", Out, fn([](void* h) {
             RokAudioSetFormat(as<QrokOutput>(h), 44100, 2, 16);
             return kVoid;
         }),
         kVoid, k100},
        {"RokAudioGetFormat", Out, fn([](void* h) {
             RokAudioGetFormat(as<QrokOutput>(h), &i1, &i2, &i3);
             return kVoid;
         }),
         kVoid, k100},
        {"RokAudioSetCodec", Out, fn([](void* h) {
             RokAudioSetCodec(as<QrokOutput>(h), 1);
             return kVoid;
         }),
         kVoid, k100},
        {"RokAudioGetCodec", Out, fn([](void* h) { return I(RokAudioGetCodec(as<QrokOutput>(h))); }), autoI,
         k100},
        {"RokAudioSetBitRate", Out, fn([](void* h) {
             RokAudioSetBitRate(as<QrokOutput>(h), 128);
             return kVoid;
         }),
         kVoid, k100},
        {"RokAudioGetBitRate", Out, fn([](void* h) { return I(RokAudioGetBitRate(as<QrokOutput>(h))); }),
         autoI, k100},
        {"RokAudioSetQuality", Out, fn([](void* h) {
             RokAudioSetQuality(as<QrokOutput>(h), 50);
             return kVoid;
         }),
         kVoid, k100},
        {"RokAudioGetQuality", Out, fn([](void* h) { return D(RokAudioGetQuality(as<QrokOutput>(h))); }),
         autoD, k100},
        {"RokAudioSetTruncateToVideo", Out, fn([](void* h) {
             RokAudioSetTruncateToVideo(as<QrokOutput>(h), -1);
             return kVoid;
         }),
         kVoid, k100},
        {"RokAudioGetTruncateToVideo", Out,
         fn([](void* h) { return I(RokAudioGetTruncateToVideo(as<QrokOutput>(h))); }), I(0), k100},
        {"RokAudioHasCodecDlg", Out, fn([](void* h) { return I(RokAudioHasCodecDlg(as<QrokOutput>(h))); }),
         kFalse, k100},
        {"RokAudioShowCodecDlg", Out, fn([](void* h) { return I(RokAudioShowCodecDlg(as<QrokOutput>(h))); }),
         kFalse, k100},
        {"RokAviAddCustomInfo", Out, fn([](void* h) {
             RokAviAddCustomInfo(as<QrokOutput>(h), "INAM", "x");
             return kVoid;
         }),
         kVoid, k100},
        {"RokAviClearCustomInfo", Out, fn([](void* h) {
             RokAviClearCustomInfo(as<QrokOutput>(h));
             return kVoid;
         }),
         kVoid, k100},
        {"RokVideoGetBytesWritten", Out,
         fn([](void* h) { return D(RokVideoGetBytesWritten(as<QrokOutput>(h))); }), D(0), k100},
        {"RokAudioGetBytesWritten", Out,
         fn([](void* h) { return D(RokAudioGetBytesWritten(as<QrokOutput>(h))); }), D(0), k100},
        // ---- sources and callbacks ----
        {"RokAssignVideoSource", Out, fn([](void* h) {
             // The cast to void* lets P turn a function pointer into a comparable number. Null is
             // what these exports return for a null callback on a live handle too, so for a freed
             // handle the error code, not the result, shows the refusal.
             return P(reinterpret_cast<void*>(RokAssignVideoSource(as<QrokOutput>(h), nullptr)));
         }),
         kNull, keep},
        {"RokAssignVideoFunc", Out, fn([](void* h) {
             return P(reinterpret_cast<void*>(RokAssignVideoFunc(as<QrokOutput>(h), nullptr)));
         }),
         kNull, keep},
        {"RokAssignAudioSource", Out, fn([](void* h) {
             return P(reinterpret_cast<void*>(RokAssignAudioSource(as<QrokOutput>(h), nullptr)));
         }),
         kNull, keep},
        {"RokAssignAudioFunc", Out, fn([](void* h) {
             return P(reinterpret_cast<void*>(RokAssignAudioFunc(as<QrokOutput>(h), nullptr)));
         }),
         kNull, keep},
        {"RokAssignProgress", Out, fn([](void* h) {
             return P(reinterpret_cast<void*>(RokAssignProgress(as<QrokOutput>(h), nullptr)));
         }),
         kNull, keep},
        {"RokAssignError", Out,
         fn([](void* h) { return P(reinterpret_cast<void*>(RokAssignError(as<QrokOutput>(h), nullptr))); }),
         kNull, keep},
        {"RokSourceSetFile", Out, fn([](void* h) {
             // No callback is running while the walk calls the RokSource functions. With a live
             // handle that would leave the error at 0, so the expected 100 shows that the handle
             // is checked before the missing request is noticed.
             RokSourceSetFile(as<QrokOutput>(h), "a.bmp");
             return kVoid;
         }),
         kVoid, k100},
        {"RokSourceSetImage", Out, fn([&](void* h) {
             RokSourceSetImage(as<QrokOutput>(h), L.img);
             return kVoid;
         }),
         kVoid, k100},
        {"RokSourceSetDIB", Out, fn([](void* h) {
             // The DIB is null as well, yet the output handle has to be the one reported.
             RokSourceSetDIB(as<QrokOutput>(h), nullptr);
             return kVoid;
         }),
         kVoid, k100},
        {"RokSourceSetPixels", Out, fn([](void* h) {
             RokSourceSetPixels(as<QrokOutput>(h), buf, nullptr, 2, 2, 24);
             return kVoid;
         }),
         kVoid, k100},
        {"RokSourceSetSound", Out, fn([&](void* h) {
             RokSourceSetSound(as<QrokOutput>(h), L.snd);
             return kVoid;
         }),
         kVoid, k100},
        {"RokSourceSetSamples", Out, fn([](void* h) {
             RokSourceSetSamples(as<QrokOutput>(h), buf, 10, 44100, 1, 16);
             return kVoid;
         }),
         kVoid, k100},
        {"RokSourceSetFrameRate", Out, fn([](void* h) {
             RokSourceSetFrameRate(as<QrokOutput>(h), 25);
             return kVoid;
         }),
         kVoid, k100},
        {"RokSourceSetDirection", Out, fn([](void* h) {
             RokSourceSetDirection(as<QrokOutput>(h), 1);
             return kVoid;
         }),
         kVoid, k100},
        {"RokSourceSetStart", Out, fn([](void* h) {
             RokSourceSetStart(as<QrokOutput>(h), 0);
             return kVoid;
         }),
         kVoid, k100},
        {"RokSourceSetLen", Out, fn([](void* h) {
             RokSourceSetLen(as<QrokOutput>(h), 1);
             return kVoid;
         }),
         kVoid, k100},
        {"RokSourceSetStartTime", Out, fn([](void* h) {
             RokSourceSetStartTime(as<QrokOutput>(h), 0);
             return kVoid;
         }),
         kVoid, k100},
        {"RokSourceSetLenTime", Out, fn([](void* h) {
             RokSourceSetLenTime(as<QrokOutput>(h), 1);
             return kVoid;
         }),
         kVoid, k100},
        {"RokSourceSetKeyFrame", Out, fn([](void* h) {
             RokSourceSetKeyFrame(as<QrokOutput>(h));
             return kVoid;
         }),
         kVoid, k100},
        {"RokSourceSkip", Out, fn([](void* h) { return I(RokSourceSkip(as<QrokOutput>(h))); }), I(0), k100},
        {"RokSourceFinished", Out, fn([](void* h) {
             RokSourceFinished(as<QrokOutput>(h));
             return kVoid;
         }),
         kVoid, k100},
        {"RokImgSkip", Img, fn([](void* h) {
             RokImgSkip(as<Qimg>(h));
             return kVoid;
         }),
         kVoid, imgNull},
        // ---- conversion and timing ----
        {"RokConvert", Out, fn([](void* h) { return I(RokConvert(as<QrokOutput>(h))); }), I(100), k100},
        {"RokAbort",
         Out,
         fn(
             [](void* h) {
                 // Aborting nothing may be ignored or refused, so both 0 and 100 pass for null. A
                 // freed or foreign handle must still give 100.
                 RokAbort(as<QrokOutput>(h));
                 return kVoid;
             }),
         kVoid,
         {0, 100}},
        {"RokGetStatus", Out, fn([](void* h) { return I(RokGetStatus(as<QrokOutput>(h))); }), I(0), keep},
        {"RokGetElapsedTime", Out, fn([](void* h) { return D(RokGetElapsedTime(as<QrokOutput>(h))); }), D(0),
         k100},
        {"RokGetRemainingTime", Out,
         fn([](void* h) { return D(RokGetRemainingTime(as<QrokOutput>(h), 10, 10)); }), D(0), k100},
        // ---- file lists and simple conversion ----
        {"RokListFree", List, fn([](void* h) {
             RokListFree(as<RokFileList>(h));
             return kVoid;
         }),
         kVoid, k0},
        {"RokListAdd", List,
         fn([](void* h) { return I(RokListAdd(as<RokFileList>(h), "*.nothing", 0, nullptr, 0)); }), I(0),
         k100},
        {"RokListGetFileCount", List, fn([](void* h) { return I(RokListGetFileCount(as<RokFileList>(h))); }),
         I(0), k100},
        {"RokListGetName", List, fn([](void* h) { return I(RokListGetName(as<RokFileList>(h), 0, name)); }),
         kFalse, k100},
        {"RokListGetFrameCount", List,
         fn([](void* h) { return I(RokListGetFrameCount(as<RokFileList>(h))); }), I(0), k100},
        {"RokListGetFrameRate", List, fn([](void* h) { return D(RokListGetFrameRate(as<RokFileList>(h))); }),
         D(0), k100},
        {"RokListGetVideoFormat", List, fn([](void* h) {
             RokListGetVideoFormat(as<RokFileList>(h), &i1, &i2, &i3);
             return kVoid;
         }),
         kVoid, k100},
        {"RokListGetSampleCount", List,
         fn([](void* h) { return I(RokListGetSampleCount(as<RokFileList>(h))); }), I(0), k100},
        {"RokListGetAudioFormat", List, fn([](void* h) {
             RokListGetAudioFormat(as<RokFileList>(h), &i1, &i2, &i3);
             return kVoid;
         }),
         kVoid, k100},
        {"RokSimpleReadFirstImage",
         Img,
         fn([](void* h) { return I(RokSimpleReadFirstImage(smallBmp().c_str(), as<Qimg>(h))); }),
         I(100),
         {0, 21},
         I(kResultIsCode)},
        {"RokSimpleReadImage",
         Img,
         fn([](void* h) { return I(RokSimpleReadImage(smallBmp().c_str(), 0, as<Qimg>(h))); }),
         I(100),
         {0, 21},
         I(kResultIsCode)},
        {"RokSimpleWriteImage",
         Img,
         fn([](void* h) { return I(RokSimpleWriteImage(as<Qimg>(h), (scratch() / "w.bmp").c_str(), 0, 0)); }),
         I(100),
         {0, 21},
         I(kResultIsCode)},
        // ---- reading and writing handles, codec lists ----
        {"RokReadInfo",
         In,
         fn(
             [](void* h) {
                 // Null may pass silently or give 20, but the image, alpha and sound reads below
                 // insist on 20 and also return it.
                 RokReadInfo(as<QrokInput>(h), &info);
                 return kVoid;
             }),
         kVoid,
         {0, 20}},
        {"RokReadImage", In, fn([&](void* h) { return I(RokReadImage(as<QrokInput>(h), 0, L.img)); }), I(100),
         k20, I(20)},
        {"RokReadAlpha", In, fn([&](void* h) { return I(RokReadAlpha(as<QrokInput>(h), 0, L.img)); }), I(100),
         k20, I(20)},
        {"RokReadSound", In, fn([&](void* h) { return I(RokReadSound(as<QrokInput>(h), 0, 10, L.snd)); }),
         I(100), k20, I(20)},
        {"RokReadClose", In, fn([](void* h) {
             RokReadClose(as<QrokInput>(h));
             return kVoid;
         }),
         kVoid, k0},
        {"RokWriteImage", Out, fn([&](void* h) { return I(RokWriteImage(as<QrokOutput>(h), L.img)); }),
         I(100), k20, I(20)},
        {"RokWriteImage", Img, fn([&](void* h) { return I(RokWriteImage(L.out, as<Qimg>(h))); }), I(100), k21,
         I(21)},
        {"RokWriteSound", Out, fn([&](void* h) { return I(RokWriteSound(as<QrokOutput>(h), L.snd)); }),
         I(100), k20, I(20)},
        {"RokWriteSound", Snd, fn([&](void* h) { return I(RokWriteSound(L.out, as<RokSound>(h))); }), I(100),
         k22, I(22)},
        {"RokWriteClose", Out, fn([](void* h) {
             // Unlike RokReadClose, which ignores null, closing a null output for writing must
             // give 20.
             RokWriteClose(as<QrokOutput>(h));
             return kVoid;
         }),
         kVoid, k20},
        {"RokCodecsGetCount",
         Codecs,
         fn([](void* h) { return I(RokCodecsGetCount(as<RokCodecList>(h))); }),
         I(0),
         {0, 100}},
        {"RokCodecsGetInfo",
         Codecs,
         fn(
             [](void* h) {
                 // Index 0 would be the first entry of a list; with a bad list the export must not
                 // get as far as using it.
                 RokCodecsGetInfo(as<RokCodecList>(h), 0, &codec);
                 return kVoid;
             }),
         kVoid,
         {0, 100}},
        {"RokCodecsFree", Codecs, fn([](void* h) {
             RokCodecsFree(as<RokCodecList>(h));
             return kVoid;
         }),
         kVoid, k0},
    };
    // The tone, filter and palette exports take one image (the second image of the two-image ones is live).
    static const uint8_t table[768] = {};
    // These exports share one expectation, no result and code 21 or 100 for null, so they are
    // listed as name and call and turned into full rows below. table stands in for three tables of
    // 256 bytes at offsets 0, 256 and 512, for a palette of 16 entries and for raw Bayer data.
    const std::vector<std::pair<std::string, std::function<void(Qimg*)>>> imageOps = {
        {"RokImgBrightness", [](Qimg* m) { RokImgBrightness(m, 10, 0, 0); }},
        {"RokImgContrast", [](Qimg* m) { RokImgContrast(m, 10, 0, 0); }},
        {"RokImgGamma", [](Qimg* m) { RokImgGamma(m, 2.0, 1.0, 1.0); }},
        {"RokImgSaturation", [](Qimg* m) { RokImgSaturation(m, 50); }},
        {"RokImgWhiteBalance", [](Qimg* m) { RokImgWhiteBalance(m, 200, 255, 255); }},
        {"RokImgSolarize", [](Qimg* m) { RokImgSolarize(m, 128, 128, 128); }},
        {"RokImgPixelize", [](Qimg* m) { RokImgPixelize(m, 2, 2); }},
        {"RokImgSoften", RokImgSoften},
        {"RokImgSharpen", RokImgSharpen},
        {"RokImgEdgeEnhance", RokImgEdgeEnhance},
        {"RokImgFindEdges", RokImgFindEdges},
        {"RokImgTraceContour", RokImgTraceContour},
        {"RokImgChaos", [](Qimg* m) { RokImgChaos(m, 2); }},
        {"RokImgAverageAdd", RokImgAverageAdd},
        {"RokImgAverageGet", RokImgAverageGet},
        {"RokImgAddAlpha", [&](Qimg* m) { RokImgAddAlpha(m, L.img); }},
        {"RokImgAddAlpha", [&](Qimg* m) { RokImgAddAlpha(L.img, m); }},
        {"RokImgRemap", [](Qimg* m) { RokImgRemap(m, table, table + 256, table + 512); }},
        {"RokImgRemapToCustomPalette", [](Qimg* m) { RokImgRemapToCustomPalette(m, table, 16); }},
        {"RokBayerToImg", [](Qimg* m) { RokBayerToImg(m, table, 4, 4, 0, 0); }},
        {"RokBayerLoad", [](Qimg* m) { RokBayerLoad(m, "/nonexistent/walk.raw", 4, 4, 0, 0); }},
    };
    // imageOps is destroyed when this function returns, so the row's lambda captures its own copy
    // of op. Capturing it by reference would leave the row calling through a dead object.
    for (const auto& [opName, op] : imageOps)
        v.push_back({opName, Img, fn([op](void* h) {
                         op(as<Qimg>(h));
                         return kVoid;
                     }),
                     kVoid, imgNull});
    return v;
}

// Exports without a handle argument, called with null pointers wherever they take one.
std::vector<Plain> plains() {
    // Static for the same reason as the targets in probes: the rows run after this function has
    // ended.
    static char buf[256];
    return {
        {"RokGetError", [] { RokGetError(); }},
        {"RokGetErrorStr", [] { EXPECT_NE(RokGetErrorStr(), nullptr); }},
        {"RokClearErrors", [] { RokClearErrors(); }},
        {"RokTranslate",
         [] {
             // Both arguments null first, then each one null with the other given, because the two
             // are separate pointers to check.
             RokTranslate(nullptr, nullptr);
             RokTranslate("walk key", nullptr);
             RokTranslate(nullptr, "x");
         }},
        {"RokTranslateClear", [] { RokTranslateClear(); }},
        {"RokLogStart",
         [] {
             RokLogStart(nullptr);
             RokLogStart("");
         }},
        {"RokLogExtra", [] { RokLogExtra(0); }},
        {"RokLogStop", [] { RokLogStop(); }},
        {"RokLogFFmpeg", [] { RokLogFFmpeg(0); }},
        {"RokImgCreate", [] { RokImgFree(RokImgCreate()); }},
        {"RokImgAverageClear", [] { EXPECT_EQ(RokImgAverageClear(), 0); }},
        {"RokPixelReorder", [] { RokPixelReorder(nullptr, 24, 0, nullptr, 0); }},
        {"RokClearCanvas", [] { RokClearCanvas(nullptr, 0, 0, 4, 4, 0); }},
        {"RokRGB", [] { EXPECT_EQ(RokRGB(1, 2, 3), 0x030201); }},
        {"RokSplitColor", [] { RokSplitColor(0x030201, nullptr, nullptr, nullptr); }},
        {"RokFourCC", [] { RokFourCC(nullptr); }},
        {"RokBytesToBits", [] { EXPECT_EQ(RokBytesToBits(2), 16); }},
        {"RokBitsToBytes", [] { EXPECT_EQ(RokBitsToBytes(9), 2); }},
        {"RokSndCreate", [] { RokSndFree(RokSndCreate()); }},
        {"RokTextCreate", [] { RokTextFree(RokTextCreate()); }},
        {"RokGetFileFmt", [] { EXPECT_EQ(RokGetFileFmt(nullptr), K_AUTO); }},
        {"RokGetFileInfo", [] { RokGetFileInfo(nullptr, 0, nullptr, nullptr, 0); }},
        {"RokTiffGetTag", [] { EXPECT_EQ(RokTiffGetTag(nullptr, 256, nullptr, 4), 0); }},
        {"RokTiffSet16to8bitGrayRange", [] { RokTiffSet16to8bitGrayRange(K_AUTO, K_AUTO); }},
        {"RokBayerGetHdr", [] { EXPECT_EQ(RokBayerGetHdr(nullptr, nullptr, 0), 0); }},
        {"RokCreate", [] { RokFree(RokCreate()); }},
        {"RokEnableMPEG2", [] { RokEnableMPEG2(); }},
        {"RokEnableMPEG4", [] { RokEnableMPEG4(); }},
        {"RokMakeTimeStr",
         [] {
             // First without a buffer, which must be survived, then with one, so that the normal
             // path runs as well.
             RokMakeTimeStr(1.0, nullptr);
             RokMakeTimeStr(1.0, buf);
         }},
        {"RokListCreate", [] { RokListFree(RokListCreate()); }},
        {"RokSimpleConvert", [] { EXPECT_NE(RokSimpleConvert(nullptr, nullptr, nullptr, 0, 0, 0), 0); }},
        {"RokReadOpen", [] { EXPECT_EQ(RokReadOpen(nullptr, 0, nullptr, 0), nullptr); }},
        {"RokCodecsVideoCreate", [] { RokCodecsFree(RokCodecsVideoCreate(-5, 0, 0, 0)); }},
        {"RokCodecsAudioCreate", [] { RokCodecsFree(RokCodecsAudioCreate(-5, 0, 0, 0)); }},
        {"RokMpegMultiplex", [] { EXPECT_EQ(RokMpegMultiplex(nullptr, nullptr, nullptr, 0), 0); }},
        {"RokAviGetCustomInfo", [] { EXPECT_EQ(RokAviGetCustomInfo(nullptr, "IART", buf, 4), 0); }},
    };
}

// The export names rok.h declares, read from the header the library was built from.
std::set<std::string> declaredExports() {
    const char* src = std::getenv("ROK_SOURCE_DIR");
    // If the header cannot be opened, the stream reads as empty and the set of names comes back
    // empty. TableCoversEveryDeclaredExport turns that into a failure; the other tests would skip
    // each row.
    std::ifstream in(std::filesystem::path(src ? src : ".") / "librok" / "frame" / "rok.h");
    std::stringstream all;
    all << in.rdbuf();
    // Block comments go first, so that an export mentioned in one is not taken for a declaration.
    // The lazy match stops at the nearest end mark; a greedy one would swallow everything between
    // the first comment and the last.
    std::string s = std::regex_replace(all.str(), std::regex(R"(/\*[\s\S]*?\*/)"), " ");
    std::set<std::string> names;
    // Takes the Rok name that stands before the opening bracket. The part between ROK_API and the
    // name may not contain a semicolon or a bracket, which keeps a match inside one declaration
    // and away from parameter names.
    const std::regex decl(R"(ROK_API[^;(]*?\b(Rok\w+)\s*\()");
    // The iterator refers to s and decl without copying them, so both must stay alive and
    // unchanged during the loop.
    for (auto it = std::sregex_iterator(s.begin(), s.end(), decl); it != std::sregex_iterator(); ++it)
        names.insert((*it)[1]);
    return names;
}

// Puts a known error in place for the exports that must leave it alone.
void presetError() {
    // A null text handle is a dependable way to raise 100 through the public interface. If the
    // ASSERT fails it ends only this helper, and the calling test goes on.
    RokTextSetFont(nullptr, "x", 1, 0, 1);
    ASSERT_EQ(RokGetError(), 100);
}

class ExportWalk : public ::testing::Test {
  protected:
    // Built anew for each test, so objects changed by the calls of one test do not reach the next.
    Live live;
};

TEST_F(ExportWalk, TableCoversEveryDeclaredExport) {
    const auto declared = declaredExports();
    // Guards the comparison below: with an empty set of declared names, missing would be empty too
    // and say nothing about the table.
    ASSERT_GT(declared.size(), 100u) << "rok.h was not found or not parsed";
    // A set, because exports with two handle arguments appear twice in the table.
    std::set<std::string> covered;
    for (const auto& p : probes(live)) covered.insert(p.name);
    for (const auto& p : plains()) covered.insert(p.name);
    std::string missing, unknown;
    // Compared in both directions: a new export without a row fails here, and so does a row whose
    // export was removed or renamed.
    for (const auto& n : declared)
        if (!covered.count(n)) missing += " " + n;
    for (const auto& n : covered)
        if (!declared.count(n)) unknown += " " + n;
    EXPECT_TRUE(missing.empty()) << "rok.h declares exports the walk does not cover; add them to the table:"
                                 << missing;
    EXPECT_TRUE(unknown.empty()) << "the walk names exports rok.h no longer declares:" << unknown;
}

TEST_F(ExportWalk, NullHandlesGiveTheirFailureValueAndCode) {
    const auto declared = declaredExports();
    for (const auto& p : probes(live)) {
        // Rows unknown to the header are left to TableCoversEveryDeclaredExport, which reports
        // them by name.
        if (!declared.count(p.name)) continue;
        SCOPED_TRACE(p.name + " with a null " + kKindName[p.kind] + " handle");
        const bool keep = p.nullCodes.count(kKeep) != 0;
        // The error code stays set between calls, so it must be brought to a known value before
        // each one: 100 where it has to survive, 0 where the call itself must set it.
        if (keep)
            presetError();
        else
            RokClearErrors();
        const Value got = p.call(nullptr);
        // Read straight after the call, before another export can change it.
        const int32_t code = RokGetError();
        Value want = p.nullValue.value_or(p.fail);
        // For these exports the result must equal the code they set: a call that leaves code 21
        // must have returned 21. The marker is INT64_MIN, which lies outside the range of a 32-bit
        // code, so it cannot be confused with a real expectation.
        if (same(want, I(kResultIsCode))) want = I(code);
        EXPECT_TRUE(same(got, want)) << "result " << text(got) << ", expected " << text(want);
        if (keep)
            EXPECT_EQ(code, 100) << "the error must be left as it was";
        else
            EXPECT_TRUE(p.nullCodes.count(code)) << "code " << code << " (" << RokGetErrorStr() << ")";
    }
}

TEST_F(ExportWalk, FreedAndForeignHandlesAreRefused) {
    const auto declared = declaredExports();
    // The fixture's live objects exist before these handles are made and freed, so none of them
    // can occupy a freed address and make it valid again.
    const auto bad = badHandles();
    for (const auto& p : probes(live)) {
        if (!declared.count(p.name)) continue;
        // A kind has its foreign pointer first and then, if one could be made, its freed handle.
        // The trace below tells them apart by comparing with g_foreign.
        for (void* h : bad.at(p.kind)) {
            SCOPED_TRACE(p.name + " with a " + (h == g_foreign ? "foreign " : "freed ") + kKindName[p.kind] +
                         " handle");
            // Starts from 0, so a 100 found afterwards was raised by this call.
            RokClearErrors();
            const Value got = p.call(h);
            EXPECT_TRUE(same(got, p.fail)) << "result " << text(got) << ", expected " << text(p.fail);
            const int32_t code = RokGetError();
            EXPECT_TRUE(p.badCodes.count(code)) << "code " << code << " (" << RokGetErrorStr() << ")";
            // Some rows also allow 0, where there is no message to compare. When the code is 100
            // the text must match too, since 100 is also used for other failures, such as an
            // exception from a host callback.
            if (code == 100) {
                EXPECT_STREQ(RokGetErrorStr(), "invalid handle");
            }
        }
    }
    // The live objects still work afterwards.
    int32_t w = 0, h = 0, bpp = 0, bytes = 0;
    void *pix = nullptr, *pal = nullptr;
    RokImgGetInfo(live.img, &w, &h, &bpp, &bytes, &pix, &pal);
    EXPECT_EQ(RokGetError(), 0);
}

TEST_F(ExportWalk, ExportsWithoutHandlesSurviveNullPointers) {
    const auto declared = declaredExports();
    for (const auto& p : plains()) {
        if (!declared.count(p.name)) continue;
        SCOPED_TRACE(p.name);
        // Coming back from the call is the main check: a null pointer followed blindly would end
        // the whole test process.
        p.call();
    }
}

// A conversion whose video source waits until told, so that its thread holds the library lock.
struct LockHolder {
    // m guards inside and release, and cv announces changes to both. The main thread first waits
    // for inside, then the callback waits for release.
    std::mutex m;
    std::condition_variable cv;
    bool inside = false, release = false;
    // Atomic because the caller threads read it without taking m. It is true only while the
    // callback is known to be blocked inside RokConvert.
    std::atomic<bool> holding{false};
};
// The video source is passed as a plain function pointer, and a lambda with captures cannot become
// one, so the callback reaches the test's local holder through this global.
LockHolder* g_holder = nullptr;

TEST_F(ExportWalk, EveryExportWaitsForTheLibraryLock) {
    LockHolder holder;
    g_holder = &holder;
    QrokOutput* out = RokCreate();
    RokAssignVideoSource(out, [](QrokOutput* o, int32_t) {
        std::unique_lock l(g_holder->m);
        // Only the first request blocks. A later one would go straight to RokSourceFinished, so
        // the conversion cannot hang a second time.
        if (!g_holder->inside) {
            g_holder->inside = true;
            g_holder->holding = true;
            g_holder->cv.notify_all();
            // Waiting gives up m but not the library lock, because this thread is still inside
            // RokConvert. That is the state the callers are tested against.
            g_holder->cv.wait(l, [] { return g_holder->release; });
            g_holder->holding = false;  // still inside the call: the lock is released after this
        }
        // An export called on the converting thread itself, so the library lock must let the
        // thread that holds it in again.
        RokSourceFinished(o);
    });
    RokVideoSetFileName(out, (scratch() / "held001.jpg").string().c_str());
    // Runs on its own thread because RokConvert does not return until the callback has been
    // released, and releasing it is this thread's job.
    std::thread conversion([&] { RokConvert(out); });
    bool entered = false;
    {
        std::unique_lock l(holder.m);
        // The predicate covers the case where the callback announced itself before this wait
        // began. The 60 seconds only bound a failing run; normally the wait ends as soon as inside
        // is set.
        entered = holder.cv.wait_for(l, std::chrono::seconds(60), [&] { return holder.inside; });
    }
    if (!entered) {
        // The thread has to be joined before the test returns, since destroying a std::thread that
        // is still joinable ends the process. Joining first also means the handle is not freed
        // during the conversion.
        conversion.join();
        RokFree(out);
        FAIL() << "the conversion never asked for a source";
    }

    // Every export on a thread of its own, with null handles; none may end while the lock is held.
    std::vector<std::pair<std::string, std::function<void()>>> calls;
    // Building the tables calls no export, and it must stay that way: the library lock is held
    // now, and an export called on this thread would wait for a release that only this thread can
    // give. The call is copied because the rows vanish with the temporary table.
    for (const auto& p : probes(live)) calls.emplace_back(p.name, [call = p.call] { call(nullptr); });
    for (const auto& p : plains()) calls.emplace_back(p.name, p.call);
    std::mutex earlyLock;
    std::set<std::string> early;
    std::atomic<size_t> ended{0};
    std::vector<std::thread> callers;
    for (const auto& [name, call] : calls)
        callers.emplace_back([&, name = name, call = call] {
            call();
            // Getting here while the callback is still blocked means that the export returned
            // without waiting for the lock. A correct caller gets the lock only after holding has
            // been cleared, so it sees false.
            if (holder.holding) {
                std::lock_guard g(earlyLock);
                early.insert(name);
            }
            // Counted after the check, so when the count reaches calls.size() each early caller
            // has already been recorded.
            ++ended;
            holder.cv.notify_all();
        });
    {
        // Time for the callers to reach the lock: a slow start can only hide a fault, never make one.
        std::unique_lock l(holder.m);
        // With correct exports the callers stay blocked and this runs for the full 500
        // milliseconds. It ends sooner only if every call has finished, when there is nothing left
        // to wait for.
        holder.cv.wait_for(l, std::chrono::milliseconds(500), [&] { return ended == calls.size(); });
        // Set while m is held, so the callback cannot test the flag and fall asleep between the
        // change and the notification below.
        holder.release = true;
    }
    holder.cv.notify_all();
    // The callers can finish only after the conversion lets go of the lock, and that needs the
    // release above; joining any earlier would block for good.
    for (auto& t : callers) t.join();
    conversion.join();
    RokFree(out);
    // holder is a local of this test, so the global must not keep pointing at it. Clearing it is
    // in order here because the conversion thread, the one that used it, has been joined.
    g_holder = nullptr;
    std::string names;
    for (const auto& n : early) names += " " + n;
    EXPECT_TRUE(early.empty()) << "these exports ran while another thread held the library:" << names;
}

}  // namespace
