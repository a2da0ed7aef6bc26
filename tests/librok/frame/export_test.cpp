// The export wrapper: error clearing, the guard, handle checks and what a failing export releases.
#include <gtest/gtest.h>

#include <stdexcept>

#include "librok/frame/errors.h"
#include "librok/frame/exports.h"
#include "librok/frame/handles.h"
#include "librok/frame/monitor.h"
#include "librok/frame/rok.h"

namespace {

// Runs small lambda bodies through RokExport and RokExportVoid and reads the outcome back through
// the error code, its text, the frame depth and the block count. The error code is shared state
// that an export without kKeepError resets, so it has to be read before the next such export. The
// handle test puts the registry's check inside an export to see refusals as codes. The remaining
// tables hold worked values for argument texts and for the colour, bit and four-character helpers.
struct Thing {
    int value = 0;
};

TEST(ExportWrapper, ClearsTheErrorUnlessToldNot) {
    // Code 4 is planted by hand: the export with kKeepError must leave it, the one without must
    // reset it to 0.
    SetErrorCode(4);
    RokExportVoid(
        "RokKeep", {}, [] {}, kKeepError);
    EXPECT_EQ(RokGetError(), 4);
    RokExportVoid("RokClear", {}, [] {});
    EXPECT_EQ(RokGetError(), 0);
}

TEST(ExportWrapper, FailuresBecomeCodesAndFailValues) {
    struct Case {
        const char* name;
        std::function<int32_t()> body;
        int32_t code;
        const char* text;
    };
    const Case cases[] = {
        {"foreign", []() -> int32_t { throw std::runtime_error("boom"); }, 100, "boom"},
        {"monitor",
         []() -> int32_t {
             MonSetError(MonClass::Image, 2, __LINE__);
             return 1;
         },
         100, "Invalid image format."},
        {"nested monitor",
         []() -> int32_t {
             // The error starts two frames below the export's own, and its text must not change
             // with the number of frames crossed.
             Monitored([] { Monitored([] { MonSetError(MonClass::Memory, 1, __LINE__); }); });
             return 1;
         },
         100, "Memory allocation fault."},
        {"code 21", []() -> int32_t { FailWithCode(21); }, 21, "Image handle not created (use RokImgCreate)"},
        {"code 21 through a frame",
         []() -> int32_t {
             // Ordinary monitor errors arrive as 100, so this case shows that a specific code
             // survives the unwinding of a frame.
             Monitored([] { FailWithCode(21); });
             return 1;
         },
         21, "Image handle not created (use RokImgCreate)"},
        {"silent abort", []() -> int32_t { MonAbort(); }, 0, "OK"},
        {"not an exception class", []() -> int32_t { throw 42; }, 100, "Unknown exception"},
    };
    for (const auto& c : cases) {
        int32_t blocks = MemCount();
        int32_t r = RokExport("RokCase", int32_t(-1), {}, [&] {
            char* p = nullptr;
            // Nothing here releases p, so after a failure only the wrapper can bring MemCount back
            // to its earlier value.
            MemAlloc(p, 64, "Test.p");
            return c.body();
        });
        EXPECT_EQ(r, -1) << c.name;
        EXPECT_EQ(RokGetError(), c.code) << c.name;
        EXPECT_STREQ(RokGetErrorStr(), c.text) << c.name;
        EXPECT_EQ(MonDepth(), 0) << c.name;
        if (c.code != 0) {
            EXPECT_EQ(MemCount(), blocks) << c.name << ": the failed export's memory is released";
        }
    }
}

TEST(ExportWrapper, SuccessKeepsWhatTheBodyAllocated) {
    char* kept = nullptr;
    int32_t blocks = MemCount();
    RokExportVoid("RokAlloc", {}, [&] { MemAlloc(kept, 10, "Test.kept"); });
    // A body that finishes hands its block over to the caller, who must release it.
    EXPECT_EQ(MemCount(), blocks + 1);
    MemRelease(kept);
}

TEST(ExportWrapper, NestedExportFailureLeavesTheOuterOneRunning) {
    int32_t outer = RokExport("RokOuter", int32_t(-1), {}, [] {
        // The inner export turns its throw into -1, so the outer body carries on to return 5.
        int32_t inner =
            RokExport("RokInner", int32_t(-1), {}, []() -> int32_t { throw std::runtime_error("in"); });
        EXPECT_EQ(inner, -1);
        EXPECT_EQ(RokGetError(), 100);
        return int32_t(5);
    });
    EXPECT_EQ(outer, 5);
    EXPECT_EQ(MonDepth(), 0);
}

TEST(HandleRegistry, NullForeignAndFreedPointers) {
    HandleRegistry<Thing> things;
    Thing a, b;
    things.add(&a);
    EXPECT_TRUE(things.contains(&a));
    EXPECT_FALSE(things.contains(&b));
    EXPECT_FALSE(things.contains(nullptr));

    auto use = [&](Thing* t, int32_t nullCode) {
        // The value is read only after check has returned; a refused pointer leaves through the
        // error path and yields -1 instead of 0.
        return RokExport("RokUse", int32_t(-1), {}, [&] { return things.check(t, nullCode)->value; });
    };
    EXPECT_EQ(use(&a, 20), 0);
    EXPECT_EQ(RokGetError(), 0);
    EXPECT_EQ(use(nullptr, 20), -1);
    EXPECT_EQ(RokGetError(), 20);
    EXPECT_STREQ(RokGetErrorStr(), "ROK output handle not created (use RokCreate)");
    EXPECT_EQ(use(nullptr, 100), -1);
    EXPECT_EQ(RokGetError(), 100);
    EXPECT_STREQ(RokGetErrorStr(), "invalid handle");
    // The null code applies to null alone: an unregistered pointer gives 100 although 20 was
    // passed.
    EXPECT_EQ(use(&b, 20), -1);
    EXPECT_EQ(RokGetError(), 100);
    EXPECT_STREQ(RokGetErrorStr(), "invalid handle");
    // The object a is still alive after this, so the refusal rests on the registry and not on the
    // memory.
    things.remove(&a);
    EXPECT_EQ(use(&a, 20), -1);
    EXPECT_STREQ(RokGetErrorStr(), "invalid handle");
    EXPECT_FALSE(
        RokExport("RokNullOk", int32_t(1), {}, [&] { return int32_t(things.checkOrNull(nullptr)); }));
}

TEST(ArgTexts, ValueToTextRules) {
    struct Case {
        Arg arg;
        const char* text;
    };
    // A double very near K_AUTO prints as K_AUTO, but one a tenth away prints as a number. In
    // 0x00FF8001 red is the low byte 1, green 0x80 is 128 and blue 0xFF is 255.
    const Case cases[] = {
        {Arg("i", -5), "-5"},
        {Arg("i", K_AUTO), "K_AUTO"},
        {Arg("d", 3.14159), "3.14"},
        {Arg("d", -1357902468.00005), "K_AUTO"},
        {Arg("d", -1357902468.1), "-1357902468.10"},
        {ArgBool("b", 1), "TRUE"},
        {ArgBool("b", 0), "FALSE"},
        {Arg("p", static_cast<const void*>(nullptr)), "NULL"},
        {Arg("p", reinterpret_cast<const void*>(uintptr_t(4096))), "4096"},
        {Arg("t", static_cast<const char*>(nullptr)), "NULL"},
        {ArgColor("c", 0x00FF8001), "R(1) G(128) B(255)"},
        {Arg("n", 7, [](int32_t v) { return "named " + std::to_string(v); }), "named 7"},
        {Arg("s", static_cast<const RokSound*>(nullptr)), "not allocated"},
    };
    for (const auto& c : cases) EXPECT_EQ(ArgText(c.arg), c.text);
}

TEST(LibraryFrameExports, ColourAndBitHelpers) {
    EXPECT_EQ(RokRGB(255, 0, 0), 0x0000FF);
    // Channels are cut to their low byte: 0x1FF becomes 0xFF, 0x102 becomes 0x02 and -1 becomes
    // 0xFF.
    EXPECT_EQ(RokRGB(0x1FF, 0x102, -1), 0xFF02FF);
    int32_t r = 0, g = 0, b = 0;
    RokSplitColor(0x00C08040, &r, &g, &b);
    EXPECT_EQ(r, 0x40);
    EXPECT_EQ(g, 0x80);
    EXPECT_EQ(b, 0xC0);
    RokSplitColor(0, nullptr, nullptr, nullptr);
    EXPECT_EQ(RokBytesToBits(3), 24);
    EXPECT_EQ(RokBitsToBytes(15), 2);
    EXPECT_EQ(RokBitsToBytes(8), 1);
    EXPECT_EQ(RokBitsToBytes(0), 0);
    // Bits round up to whole bytes, and adding 7 to INT32_MAX in 32 bits would overflow before the
    // division.
    EXPECT_EQ(RokBitsToBytes(INT32_MAX), 268435456);
    // Short text is padded with spaces (32), a fifth character is ignored, and null counts as four
    // spaces.
    EXPECT_EQ(RokFourCC("ab"), 97 + 98 * 256 + 32 * 65536 + 32 * 16777216);
    EXPECT_EQ(RokFourCC("DIVX5"), 'D' | 'I' << 8 | 'V' << 16 | 'X' << 24);
    EXPECT_EQ(RokFourCC(nullptr), 0x20202020);
    SetErrorCode(3);
    RokFourCC("x");
    EXPECT_EQ(RokGetError(), 3) << "RokFourCC leaves the error as it was";
}

}  // namespace
