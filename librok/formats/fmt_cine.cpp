// Vision Research Cine movies, read only: probing and the container reader over the service library's
// CINE calls.
#include <sys/stat.h>

#include <algorithm>

#include "librok/formats/registry.h"
#include "librok/frame/monitor.h"
#include "librok/imaging/qimg.h"
#include "tessel/tessel_cine.h"

namespace rok {
namespace {

// Describes and plays Cine movies through the cine_ calls of the service library. CvrOpen keeps a
// CvrFile in m->state, CvrLoad reads frames through it, and CvrClose releases it. m->curFrame
// holds the last frame delivered, counted from 1, with 0 before the first, so a request for frame
// 0 can mean the next one.
struct CvrFile {
    tessel_cine_handle movie = nullptr;
    int32_t storedBits = 0;
};

CvrFile* Rec(MviRec* m) {
    return static_cast<CvrFile*>(m->state);
}

[[noreturn]] void MovieError(int32_t code, int32_t line) {
    FFFail(MonClass::Movie, code, line);
}

void CvrInfo(const char* name, FFInfoRec* rec, const FFScan*) {
    TagScope tag("FF_CVR.CvrInfo");
    int32_t w = 0, h = 0, stored = 0, bits = 0, frames = 0, fps = 0;
    if (!cine_info(name, &w, &h, &stored, &bits, &frames, &fps)) MovieError(1, __LINE__);
    struct stat st {};
    // When stat fails, fileSize is left as the caller set it and probing goes on.
    if (::stat(name, &st) == 0) rec->fileSize = double(st.st_size);
    rec->format = kFmtCINE;
    rec->width = w;
    rec->height = h;
    rec->bitsPerPixel = bits;
    rec->bitsStored = stored;
    // Rounds up to whole bytes: 12 bits take 2.
    rec->bytesPerPixel = (bits + 7) / 8;
    rec->frameCount = frames;
    rec->fps = fps;
    rec->hasVideo = rec->videoDecodable = w > 0;
}

void CvrClose(MviRec* m) {
    CvrFile* r = Rec(m);
    if (!r) return;
    // Cleared before the release, so a second close finds nothing and returns.
    m->state = nullptr;
    cine_close(r->movie);
    delete r;
}

void CvrOpen(MviRec* m, const char* name, const FFScan*) {
    TagScope tag("FF_CVR.CvrOpen");
    int32_t w = 0, h = 0, stored = 0, bits = 0, frames = 0, fps = 0;
    if (!cine_info(name, &w, &h, &stored, &bits, &frames, &fps)) MovieError(1, __LINE__);
    auto* r = new CvrFile;
    // Stored before cine_open so that CvrClose can free the record when opening fails.
    m->state = r;
    r->storedBits = stored;
    // A failed open is told now rather than as frames that never load.
    r->movie = cine_open(name);
    if (!r->movie) {
        CvrClose(m);
        MovieError(6, __LINE__);
    }
    m->width = w;
    m->height = h;
    m->bpp = bits;
    m->bytesPerPixel = (bits + 7) / 8;
    m->frameCount = frames;
    m->fps = fps;
    m->hasVideo = w > 0;
    m->curFrame = 0;
}

void CvrLoad(MviRec* m, Qimg* img, int32_t frame, int32_t) {
    TagScope tag("FF_CVR.CvrLoad");
    CvrFile* r = Rec(m);
    if (!r || !r->movie) MovieError(5, __LINE__);
    // After frame 4, a request for 0 loads frame 5; past the last frame it fails the range test.
    const int32_t target = frame == 0 ? m->curFrame + 1 : frame;
    if (target < 1 || target > m->frameCount) MovieError(7, __LINE__);
    // A frame whose image the file does not hold is an error, not the previous picture again.
    if (!cine_seek(r->movie, target - 1)) MovieError(3, __LINE__);
    // Allocated only once the seek has succeeded. The seek counts frames from 0, hence target - 1
    // above.
    ImgAlloc(img, m->width, m->height, m->bpp, __LINE__, "FF_CVR.CvrLoad.img");
    if (!cine_read(r->movie, img->pixPtr, size_t(img->totalBytes))) MovieError(3, __LINE__);
    if (m->bpp == 8) ImgGreyPalette(img);
    // Moved only after a successful read, so a failed frame leaves the position unchanged.
    m->curFrame = target;
    m->atEnd = target >= m->frameCount;
}

void CvrSetPos(MviRec* m, int32_t frame) {
    // Stores the frame before the wanted one, so that the next load with frame 0 delivers it.
    // Numbers out of range are ignored.
    if (frame >= 1 && frame <= m->frameCount) m->curFrame = frame - 1;
}

const MviOps kCineMviOps = {
    .open = CvrOpen,
    .setPos = CvrSetPos,
    .imgLoad = CvrLoad,
    .close = CvrClose,
};

constexpr FFEntry kRead = {kCapFrames | kCapPictures, ".cin", "CINE", "Vision Research Cine",
                           "CINE, Vision Research Cine"};

}  // namespace

extern const FormatDesc kCineFormat = {
    .id = kFmtCINE,
    .built = true,
    .read = &kRead,
    .write = nullptr,
    .depth = nullptr,
    .container = ContainerRule::Always,
    .info = CvrInfo,
    .mvi = &kCineMviOps,
};

}  // namespace rok
