// The sample format converter: an ACM-like stream (start, block-align, end flags, leftover input) on
// libswresample, with the coded wave tags decoded and encoded through the service library.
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
#include "tessel/wave_codec.h"

// The coded side of one conversion: decoder before the resampler, encoder after it.
struct AcmCodec {
    tessel::WaveDecoder dec;
    tessel::WaveEncoder enc;
    bool decoding = false, encoding = false;
    WaveFmt swrIn{}, swrOut{};  // the PCM or float formats the resampler joins
    std::vector<uint8_t> decoded, mid, coded;
    bool flushed = false;
};

namespace {

constexpr uint32_t kHdrPrepared = 0x20000;
constexpr uint32_t kHdrSize = 84;

struct SampleLayout {
    AVSampleFormat fmt;
    bool widened24;  // packed 24-bit samples travel as 32-bit ones
};

bool sampleLayout(const WaveFmt& f, SampleLayout& out) {
    if (f.formatTag == kWaveFormatFloat && (f.bitsPerSample == 32 || f.bitsPerSample == 64)) {
        out = {f.bitsPerSample == 32 ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_DBL, false};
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

bool isCoded(const WaveFmt& f) {
    return tessel::waveTagCoded(f.formatTag);
}

tessel::WaveCoding codingOf(const WaveFmt& f) {
    tessel::WaveCoding c;
    c.tag = f.formatTag;
    c.channels = f.channels;
    c.rate = int(std::min<int64_t>(f.samplesPerSec, INT32_MAX));
    c.blockAlign = f.blockAlign;
    c.bits = f.bitsPerSample;
    c.bytesPerSec = f.avgBytesPerSec;
    return c;
}

// The PCM or float format of decoded samples.
WaveFmt pcmOf(tessel::SampleKind kind, int32_t channels, int32_t rate) {
    using K = tessel::SampleKind;
    static constexpr int32_t kBits[] = {8, 16, 32, 32, 64};
    WaveFmt f = SndWaveFmtMakePCM(rate, channels, kBits[int(kind)]);
    if (kind == K::F32 || kind == K::F64) f.formatTag = kWaveFormatFloat;
    return f;
}

// The two sides of the resampler: the stream's formats, or what the coders hand over and take.
const WaveFmt& swrIn(const AcmConvState* st) {
    return st->codec ? st->codec->swrIn : *st->srcWaveFmtP;
}
const WaveFmt& swrOut(const AcmConvState* st) {
    return st->codec ? st->codec->swrOut : *st->destWaveFmtP;
}

// Opens the resampler between two PCM or float formats; result 0 or an ACM error code.
int32_t openResampler(AcmConvState* st, const WaveFmt& src, const WaveFmt& dst) {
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

// Opens the decoder, the resampler and the encoder that the formats need; result 0 or an ACM error
// code. DEST_FULL receives the destination format as the data will have it, extra bytes included.
int32_t openStream(AcmConvState* st, const WaveFmt& src, const WaveFmt& dst, std::vector<uint8_t>& destFull) {
    const auto* raw = reinterpret_cast<const uint8_t*>(&dst);
    destFull.assign(raw, raw + sizeof(WaveFmt));
    if (!isCoded(src) && !isCoded(dst)) return openResampler(st, src, dst);
    st->codec = new AcmCodec;
    AcmCodec& k = *st->codec;
    k.swrIn = src;
    k.swrOut = dst;
    if (isCoded(src)) {
        if (!k.dec.open(codingOf(src))) return kAcmErrNotPossible;
        k.decoding = true;
        k.swrIn = pcmOf(k.dec.kind(), src.channels, int32_t(src.samplesPerSec));
    }
    if (isCoded(dst)) {
        if (dst.samplesPerSec > INT32_MAX ||
            !k.enc.open(dst.formatTag, int(dst.samplesPerSec), dst.channels, dst.avgBytesPerSec))
            return kAcmErrNotPossible;
        k.encoding = true;
        const tessel::WaveCoding& c = k.enc.format();
        WaveFmt full = dst;
        full.blockAlign = uint16_t(c.blockAlign);
        full.bitsPerSample = uint16_t(c.bits);
        full.avgBytesPerSec = uint32_t(c.bytesPerSec);
        full.cbSize = uint16_t(c.extra.size());
        raw = reinterpret_cast<const uint8_t*>(&full);
        destFull.assign(raw, raw + sizeof(WaveFmt));
        destFull.insert(destFull.end(), c.extra.begin(), c.extra.end());
        k.swrOut = SndWaveFmtMakePCM(int32_t(dst.samplesPerSec), dst.channels, 16);
    }
    return openResampler(st, k.swrIn, k.swrOut);
}

// Output frames the resampler gives for FRAMES input frames at most, what it holds included.
int64_t resampledBound(const AcmConvState* st, int64_t frames) {
    const int64_t cap = std::min<int64_t>(frames, INT32_MAX / 2);
    const int64_t n = swr_get_out_samples(st->stream, int(cap));
    if (n >= 0) return n + 1;
    return frames * swrOut(st).samplesPerSec / std::max<int64_t>(swrIn(st).samplesPerSec, 1) + 64;
}

// Expected output bytes of SRC_BYTES coded or coded-to bytes (the output buffer grows past it if needed).
int64_t codedBound(const AcmConvState* st, int64_t srcBytes) {
    const AcmCodec& k = *st->codec;
    const WaveFmt& s = *st->srcWaveFmtP;
    const WaveFmt& o = k.swrOut;
    const int64_t inFrames =
        k.decoding ? tessel::waveFramesIn(codingOf(s), srcBytes) : srcBytes / s.blockAlign;
    const int64_t outFrames = s.samplesPerSec == o.samplesPerSec
                                  ? inFrames
                                  : inFrames * o.samplesPerSec / std::max<int64_t>(s.samplesPerSec, 1) + 1;
    if (!k.encoding) return outFrames * o.blockAlign;
    const WaveFmt& d = *st->destWaveFmtP;
    const int64_t bytes = (outFrames * d.avgBytesPerSec + d.samplesPerSec - 1) / d.samplesPerSec;
    return (bytes + d.blockAlign - 1) / d.blockAlign * d.blockAlign;
}

int64_t outputBound(const AcmConvState* st, int64_t srcBytes) {
    const WaveFmt& s = *st->srcWaveFmtP;
    const WaveFmt& d = *st->destWaveFmtP;
    if (sameFormat(st)) return srcBytes;
    if (st->codec) return codedBound(st, srcBytes);
    // The resampler's own bound, with what it still holds, plus a frame for rounding.
    return resampledBound(st, srcBytes / s.blockAlign) * d.blockAlign;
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

// Runs the resampler on `frames` frames at `in` (null drains it) into `outBuf`, which takes `capFrames`
// frames; result: output frames.
int32_t runStream(AcmConvState* st, const uint8_t* in, int32_t frames, uint8_t* outBuf, int32_t capFrames) {
    const WaveFmt& s = swrIn(st);
    const WaveFmt& d = swrOut(st);
    const bool wideIn = s.bitsPerSample == 24 && s.formatTag == kWaveFormatPcm;
    const bool wideOut = d.bitsPerSample == 24 && d.formatTag == kWaveFormatPcm;
    if (in && wideIn) {
        const int64_t need = int64_t(frames) * s.channels * 4;
        if (!st->wideInP || need > st->wideInSize) {
            MemAlloc(st->wideInP, need, "SndBasic.AcmConvert.wc.wideInP");
            st->wideInSize = need;
        }
        widen24(in, st->wideInP, int64_t(frames) * s.channels);
        in = st->wideInP;
    }
    uint8_t* out = outBuf;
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
    if (wideOut) narrow24(st->wideOutP, outBuf, int64_t(got) * d.channels);
    return got;
}

// Copies the source bytes after the leftover ones; result: the bytes now waiting.
int32_t takeInput(AcmConvState* st, const uint8_t* data, int32_t n) {
    if (int64_t(st->leftover) + n > st->inBufSize) MonSetError(MonClass::Acm, kAcmErrInputTooSmall, __LINE__);
    std::memcpy(st->inBufP + st->leftover, data, size_t(n));
    AcmStreamHeader& h = st->hdr;
    h.srcLength = st->leftover + n;
    h.srcLengthUsed = 0;
    h.dstLengthUsed = 0;
    return h.srcLength;
}

// Keeps the bytes past `used` for the next call.
void keepLeftover(AcmConvState* st, int32_t used) {
    AcmStreamHeader& h = st->hdr;
    h.srcLengthUsed = used;
    st->leftover = h.srcLength - used;
    if (st->leftover > 0) std::memmove(st->inBufP, st->inBufP + used, size_t(st->leftover));
    st->convFlags = kAcmBlockAlign;
}

// The inner step: leftover plus new bytes, whole blocks converted, the rest kept for the next call.
int32_t convertBlocks(AcmConvState* st, const uint8_t* data, int32_t n) {
    const int64_t need = outputBound(st, int64_t(st->leftover) + n);
    if (need > st->outBufSize) MonSetError(MonClass::Acm, kAcmErrOutputTooSmall, __LINE__);
    const int32_t length = takeInput(st, data, n);
    const WaveFmt& s = *st->srcWaveFmtP;
    // A start after a restart drops what the resampler still holds from before.
    if ((st->convFlags & kAcmStart) && swr_is_initialized(st->stream) && swr_get_delay(st->stream, 1) > 0)
        swr_init(st->stream);
    const int32_t frames = length / s.blockAlign;
    const int32_t outFrames =
        runStream(st, st->inBufP, frames, st->outBufP, st->outBufSize / st->destWaveFmtP->blockAlign);
    st->hdr.dstLengthUsed = outFrames * st->destWaveFmtP->blockAlign;
    keepLeftover(st, frames * s.blockAlign);
    return st->hdr.dstLengthUsed;
}

// Resamples FRAMES frames at IN into OUT (replaced), draining the resampler when LAST.
void resampleInto(AcmConvState* st, const uint8_t* in, int64_t frames, bool last, std::vector<uint8_t>& out) {
    out.clear();
    const int32_t ba = swrOut(st).blockAlign;
    auto step = [&](const uint8_t* p, int32_t n) {
        const int64_t room = resampledBound(st, n);
        checkSize((int64_t(out.size()) + room * ba));
        const size_t at = out.size();
        out.resize(at + size_t(room * ba));
        const int32_t got = runStream(st, p, n, out.data() + at, int32_t(room));
        out.resize(at + size_t(got) * ba);
        return got;
    };
    if (frames > 0) step(in, int32_t(frames));
    for (int i = 0; last && i < 64 && step(nullptr, 0) > 0; ++i) {
    }
}

// Puts BYTES into the output buffer, growing it when they do not fit; result: the byte count.
int32_t deliver(AcmConvState* st, const std::vector<uint8_t>& bytes) {
    const int64_t n = int64_t(bytes.size());
    if (n > st->outBufSize) {
        checkSize(n);
        MemAlloc(st->outBufP, n, "SndBasic.AcmConvertInit.wc.outBufP");
        st->outBufSize = int32_t(n);
        st->hdr.dst = st->outBufP;
        st->hdr.dstLength = st->outBufSize;
    }
    if (n > 0) std::memcpy(st->outBufP, bytes.data(), size_t(n));
    st->hdr.dstLengthUsed = int32_t(n);
    return int32_t(n);
}

// Resamples decoded or plain frames and codes them when the destination is coded; result: output bytes.
int32_t emit(AcmConvState* st, const uint8_t* in, int64_t frames, bool last) {
    AcmCodec& k = *st->codec;
    resampleInto(st, in, frames, last, k.mid);
    if (!k.encoding) return deliver(st, k.mid);
    k.coded.clear();
    const int midFrames = int(k.mid.size() / k.swrOut.blockAlign);
    bool ok = k.enc.push(reinterpret_cast<const int16_t*>(k.mid.data()), midFrames, k.coded);
    if (ok && last) ok = k.enc.flush(k.coded);
    if (!ok) MonSetError(MonClass::Acm, kAcmErrNotPossible, __LINE__);
    return deliver(st, k.coded);
}

// Decodes what the source bytes hold into the codec's decoded buffer; result: its frames.
int64_t decodeInto(AcmConvState* st, const uint8_t* data, int64_t n, int64_t* used) {
    AcmCodec& k = *st->codec;
    k.decoded.clear();
    *used = data ? k.dec.decode(data, n, k.decoded) : (k.dec.flush(k.decoded) ? 0 : -1);
    if (*used < 0) MonSetError(MonClass::Acm, kAcmErrNotPossible, __LINE__);
    if (int64_t(k.decoded.size()) > kSndMaxBytes) MonSetError(MonClass::Memory, 5, __LINE__);
    return int64_t(k.decoded.size()) / k.swrIn.blockAlign;
}

// The inner step with a coded format on either side.
int32_t convertCoded(AcmConvState* st, const uint8_t* data, int32_t n) {
    const int32_t length = takeInput(st, data, n);
    AcmCodec& k = *st->codec;
    int64_t used = 0, frames = 0;
    const uint8_t* in = st->inBufP;
    if (k.decoding) {
        frames = decodeInto(st, st->inBufP, length, &used);
        in = k.decoded.data();
    } else {
        frames = length / st->srcWaveFmtP->blockAlign;
        used = frames * st->srcWaveFmtP->blockAlign;
    }
    const int32_t out = emit(st, in, frames, false);
    keepLeftover(st, int32_t(used));
    return out;
}

// The last output of a coded conversion: what the decoder, the resampler and the encoder still hold.
int32_t flushCoded(AcmConvState* st) {
    AcmCodec& k = *st->codec;
    if (k.flushed) return 0;
    k.flushed = true;
    int64_t used = 0, frames = 0;
    if (k.decoding) frames = decodeInto(st, nullptr, 0, &used);
    return emit(st, k.decoded.data(), frames, true);
}

void freeBuffers(AcmConvState* st) {
    freeIfHeld(st->srcWaveFmtP);
    freeIfHeld(st->destWaveFmtP);
    freeIfHeld(st->inBufP);
    freeIfHeld(st->outBufP);
    freeIfHeld(st->wideInP);
    freeIfHeld(st->wideOutP);
}

void releaseStream(AcmConvState* st) {
    if (st->stream) swr_free(&st->stream);
    delete st->codec;
    st->codec = nullptr;
}

// Output bytes the buffer must take for one full input block: the plain rate ratio plus room for what the
// resampler holds back between calls (its filter delay, in output frames).
int64_t outputCapacity(const AcmConvState* st, int64_t inBytes) {
    if (sameFormat(st)) return inBytes;
    const WaveFmt& s = *st->srcWaveFmtP;
    const WaveFmt& d = *st->destWaveFmtP;
    if (st->codec) return codedBound(st, inBytes + s.blockAlign) + 64 * int64_t(d.blockAlign) + 4096;
    const int64_t frames = inBytes / s.blockAlign;
    const int64_t ratio = (int64_t(d.samplesPerSec) + s.samplesPerSec - 1) / s.samplesPerSec;
    return (frames * d.samplesPerSec / s.samplesPerSec + 64 * ratio + 64) * d.blockAlign;
}

// Two seconds of source, or of coded source by its byte rate, in whole blocks.
int64_t defaultInput(const WaveFmt& src) {
    if (!isCoded(src)) return int64_t(src.samplesPerSec) * src.blockAlign * 2;
    const int64_t ba = std::max<int64_t>(src.blockAlign, 1);
    const int64_t rate =
        src.avgBytesPerSec > 0 ? src.avgBytesPerSec : int64_t(src.samplesPerSec) * src.channels;
    return std::min<int64_t>((2 * rate + ba - 1) / ba * ba, std::max<int64_t>(ba, 1 << 24));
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
        std::vector<uint8_t> destFull;
        if (const int32_t rc = openStream(st, *src, *dest, destFull))
            MonSetError(MonClass::Acm, rc, __LINE__);
        st->convFlags = kAcmStart | kAcmBlockAlign;
        // The source's 18 bytes are all it needs; the destination keeps the extra bytes of its coder.
        MemAlloc(st->srcWaveFmtP, sizeof(WaveFmt), "SndBasic.AcmConvertInit.wc.srcWaveFmtP");
        MemAlloc(st->destWaveFmtP, int64_t(destFull.size()), "SndBasic.AcmConvertInit.wc.destWaveFmtP");
        *st->srcWaveFmtP = *src;
        std::memcpy(st->destWaveFmtP, destFull.data(), destFull.size());
        const int64_t inBytes = inputSize > 0 ? int64_t(inputSize) : defaultInput(*src);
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
            out = st->codec ? convertCoded(st, data, bytes) : convertBlocks(st, data, bytes);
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
        if (st->codec) return flushCoded(st);
        const int32_t frames =
            runStream(st, nullptr, 0, st->outBufP, st->outBufSize / st->destWaveFmtP->blockAlign);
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
        if (st->hdr.flags & kHdrPrepared) {
            st->hdr.srcLength = st->inBufSize;
            st->hdr.flags &= ~kHdrPrepared;
        }
        freeBuffers(st);
        releaseStream(st);
        MonSetCleanup(nullptr);
        *st = AcmConvState{};
    });
}

void AcmConvertAbandon(AcmConvState* st) {
    releaseStream(st);
    *st = AcmConvState{};
}

void AcmConvertRelease(AcmConvState* st) {
    freeBuffers(st);
    AcmConvertAbandon(st);
}

bool AcmTagCoded(uint16_t tag) {
    return tessel::waveTagCoded(tag);
}

bool AcmTagEncodable(uint16_t tag) {
    return tessel::waveTagEncodable(tag);
}

const char* AcmTagName(uint16_t tag) {
    static constexpr struct {
        uint16_t tag;
        const char* name;
    } kNames[] = {{kWaveFormatPcm, "PCM"},
                  {tessel::kTagMsAdpcm, "Microsoft ADPCM"},
                  {kWaveFormatFloat, "IEEE Float"},
                  {tessel::kTagALaw, "CCITT A-Law"},
                  {tessel::kTagMuLaw, "CCITT u-Law"},
                  {tessel::kTagImaAdpcm, "IMA ADPCM"},
                  {tessel::kTagMpeg, "MPEG"},
                  {tessel::kTagMpegLayer3, "MPEG Layer-3"}};
    for (const auto& n : kNames)
        if (n.tag == tag) return n.name;
    return "";
}

bool AcmSuggestPCM(const WaveFmt* src, WaveFmt* pcm) {
    if (!src || src->channels < 1 || src->samplesPerSec == 0 || src->samplesPerSec > INT32_MAX) return false;
    SampleLayout layout{};
    int32_t bits = 16;
    if (src->formatTag == kWaveFormatPcm || src->formatTag == kWaveFormatFloat) {
        if (!sampleLayout(*src, layout) || !usable(*src)) return false;
        bits = src->formatTag == kWaveFormatPcm ? src->bitsPerSample : 32;
    } else if (!isCoded(*src)) {
        return false;
    }
    *pcm = SndWaveFmtMakePCM(int32_t(src->samplesPerSec), src->channels, bits);
    return true;
}

int64_t AcmSourceFrames(const WaveFmt* src, int64_t bytes) {
    if (!src || bytes <= 0) return 0;
    if (isCoded(*src)) return tessel::waveFramesIn(codingOf(*src), bytes);
    return src->blockAlign > 0 ? bytes / src->blockAlign : 0;
}
