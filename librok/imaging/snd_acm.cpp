// The sample format converter: an ACM-like stream (start, block-align, end flags, leftover input) on
// libswresample.
#include <algorithm>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include "librok/frame/monitor.h"
#include "librok/imaging/snd_basic.h"

namespace {

constexpr uint32_t kHdrPrepared = 0x20000;
constexpr uint32_t kHdrSize = 84;
constexpr uint16_t kWaveFormatFloat = 3;

struct SampleLayout {
    AVSampleFormat fmt;
    bool widened24;  // packed 24-bit samples travel as 32-bit ones
};

bool sampleLayout(const WaveFmt& f, SampleLayout& out) {
    if (f.formatTag == kWaveFormatFloat && f.bitsPerSample == 32) {
        out = {AV_SAMPLE_FMT_FLT, false};
        return true;
    }
    if (f.formatTag != kWaveFormatPcm) return false;
    switch (f.bitsPerSample) {
        case 8:
            out = {AV_SAMPLE_FMT_U8, false};
            return true;
        case 16:
            out = {AV_SAMPLE_FMT_S16, false};
            return true;
        case 24:
            out = {AV_SAMPLE_FMT_S32, true};
            return true;
        case 32:
            out = {AV_SAMPLE_FMT_S32, false};
            return true;
        default:
            return false;
    }
}

bool usable(const WaveFmt& f) {
    return f.channels >= 1 && f.channels <= 64 && f.samplesPerSec > 0 && f.samplesPerSec <= 1536000 &&
           f.blockAlign == f.channels * (f.bitsPerSample / 8);
}

bool sameFormat(const AcmConvState* st) {
    return SndWaveFmtCompare(st->srcWaveFmtP, st->destWaveFmtP) == 0;
}

// Mono spreads to every channel at full level and several channels fold into mono by their mean,
// as the system converter did; other channel changes follow the resampler's default matrix.
void setChannelMatrix(SwrContext* ctx, int inCh, int outCh) {
    if (inCh == outCh || (inCh != 1 && outCh != 1)) return;
    std::vector<double> m(size_t(inCh) * outCh);
    for (int o = 0; o < outCh; ++o)
        for (int i = 0; i < inCh; ++i) m[size_t(o) * inCh + i] = (inCh == 1) ? 1.0 : 1.0 / inCh;
    swr_set_matrix(ctx, m.data(), inCh);
}

// Opens a stream between two formats; result 0 or an ACM error code.
int32_t openStream(AcmConvState* st, const WaveFmt& src, const WaveFmt& dst) {
    SampleLayout in{}, out{};
    if (!sampleLayout(src, in) || !sampleLayout(dst, out) || !usable(src) || !usable(dst))
        return kAcmErrNotPossible;
    AVChannelLayout inLayout{}, outLayout{};
    av_channel_layout_default(&inLayout, src.channels);
    av_channel_layout_default(&outLayout, dst.channels);
    SwrContext* ctx = nullptr;
    int rc = swr_alloc_set_opts2(&ctx, &outLayout, out.fmt, int(dst.samplesPerSec), &inLayout, in.fmt,
                                 int(src.samplesPerSec), 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (rc < 0 || !ctx) return kAcmErrNotPossible;
    setChannelMatrix(ctx, src.channels, dst.channels);
    if (swr_init(ctx) < 0) {
        swr_free(&ctx);
        return kAcmErrNotPossible;
    }
    st->stream = ctx;
    return 0;
}

int64_t outputBound(const AcmConvState* st, int64_t srcBytes) {
    const WaveFmt& s = *st->srcWaveFmtP;
    const WaveFmt& d = *st->destWaveFmtP;
    if (sameFormat(st)) return srcBytes;
    const int64_t frames = srcBytes / s.blockAlign;
    // The resampler's own bound, with what it still holds, plus a frame for rounding.
    const int64_t cap = std::min<int64_t>(frames, INT32_MAX / 2);
    int64_t outFrames = swr_get_out_samples(st->stream, int(cap));
    if (outFrames < 0) outFrames = frames * d.samplesPerSec / s.samplesPerSec + 64;
    return (outFrames + 1) * d.blockAlign;
}

void checkSize(int64_t bytes) {
    if (bytes <= 0 || bytes > kSndMaxBytes) MonSetError(MonClass::Memory, 5, __LINE__);
}

void widen24(const uint8_t* in, uint8_t* out, int64_t samples) {
    for (int64_t i = 0; i < samples; ++i) {
        const uint32_t v =
            uint32_t(in[3 * i]) << 8 | uint32_t(in[3 * i + 1]) << 16 | uint32_t(in[3 * i + 2]) << 24;
        std::memcpy(out + 4 * i, &v, 4);
    }
}

void narrow24(const uint8_t* in, uint8_t* out, int64_t samples) {
    for (int64_t i = 0; i < samples; ++i) {
        out[3 * i] = in[4 * i + 1];
        out[3 * i + 1] = in[4 * i + 2];
        out[3 * i + 2] = in[4 * i + 3];
    }
}

// Runs the resampler on `frames` source frames at `in` (null drains it); result: output frames.
int32_t runStream(AcmConvState* st, const uint8_t* in, int32_t frames) {
    const WaveFmt& s = *st->srcWaveFmtP;
    const WaveFmt& d = *st->destWaveFmtP;
    const bool wideIn = s.bitsPerSample == 24 && s.formatTag == kWaveFormatPcm;
    const bool wideOut = d.bitsPerSample == 24 && d.formatTag == kWaveFormatPcm;
    const int32_t capFrames = st->outBufSize / d.blockAlign;
    if (in && wideIn) {
        const int64_t need = int64_t(frames) * s.channels * 4;
        if (!st->wideInP || need > st->wideInSize) {
            MemAlloc(st->wideInP, need, "SndBasic.AcmConvert.wc.wideInP");
            st->wideInSize = need;
        }
        widen24(in, st->wideInP, int64_t(frames) * s.channels);
        in = st->wideInP;
    }
    uint8_t* out = st->outBufP;
    if (wideOut) {
        const int64_t need = int64_t(capFrames) * d.channels * 4;
        if (!st->wideOutP || need > st->wideOutSize) {
            MemAlloc(st->wideOutP, need, "SndBasic.AcmConvert.wc.wideOutP");
            st->wideOutSize = need;
        }
        out = st->wideOutP;
    }
    const uint8_t* inPlanes[1] = {in};
    uint8_t* outPlanes[1] = {out};
    const int got = swr_convert(st->stream, outPlanes, capFrames, in ? inPlanes : nullptr, in ? frames : 0);
    if (got < 0) MonSetError(MonClass::Acm, -got, __LINE__);
    if (wideOut) narrow24(st->wideOutP, st->outBufP, int64_t(got) * d.channels);
    return got;
}

// The inner step: leftover plus new bytes, whole blocks converted, the rest kept for the next call.
int32_t convertBlocks(AcmConvState* st, const uint8_t* data, int32_t n) {
    const int64_t need = outputBound(st, int64_t(st->leftover) + n);
    if (need > st->outBufSize) MonSetError(MonClass::Acm, kAcmErrOutputTooSmall, __LINE__);
    if (int64_t(st->leftover) + n > st->inBufSize) MonSetError(MonClass::Acm, kAcmErrInputTooSmall, __LINE__);
    std::memcpy(st->inBufP + st->leftover, data, size_t(n));
    AcmStreamHeader& h = st->hdr;
    h.srcLength = st->leftover + n;
    h.srcLengthUsed = 0;
    h.dstLengthUsed = 0;
    const WaveFmt& s = *st->srcWaveFmtP;
    // A start after a restart drops what the resampler still holds from before.
    if ((st->convFlags & kAcmStart) && swr_is_initialized(st->stream) && swr_get_delay(st->stream, 1) > 0)
        swr_init(st->stream);
    const int32_t frames = h.srcLength / s.blockAlign;
    const int32_t outFrames = runStream(st, st->inBufP, frames);
    h.srcLengthUsed = frames * s.blockAlign;
    h.dstLengthUsed = outFrames * st->destWaveFmtP->blockAlign;
    st->leftover = h.srcLength - h.srcLengthUsed;
    if (st->leftover > 0) std::memmove(st->inBufP, st->inBufP + h.srcLengthUsed, size_t(st->leftover));
    st->convFlags = kAcmBlockAlign;
    return h.dstLengthUsed;
}

void releaseStream(AcmConvState* st) {
    if (st->stream) swr_free(&st->stream);
}

// Output bytes the buffer must take for one full input block: the plain rate ratio plus room for what the
// resampler holds back between calls (its filter delay, in output frames).
int64_t outputCapacity(const AcmConvState* st, int64_t inBytes) {
    if (sameFormat(st)) return inBytes;
    const WaveFmt& s = *st->srcWaveFmtP;
    const WaveFmt& d = *st->destWaveFmtP;
    const int64_t frames = inBytes / s.blockAlign;
    const int64_t ratio = (int64_t(d.samplesPerSec) + s.samplesPerSec - 1) / s.samplesPerSec;
    return (frames * d.samplesPerSec / s.samplesPerSec + 64 * ratio + 64) * d.blockAlign;
}

}  // namespace

uint8_t* AcmConvertInit(AcmConvState* st, const WaveFmt* src, const WaveFmt* dest, AcmConvertCallback cb,
                        void* userData, int32_t inputSize) {
    return MonitoredValue<uint8_t*>(nullptr, [&]() -> uint8_t* {
        *st = AcmConvState{};
        MonSetCleanup([st] {
            releaseStream(st);
            *st = AcmConvState{};
        });
        if (!src || !dest) MonSetError(MonClass::Acm, kAcmErrNotPossible, __LINE__);
        if (const int32_t rc = openStream(st, *src, *dest)) MonSetError(MonClass::Acm, rc, __LINE__);
        st->convFlags = kAcmStart | kAcmBlockAlign;
        // Only the 18 bytes are kept: the PCM formats this converter opens carry no extra bytes.
        MemAlloc(st->srcWaveFmtP, sizeof(WaveFmt), "SndBasic.AcmConvertInit.wc.srcWaveFmtP");
        MemAlloc(st->destWaveFmtP, sizeof(WaveFmt), "SndBasic.AcmConvertInit.wc.destWaveFmtP");
        *st->srcWaveFmtP = *src;
        *st->destWaveFmtP = *dest;
        const int64_t inBytes =
            inputSize > 0 ? int64_t(inputSize) : int64_t(src->samplesPerSec) * src->blockAlign * 2;
        checkSize(inBytes);
        const int64_t outBytes = outputCapacity(st, inBytes);
        checkSize(outBytes);
        // Room for one block more than asked, so a full-size call still fits after a partial block kept.
        const int64_t inRoom = std::min<int64_t>(inBytes + src->blockAlign, kSndMaxBytes);
        MemAlloc(st->inBufP, inRoom, "SndBasic.AcmConvertInit.wc.inBufP");
        MemAlloc(st->outBufP, outBytes, "SndBasic.AcmConvertInit.wc.outBufP");
        st->inBufSize = int32_t(inRoom);
        st->outBufSize = int32_t(outBytes);
        st->hdr = AcmStreamHeader{kHdrSize, kHdrPrepared, st->inBufP,     st->inBufSize,
                                  0,        st->outBufP,  st->outBufSize, 0};
        st->callback = cb;
        st->userData = userData;
        MonSetCleanup(nullptr);
        return st->outBufP;
    });
}

int32_t AcmConvertCalcDestSize(AcmConvState* st, int32_t bytes) {
    return MonitoredValue<int32_t>(0, [&] {
        if (!st->stream) MonSetError(MonClass::Acm, kAcmErrNotPossible, __LINE__);
        const int64_t n = outputBound(st, int64_t(st->leftover) + std::max(bytes, 0));
        return int32_t(std::min<int64_t>(n, kSndMaxBytes));
    });
}

int32_t AcmConvert(AcmConvState* st, const uint8_t* data, int32_t bytes) {
    return MonitoredValue<int32_t>(0, [&] {
        if (bytes <= 0 || !data) MonAbort();
        if (!st->stream || !st->inBufP || !st->outBufP)
            MonSetError(MonClass::Acm, kAcmErrNotPossible, __LINE__);
        int32_t out;
        if (sameFormat(st)) {
            if (bytes > st->outBufSize) MonSetError(MonClass::Audio, 3, __LINE__);
            std::memcpy(st->outBufP, data, size_t(bytes));
            out = bytes;
        } else {
            out = convertBlocks(st, data, bytes);
        }
        if (st->callback) st->callback(st->userData, st->outBufP, out);
        return out;
    });
}

int32_t AcmConvertFlush(AcmConvState* st) {
    return MonitoredValue<int32_t>(0, [&] {
        if (!st->stream || sameFormat(st)) return 0;
        // Bytes short of a whole block cannot make a sample and are dropped.
        st->leftover = 0;
        const int32_t frames = runStream(st, nullptr, 0);
        st->hdr.dstLengthUsed = frames * st->destWaveFmtP->blockAlign;
        return st->hdr.dstLengthUsed;
    });
}

void AcmConvertDone(AcmConvState* st) {
    Monitored([&] {
        MonSetCleanup([st] { releaseStream(st); });
        if (st->stream && st->srcWaveFmtP && st->destWaveFmtP && st->outBufP) {
            st->convFlags = kAcmEnd;
            for (int32_t n; (n = AcmConvertFlush(st)) > 0;)
                if (st->callback) st->callback(st->userData, st->outBufP, n);
        }
        freeIfHeld(st->srcWaveFmtP);
        freeIfHeld(st->destWaveFmtP);
        if (st->hdr.flags & kHdrPrepared) {
            st->hdr.srcLength = st->inBufSize;
            st->hdr.flags &= ~kHdrPrepared;
        }
        freeIfHeld(st->inBufP);
        freeIfHeld(st->outBufP);
        freeIfHeld(st->wideInP);
        freeIfHeld(st->wideOutP);
        releaseStream(st);
        MonSetCleanup(nullptr);
        *st = AcmConvState{};
    });
}

void AcmConvertAbandon(AcmConvState* st) {
    releaseStream(st);
    *st = AcmConvState{};
}
