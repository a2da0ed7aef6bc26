// The monitor: error texts, frames that unwind tracked memory and files, and the two registries.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "librok/frame/errors.h"
#include "librok/frame/monitor.h"

namespace fs = std::filesystem;

namespace {

// Checks how the monitor words errors, unwinds frames and keeps its registries of memory blocks
// and open files. Most frame tests pass a body to RunOutermost, which opens a frame and turns the
// EMon that leaves it into text. The error record, the last file name and both registries are
// shared by the whole process, so tests compare counts with a value noted beforehand and release
// what they keep. A few expect a fixed number of open files and therefore rely on earlier tests
// having closed theirs. File tests work in a fresh folder that is removed at the end of the scope.
class TempDir {
  public:
    TempDir() {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/rok-monitor-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~TempDir() { fs::remove_all(path_); }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Runs body in an outermost frame and returns the text of the EMon that comes out of it ("" for none).
template <class F>
std::string RunOutermost(F&& body) {
    try {
        Monitored(body);
    } catch (const EMon& e) {
        // An EMon without a message gets its own marker, because the empty string already means
        // that nothing came out.
        return e.message.empty() ? "<silent>" : e.message;
    }
    return "";
}

TEST(MonErrorText, ByClassAndCode) {
    struct Case {
        int32_t cls, code;
        const char* text;
    };
    // Code 0 or class 0 means no error, whatever the other number is. A code outside a class's
    // list falls back to that class's general text, as 5:7 and 5:-1 do. Classes 10, 11, 19 and 20
    // append the code to a fixed text, and an unknown class prints both numbers.
    const Case cases[] = {
        {0, 0, "No errors."},
        {4, 0, "No errors."},
        {0, 3, "No errors."},
        {4, 1, "Out of range."},
        {4, 2, "Not supported."},
        {4, 3, "Invalid variable type."},
        {4, 99, "General \"GEN\" error."},
        {5, 1, "Memory allocation fault."},
        {5, 5, "Invalid memory request."},
        {5, 6, "Fatal memory manager error."},
        {5, 7, "General memory fault."},
        {5, -1, "General memory fault."},
        {6, 3, "Cannot read from file."},
        {6, 9, "File not exist."},
        {6, 11, "Fatal file manager fault."},
        {6, 12, "General file handling fault."},
        {7, 1, "Image format not supported."},
        {7, 6, "Cannot initialize image function."},
        {7, 11, "Cannot create image file."},
        {7, 12, "General image handling fault."},
        {8, 2, "Audio conversion error (ACM)."},
        {8, 9, "General audio handling fault."},
        {9, 8, "Switching to DirectX interface for audio decode (ACM decompressor not found ?)"},
        {9, 100, "General AVI handling fault."},
        {10, 42, "AVI subsystem malfunction: 42"},
        {11, 3, "Video For Windows malfunction: 3"},
        {12, 7, "End of movie reached."},
        {14, 8, "Cannot create movie file."},
        {14, 9, "General \"MVI\" handling fault."},
        {13, 5, "Cannot seek in WAV file."},
        {13, 6, "general \"WAV\" handling fault."},
        {15, 1, "End of HAV movie reached."},
        {15, 2, "General \"HAV\" handling fault."},
        {16, 1, "UNI protocol fault."},
        {16, 5, "General \"UNI\" handling fault."},
        {17, 1, "End of FLIC movie reached."},
        {17, 2, "General \"FLIC\" handling fault."},
        {19, 5, "Fatal error in Audio Compression Manager: 5"},
        {20, 6, "Fatal error in Win-MM: 6"},
        {18, 3, "Undefined error: 18:3"},
        {99, -2, "Undefined error: 99:-2"},
    };
    for (const auto& c : cases) EXPECT_EQ(MonErrorText(c.cls, c.code), c.text) << c.cls << ":" << c.code;
}

TEST(MonErrorText, FileTextsNameTheLastFile) {
    TempDir dir;
    std::string missing = dir.file("missing.bin");
    // Outside a frame a failed open returns 0 instead of raising. It also leaves its path as the
    // last file, which is why the texts for 6:2, 6:7 and 6:6 name it although those errors never
    // happened.
    EXPECT_EQ(FOpen(missing, kFileRead), 0);
    EXPECT_EQ(MonGetError().cls, 6);
    EXPECT_EQ(MonGetError().code, 1);
    EXPECT_EQ(MonErrorText(6, 1), "Cannot open file: " + missing);
    EXPECT_EQ(MonErrorText(6, 2), "Cannot create file: " + missing);
    EXPECT_EQ(MonErrorText(6, 7), "Cannot append to file: " + missing);
    EXPECT_EQ(MonErrorText(6, 6),
              "Cannot delete file: \"" + missing + "\". Is file open in another application?");
}

TEST(Frames, ErrorReleasesMemoryAndFilesAndTravelsOut) {
    TempDir dir;
    int32_t blocks = MemCount(), files = FOpenCount();
    char* kept = nullptr;
    // This block exists before the frame opens, so the frame must not release it.
    MemAlloc(kept, 16, "Test.kept");
    int cleanups = 0;
    std::string text = RunOutermost([&] {
        char* a = nullptr;
        char* b = nullptr;
        MemAlloc(a, 100, "Test.a");
        MemNew(b, 200, "Test.b");
        EXPECT_GT(FOpen(dir.file("x.bin"), kFileCreate), 0);
        EXPECT_GT(TXTOpen(dir.file("y.txt"), kFileCreate), 0);
        // The callback belongs to the current frame and has to run exactly once when the error
        // unwinds it.
        MonSetCleanup([&] { ++cleanups; });
        // The three blocks are kept, a and b; open files do not count as memory blocks.
        EXPECT_EQ(MemCount(), blocks + 3);
        MonSetError(MonClass::Image, 2, __LINE__);
        ADD_FAILURE() << "MonSetError inside a frame must raise";
    });
    EXPECT_EQ(text, "Invalid image format.");
    EXPECT_EQ(cleanups, 1);
    EXPECT_EQ(MemCount(), blocks + 1) << "only the block from before the frame stays";
    EXPECT_TRUE(MemIsRegistered(kept));
    EXPECT_EQ(FOpenCount(), files);
    // The error record outlives the frame, so class and code can still be read after the EMon has
    // been caught.
    EXPECT_EQ(MonGetError().cls, 7);
    EXPECT_EQ(MonGetError().code, 2);
    EXPECT_EQ(MonDepth(), 0);
    MemRelease(kept);
    EXPECT_EQ(kept, nullptr);
}

TEST(Frames, NestedFramesEachReleaseTheirOwn) {
    int32_t blocks = MemCount();
    int reachedAfterInner = 0;
    std::string text = RunOutermost([&] {
        char* outer = nullptr;
        MemAlloc(outer, 10, "Test.outer");
        Monitored([&] {
            char* inner = nullptr;
            MemAlloc(inner, 10, "Test.inner");
            EXPECT_EQ(MonDepth(), 2);
            // Raised at depth 2: the inner frame releases its block and passes the error on, then
            // the outer frame releases the other one.
            MonSetError(MonClass::General, 1, __LINE__);
        });
        ++reachedAfterInner;
    });
    EXPECT_EQ(text, "Out of range.");
    EXPECT_EQ(reachedAfterInner, 0) << "the error travels outward frame by frame";
    EXPECT_EQ(MemCount(), blocks);
}

TEST(Frames, QuietFrameKeepsItsErrorToItself) {
    int32_t blocks = MemCount();
    MonStatus seen;
    std::string text = RunOutermost([&] {
        char* outer = nullptr;
        MemAlloc(outer, 10, "Test.outer");
        // The second argument, true, makes this frame quiet. It still releases its memory and
        // records the error, but no EMon leaves it.
        Monitored(
            [&] {
                char* inner = nullptr;
                MemAlloc(inner, 10, "Test.inner");
                MonSetError(MonClass::File, 9, __LINE__);
            },
            true);
        // Copied at once, because a later successful allocation clears the record.
        seen = MonGetError();
        EXPECT_EQ(MemCount(), blocks + 1);
        // The outer frame ends without an error and so releases nothing; the block must be freed
        // by hand.
        MemRelease(outer);
    });
    EXPECT_EQ(text, "");
    EXPECT_EQ(seen.cls, 6);
    EXPECT_EQ(seen.code, 9);
    EXPECT_EQ(MemCount(), blocks);
}

TEST(Frames, QuietNextMakesTheNextFrameQuiet) {
    // The request is used up by one frame: the first body below stays silent, and the same body
    // run again raises.
    MonQuietNext();
    std::string text = RunOutermost([] { MonSetError(MonClass::Audio, 4, __LINE__); });
    EXPECT_EQ(text, "");
    EXPECT_EQ(MonGetError().cls, 8);
    EXPECT_EQ(RunOutermost([] { MonSetError(MonClass::Audio, 4, __LINE__); }), "Invalid audio format.");
}

TEST(Frames, SilentAbortLeavesNoError) {
    int after = 0;
    std::string text = RunOutermost([&] {
        // Unlike an error, the abort stops at the frame it ends, so the line after this call runs.
        Monitored([] { MonAbort(); });
        ++after;
    });
    EXPECT_EQ(text, "");
    EXPECT_EQ(after, 1) << "the caller continues after an operation that produced nothing";
    EXPECT_FALSE(MonGetError().isSet());
}

TEST(Frames, ForeignExceptionBecomesClassThree) {
    int32_t blocks = MemCount();
    std::string text = RunOutermost([] {
        char* a = nullptr;
        MemAlloc(a, 10, "Test.a");
        // An exception the monitor does not know leaves the frame as an EMon carrying the what()
        // text, so the single catch in RunOutermost is enough.
        throw std::runtime_error("callback exploded");
    });
    EXPECT_EQ(text, "callback exploded");
    EXPECT_EQ(MonGetError().cls, 3);
    EXPECT_EQ(MonGetError().code, kMonCustomCode);
    EXPECT_EQ(MonGetError().message, "callback exploded");
    EXPECT_EQ(MemCount(), blocks);
}

TEST(Frames, CustomMessageError) {
    std::string text = RunOutermost([] { MonSetError(MonClass::Custom1, "codec said no", __LINE__); });
    EXPECT_EQ(text, "codec said no");
    EXPECT_EQ(MonGetError().code, kMonCustomCode);
    // With a custom message the current text comes from the record itself and not from the class
    // and code table.
    EXPECT_EQ(MonCurrentErrorText(), "codec said no");
}

TEST(Frames, OutsideAFrameErrorsAreOnlyRecorded) {
    // With no frame open there is nothing to unwind, so the call stores the error and returns.
    MonSetError(MonClass::Image, 9, __LINE__);
    EXPECT_EQ(MonGetError().code, 9);
    // Class 0 with code 0 empties the record.
    MonSetError(0, 0, __LINE__);
    EXPECT_FALSE(MonGetError().isSet());
}

TEST(Frames, WarningsDoNotRaise) {
    std::string text = RunOutermost([] {
        MonSetWarning(MonClass::File, 8, __LINE__);
        // Warnings have a record of their own and do not interrupt the body, so the second one
        // below is reached.
        EXPECT_EQ(MonGetWarning().code, 8);
        MonSetWarning(MonClass::Custom2, "just so you know", __LINE__);
        EXPECT_EQ(MonGetWarning().message, "just so you know");
    });
    EXPECT_EQ(text, "");
    MonClearWarning();
    EXPECT_FALSE(MonGetWarning().isSet());
}

// Recurses with no end condition of its own; only the monitor's limit on open frames stops it.
void Nest(int depth, int& deepest) {
    Monitored([&] {
        // Noted before going deeper, so the result is the depth of the last frame that could be
        // opened.
        deepest = std::max(deepest, MonDepth());
        Nest(depth + 1, deepest);
    });
}

TEST(Frames, OverflowIsAGeneralErrorNotAnExit) {
    int deepest = 0;
    std::string text;
    try {
        Nest(0, deepest);
    } catch (const EMon& e) {
        text = e.message;
    }
    // 256 frames open and the next one is refused with class 4. That error then unwinds all of
    // them, leaving depth 0.
    EXPECT_EQ(deepest, 256);
    EXPECT_EQ(text, "General \"GEN\" error.");
    EXPECT_EQ(MonGetError().cls, 4);
    EXPECT_EQ(MonDepth(), 0);
}

// Two frames are open when the exception starts, but only the outer one has code to close it. It
// must close the extra one too, or the depth would stay above 0 and the block would be left over.
TEST(Frames, FramesLeftOpenBySkippedCodeAreFolded) {
    int32_t blocks = MemCount();
    std::string text = RunOutermost([] {
        char* a = nullptr;
        MemAlloc(a, 10, "Test.a");
        MonEnter();  // a routine that never reaches its MonLeave
        throw std::runtime_error("skipped");
    });
    EXPECT_EQ(text, "skipped");
    EXPECT_EQ(MonDepth(), 0);
    EXPECT_EQ(MemCount(), blocks);
}

TEST(TrackedMemory, ReservedSizes) {
    struct Case {
        int64_t asked, reserved;
    };
    // The results fit the size plus a twentieth of it in whole numbers, rounded up to a multiple
    // of 4: 100 + 5 = 105 gives 108, and 50 + 2 = 52 stays. Zero and negative sizes reserve
    // nothing.
    const Case cases[] = {{100, 108}, {1, 4},       {3, 4}, {10, 12}, {40, 44},
                          {50, 52},   {1000, 1052}, {0, 0}, {-5, 0}};
    for (const auto& c : cases) EXPECT_EQ(MemReservedSize(c.asked), c.reserved) << c.asked;
    char* p = nullptr;
    MemAlloc(p, 100, "Test.p");
    EXPECT_EQ(MemBlockSize(p), 108);
    MemRelease(p);
}

TEST(TrackedMemory, Labels) {
    char* p = nullptr;
    // A label is the kind's letter, the given name and the number from the fourth argument, with
    // commas between thousands.
    MemAllocRaw(reinterpret_cast<void**>(&p), 10, 1234, kMemChange, "Unit.Proc.var");
    EXPECT_EQ(MemLabel(p), "C:Unit.Proc.var:1,234");
    MemRelease(p);
    MemAllocRaw(reinterpret_cast<void**>(&p), 10, 7, kMemString, "Unit.Proc.s");
    EXPECT_EQ(MemLabel(p), "S:Unit.Proc.s:7");
    MemRelease(p);
    // Read before the allocation, because an unnamed block is numbered by the count as it stood
    // before it was added.
    int32_t index = MemCount();
    MemAllocRaw(reinterpret_cast<void**>(&p), 10, 1234567, kMemNew, nullptr);
    EXPECT_EQ(MemLabel(p), "N:Handle #" + std::to_string(index) + ":1,234,567");
    MemRelease(p);
}

TEST(TrackedMemory, ChangeKindResizesAndKeepsContent) {
    char* p = nullptr;
    MemAlloc(p, 8, "Test.p");
    std::memcpy(p, "abcdefgh", 8);
    int32_t count = MemCount();
    // p already holds a block, so this resizes it. The block may move, which is why the call takes
    // the variable itself and can update it.
    MemAlloc(p, 4000, "Test.p");
    EXPECT_EQ(MemCount(), count) << "resized, not a second block";
    EXPECT_EQ(std::memcmp(p, "abcdefgh", 8), 0);
    // The added bytes must be zero, checked here on the last one asked for.
    EXPECT_EQ(p[3999], 0);
    // q starts with the address of p's block. MemNew must ignore that and leave the block alone,
    // so two releases are needed at the end.
    char* q = p;
    MemNew(q, 8, "Test.q");
    EXPECT_NE(q, p) << "kind N always takes a new block";
    EXPECT_EQ(MemCount(), count + 1);
    MemRelease(q);
    MemRelease(p);
}

TEST(TrackedMemory, Failures) {
    char* p = nullptr;
    // Outside a frame the result is the error code itself, here 5 for an empty request, and the
    // pointer stays null.
    EXPECT_EQ(MemAllocRaw(reinterpret_cast<void**>(&p), 0, 1, kMemChange, "Test.zero"), 5);
    EXPECT_EQ(MonGetError().cls, 5);
    EXPECT_EQ(MonGetError().code, 5);
    EXPECT_EQ(p, nullptr);
    // One shifted by 40 is a tebibyte, refused with code 1.
    EXPECT_EQ(MemAllocRaw(reinterpret_cast<void**>(&p), int64_t(1) << 40, 1, kMemChange, "Test.huge"), 1);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(MemAllocRaw(reinterpret_cast<void**>(&p), 4, 1, kMemChange, "Test.ok"), 0);
    EXPECT_FALSE(MonGetError().isSet()) << "a good allocation clears the error";
    char local = 0;
    char* foreign = &local;
    // One side points to a local variable that was never registered, so the exchange reports code
    // 2.
    MemXchg(reinterpret_cast<void**>(&p), reinterpret_cast<void**>(&foreign));
    EXPECT_EQ(MonGetError().code, 2);
    MemRelease(p);
}

TEST(TrackedMemory, XchgSwapsBlocksAndEntries) {
    char* a = nullptr;
    char* b = nullptr;
    MemAlloc(a, 10, "Test.a");
    MemAlloc(b, 100, "Test.b");
    char* oldA = a;
    char* oldB = b;
    MemXchg(reinterpret_cast<void**>(&a), reinterpret_cast<void**>(&b));
    EXPECT_EQ(a, oldB);
    EXPECT_EQ(b, oldA);
    EXPECT_EQ(MemBlockSize(a), 108);
    // The registry remembers which variable holds a block, so the exchange must swap those entries
    // along with the pointers.
    EXPECT_TRUE(MemIsRegisteredTo(a, reinterpret_cast<void* const*>(&a)));
    MemAlloc(a, 200, "Test.a");  // resizes the block a now holds
    // 200 + 10 = 210, rounded up to 212.
    EXPECT_EQ(MemBlockSize(a), 212);
    MemRelease(a);
    MemRelease(b);
}

TEST(TrackedFiles, ModesAndRoundTrip) {
    TempDir dir;
    std::string name = dir.file("data.bin");
    int32_t h = FOpen(name, kFileCreate);
    ASSERT_GT(h, 0);
    EXPECT_EQ(FWrite(h, "hello world", 11), 11);
    EXPECT_EQ(FSize(h), 11);
    EXPECT_EQ(FPos(h), 11);
    EXPECT_EQ(FSeek(h, 6), 6);
    // Zero filled, so the five bytes read below end in a terminator for the text comparison.
    char buf[16] = {};
    // Position 6 is just past "hello " and the read takes the last five bytes. The create mode
    // therefore allows reading through the same handle.
    EXPECT_EQ(FRead(h, buf, 5), 5);
    EXPECT_STREQ(buf, "world");
    FClose(h);
    EXPECT_EQ(FSizeByName(name), 11);
    EXPECT_EQ(FSizeByName(dir.file("none")), -1);

    int32_t a = FOpen(name, kFileAppend);
    ASSERT_GT(a, 0);
    EXPECT_EQ(FPos(a), 11);
    FWrite(a, "!", 1);
    FClose(a);
    EXPECT_EQ(FSizeByName(name), 12);

    int32_t r = FOpen(name, kFileRead);
    ASSERT_GT(r, 0);
    // r was opened before this frame, so the error must not close it; the read further down still
    // uses it.
    std::string text = RunOutermost([&] { FWrite(r, "x", 1); });
    EXPECT_EQ(text, "Cannot write to file.") << "mode 1 is read-only";
    char big[64];
    // FReadUpTo accepts a short file and returns the 12 bytes present, where FRead would raise.
    EXPECT_EQ(FReadUpTo(r, big, sizeof big), 12);
    FClose(r);
    EXPECT_EQ(FOpenCount(), 0);
}

TEST(TrackedFiles, ErrorCodes) {
    TempDir dir;
    struct Case {
        std::string name;
        int32_t mode, code;
    };
    // The code follows the mode, not the cause: 1 for the two modes that need an existing file, 2
    // for create and 7 for append.
    const Case cases[] = {
        {dir.file("missing"), kFileRead, 1},
        {dir.file("missing"), kFileReadWrite, 1},
        {dir.file("no/such/folder"), kFileCreate, 2},
        {dir.file("missing"), kFileAppend, 7},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FOpen(c.name, c.mode), 0);
        EXPECT_EQ(MonGetError().cls, 6);
        EXPECT_EQ(MonGetError().code, c.code) << c.name << " mode " << c.mode;
    }
    int32_t h = FOpen(dir.file("short"), kFileCreate);
    FWrite(h, "abc", 3);
    FSeek(h, 0);
    char buf[8];
    // The file holds 3 bytes and 8 are asked for, which FRead treats as an error.
    EXPECT_EQ(RunOutermost([&] { FRead(h, buf, 8); }), "Cannot read from file.");
    EXPECT_EQ(FOpenCount(), 1) << "the file was opened before the frame";
    EXPECT_EQ(RunOutermost([&] { FSeek(h, -100); }), "Cannot seek in file.");
    FClose(h);
    FClose(h);  // an unknown handle does nothing
    FClose(12345);
    EXPECT_EQ(RunOutermost([&] { FRename(dir.file("nothing"), dir.file("other")); }),
              "File name change failed.");
}

TEST(TrackedFiles, SixtyFifthFileIsRefused) {
    TempDir dir;
    std::string name = dir.file("many");
    // The unnamed stream is closed at the end of this statement, so the content is on disk before
    // the first open.
    std::ofstream(name) << "x";
    std::string text = RunOutermost([&] {
        for (int i = 0; i < kFileMaxOpen; ++i) ASSERT_GT(FOpen(name, kFileRead), 0);
        // All 64 places are taken by now, so this open raises 6:11.
        FOpen(name, kFileRead);
    });
    EXPECT_EQ(text, "Fatal file manager fault.");
    EXPECT_EQ(FOpenCount(), 0) << "the frame closed all 64";
}

TEST(TrackedFiles, DeleteNeverTouchesPermissions) {
    TempDir dir;
    std::string name = dir.file("readonly.txt");
    std::ofstream(name) << "x";
    // On POSIX systems removing a file needs write permission on its folder, not on the file, so
    // mode 0444 does not stop it.
    chmod(name.c_str(), 0444);
    MonClearError();
    FDelete(name);
    EXPECT_FALSE(MonGetError().isSet());
    EXPECT_FALSE(fs::exists(name)) << "a read-only file in a writable folder can be removed as it is";
    // Deleting a file that does not exist counts as success.
    FDelete(dir.file("never-existed"));
    EXPECT_FALSE(MonGetError().isSet());

    std::string folder = dir.file("sub");
    fs::create_directory(folder);
    std::ofstream(folder + "/inside") << "x";
    // A folder with something in it cannot be deleted; the call raises and the content stays.
    EXPECT_EQ(RunOutermost([&] { FDelete(folder); }),
              "Cannot delete file: \"" + folder + "\". Is file open in another application?");
    EXPECT_TRUE(fs::exists(folder + "/inside"));
}

TEST(TrackedFiles, TextLines) {
    TempDir dir;
    std::string name = dir.file("lines.txt");
    int32_t t = TXTOpen(name, kFileCreate);
    // TXTWrite adds the line break itself.
    TXTWrite(t, "first");
    TXTWrite(t, "second");
    TXTClose(t);
    int32_t a = TXTOpen(name, kFileAppend);
    TXTWrite(a, "third");
    TXTClose(a);
    std::ifstream in(name);
    // The extra parentheses keep this from being parsed as a function declaration.
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all, "first\nsecond\nthird\n");
}

}  // namespace
