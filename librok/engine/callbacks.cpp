// The bridges between the conversion loop and the host's six callbacks.
#include <string>

#include "librok/engine/sources.h"
#include "librok/frame/errors.h"
#include "librok/frame/handles.h"
#include "librok/frame/monitor.h"
#include "librok/imaging/geom_ops.h"
#include "librok/imaging/pal_opt.h"
#include "librok/imaging/qimg.h"
#include "librok/imaging/snd_basic.h"

namespace rok {

// Carries each step of the conversion loop to a host callback and brings the answer back. The
// source bridges hand over a reset request and read what the host left in it. The frame and sound
// bridges resize or convert the data, let the host change it and return the result, or null when
// there is nothing to write. Errors are contained at two levels: hostCall stops what the host
// throws, and bridge stops failures of the work around the call. The stop code is shared with the
// loop: 0 runs on, and an abort noticed here sets it to 2.
int32_t gConStopCode = 0;

namespace {

// A copy of the host's pointer: changing h->progress has no effect until CaptureUserProgress runs
// again.
RokProgressCB gUserProgress = nullptr;

void extraLine(const std::string& text) {
    if (TraceOn() && TraceExtra()) TraceLine(text);
}

// Calls into the host; whatever the host throws stops here and becomes code 100.
template <class F>
void hostCall(F&& call) {
    // Taken before the call, because a callback that throws can leave deeper frames open; the
    // handler goes back to exactly this depth before it reports.
    const int32_t depth = MonDepth();
    try {
        call();
    } catch (...) {
        MonUnwindTo(depth);
        ReportInternalError();
    }
}

// Runs a bridge body in its own quiet frame: a failure is reported as code 100 and never
// unwinds the loop's frame.
template <class F>
void bridge(F&& body) {
    Monitored([&] { body(); }, true);
    if (MonGetError().isSet()) {
        SetInternalError(MonCurrentErrorText());
        MonClearError();
    }
}

// Leaves number and finished alone, since number must go on counting from one call to the next.
void resetRequest(SourceRequest* req, double frameRate) {
    req->source = nullptr;
    req->type = K_AUTO;
    req->start = K_AUTO;
    req->length = K_AUTO;
    req->startTime = K_AUTO_DOUBLE;
    req->lengthTime = K_AUTO_DOUBLE;
    req->repeat = 1;
    req->frameRate = frameRate;
    req->direction = 1;
    req->sequenceMode = 0;
    req->keyFrame = 0;
}

void sourceBridge(QrokOutput* h, SourceRequest* req, int32_t kind) {
    if (h->abortRequest) {
        req->finished = 1;
        gConStopCode = 2;
        return;
    }
    // The request is reachable through the handle only while the callback runs; it belongs to the
    // caller, so both fields are cleared again below.
    h->curRequest = req;
    h->curKind = kind;
    resetRequest(req, kind == kCurKindVideo ? h->file.frameRate : K_AUTO_DOUBLE);
    bridge([&] {
        if (kind == kCurKindVideo && h->videoSource) {
            extraLine("    srcNum=" + std::to_string(req->number));
            hostCall([&] { h->videoSource(h, req->number); });
        } else if (kind == kCurKindAudio && h->audioSource) {
            extraLine("    srcNum=" + std::to_string(req->number));
            hostCall([&] { h->audioSource(h, req->number); });
        }
    });
    // A skipped request keeps its number, so the host is asked for the same source again at a
    // later step.
    if (req->type != kSrcSkip) ++req->number;
    // K_AUTO still in place means that no source was chosen, also when there is no callback or it
    // threw early. That ends the stream.
    if (req->type == K_AUTO) req->finished = 1;
    h->curRequest = nullptr;
    h->curKind = 0;
}

bool sameWave(const WaveFmt& a, const WaveFmt& b) {
    return SndWaveFmtCompare(&a, &b) == 0;
}

}  // namespace

void CaptureUserProgress(QrokOutput* h) {
    gUserProgress = h ? h->progress : nullptr;
}

void RokVideoSourceCBF_(QrokOutput* h, SourceRequest* req) {
    sourceBridge(h, req, kCurKindVideo);
}

void RokAudioSourceCBF_(QrokOutput* h, SourceRequest* req) {
    sourceBridge(h, req, kCurKindAudio);
}

Qimg* RokVideoFuncCBF_(QrokOutput* h, FrameFuncRec* rec) {
    rec->result = nullptr;
    if (h->abortRequest) {
        gConStopCode = 2;
        return nullptr;
    }
    bridge([&] {
        Qimg* img = rec->read;
        const QrokFileOut& f = h->file;
        // Runs before the callback, so the host already sees the output size. The spare image
        // takes the result if there is one, otherwise the frame is resampled in place.
        if (!f.sizeNotSet && ImgHasPixels(img) && (img->resX != f.width || img->resY != f.height)) {
            Qimg* target = rec->spare ? rec->spare : img;
            ImgResample(img, target, f.width, f.height);
            img = target;
        }
        if (h->videoFunc) {
            h->curFuncRec = rec;
            h->curKind = kCurKindVideo;
            // The host may use the frame with every image export while the callback runs.
            ImgRegister(img);
            hostCall([&] { h->videoFunc(h, img, h->framesDelivered); });
            // Reached even when the callback throws, because hostCall swallows the exception.
            ImgUnregister(img);
            h->curFuncRec = nullptr;
            h->curKind = 0;
        }
        // Tested again after the callback, which may have emptied the image; result then stays
        // null.
        if (ImgHasPixels(img) && img->totalBytes > 0) {
            if (f.bpp != 8 && img->bpp != f.bpp) ImgConvBpp(img, img, f.bpp);
            // Status 2 is the palette pass, which counts colours only; status 3 writes, and remaps
            // 8-bit output to the palette made from those counts.
            if (h->status == 2 && h->paletteStats) PalCountColors(h->paletteStats, img);
            if (h->status == 3 && h->paletteFlag && h->paletteStats) PalRemap(h->paletteStats, img, img);
            rec->result = img;
        }
    });
    // Counts frames without a result too, so the zero-based number given to the host follows the
    // frames read.
    ++h->framesDelivered;
    return rec->result;
}

RokSound* RokAudioFuncCBF_(QrokOutput* h, SampleFuncRec* rec) {
    rec->result = nullptr;
    if (h->abortRequest) {
        gConStopCode = 2;
        rec->count = 0;
        return nullptr;
    }
    RokSound* block = rec->read;
    rec->count = block ? block->numOfSamples : 0;
    bridge([&] {
        if (!block) return;
        QrokFileOut& f = h->file;
        if (f.audioFormatNotSet) {
            // The first block fixes the output format when none was set; later blocks that differ
            // are converted to it.
            f.audioFormat = block->waveFmt;
            f.audioFormatNotSet = false;
        } else if (!sameWave(block->waveFmt, f.audioFormat)) {
            SndConvert(block, rec->spare, &f.audioFormat);
            block = rec->spare;
        }
        if (h->audioFunc) {
            h->curFuncRec = rec;
            h->curKind = kCurKindAudio;
            LiveHandles<RokSound>().add(block);
            hostCall([&] { h->audioFunc(h, block, h->samplesDelivered); });
            LiveHandles<RokSound>().remove(block);
            h->curFuncRec = nullptr;
            h->curKind = 0;
        }
        if (block->sndData && block->numOfSamples > 0) rec->result = block;
    });
    h->samplesDelivered += rec->count;
    return rec->result;
}

void RokProgressCBF_(QrokOutput* h, const ProgressRec* rec) {
    // Stored before the callback, so that the time exports called from inside it work with this
    // step's figures.
    h->framesDone = rec->frames;
    h->videoSeconds = rec->videoSeconds;
    h->samplesDone = rec->samplePos;
    h->audioSeconds = rec->audioSeconds;
    h->curVideoWriter = rec->videoWriter;
    h->curAudioWriter = rec->audioWriter;
    CallUserProgress_(h, h->status);
}

void CallUserProgress_(QrokOutput* h, int32_t status) {
    extraLine("  RokCallUserProgress_");
    if (gUserProgress) hostCall([&] { gUserProgress(h, status, h->framesDone, h->samplesDone); });
    // Checked after the callback, so an abort requested in it takes effect at once.
    if (h->abortRequest) gConStopCode = 2;
}

void RokErrorCBF_(QrokOutput* h, const char* fileName, int32_t* action) {
    const std::string text = MonCurrentErrorText();
    SetInternalError(text);
    extraLine("ERROR: " + text);
    extraLine("  RokErrorCBF_");
    extraLine(std::string("    path=") + (fileName ? fileName : ""));
    *action = 1;
    // Without an error callback the preset action 1 stands, which stops the run.
    if (h->error) {
        hostCall([&] { h->error(h, fileName ? fileName : "", action); });
        extraLine("    action=" + std::to_string(*action));
    }
}

}  // namespace rok
