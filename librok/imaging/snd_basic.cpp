// The sound record: allocation, wave format checks and scores, silence, join, move, delete, convert, load.
#include "librok/imaging/snd_basic.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "librok/frame/monitor.h"

namespace {

// The format a sound with format tag 0 gets when silence is added: PCM mono 22050 Hz 8 bits.
constexpr WaveFmt kDefaultFormat{kWaveFormatPcm, 1, 22050, 22050, 1, 8, 0};

// The record's format, checked; its bytes in use must lie inside its block.
WaveFmt checkedFormat(const RokSound* snd) {
    // Work on a copy: the check rewrites the derived fields, and the caller's record is const. The
    // recomputed block align is then the one used for the bounds test and returned.
    WaveFmt f = snd->waveFmt;
    if (!SndWaveFmtPCMCheck(&f)) MonAbort();
    if (snd->numOfSamples < 0 || int64_t(snd->numOfSamples) * f.blockAlign > snd->sndSize) MonAbort();
    return f;
}

// The limit comes from the record's 32-bit byte count. At 4 bytes per frame, 536870911 frames
// still fit (2147483644 bytes) and one more is an error.
int64_t samplesToBytes(int64_t samples, const WaveFmt& f) {
    const int64_t bytes = samples * f.blockAlign;
    if (samples < 0 || bytes > kSndMaxBytes) MonSetError(MonClass::Memory, 5, __LINE__);
    return bytes;
}

}  // namespace

void SndAlloc(RokSound* snd, int64_t bytes, int32_t number, const char* tag) {
    Monitored([&] {
        // A pointer the monitor doesn't know is dropped, not freed, so the allocation below starts
        // from null.
        if (!MemIsRegistered(snd->sndData)) {
            snd->sndData = nullptr;
            snd->sndSize = 0;
        }
        // Zero bytes is an error too, so callers must keep at least one frame or block.
        if (bytes <= 0 || bytes > kSndMaxBytes) MonSetError(MonClass::Memory, 5, __LINE__);
        const std::string label = std::string("(SndAlloc):") + tag + std::to_string(number);
        // SndJoin and the flush loop of SndConvert rely on the old contents surviving this resize.
        MemAllocRaw(reinterpret_cast<void**>(&snd->sndData), bytes, number, kMemChange, label.c_str());
        snd->sndSize = int32_t(bytes);
    });
}

// Zeroes the whole record, format included, so a second call finds nothing to release.
void SndFree(RokSound* snd) {
    if (!snd) return;
    if (snd->sndData && MemIsRegistered(snd->sndData)) MemRelease(snd->sndData);
    std::memset(static_cast<void*>(snd), 0, sizeof(RokSound));
}

bool SndWaveFmtPCMCheck(WaveFmt* fmt) {
    if (!fmt) return false;
    const uint16_t bits = fmt->bitsPerSample;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
    if (fmt->samplesPerSec == 0 || fmt->channels == 0) return false;
    const uint32_t block = uint32_t(fmt->channels) * (bits / 8);
    // Block align is a 16-bit field: 16384 channels of 32 bits would need 65536 and are refused.
    // The derived fields are written only after every test has passed, so a refused format stays
    // unchanged.
    if (block > 0xFFFF) return false;
    fmt->blockAlign = uint16_t(block);
    fmt->avgBytesPerSec = fmt->samplesPerSec * block;
    return true;
}

// Checks nothing: arguments are narrowed to the field widths, and odd bit counts are divided down.
// SndMakeSilence leaves the validation to SndAddSilence.
WaveFmt SndWaveFmtMakePCM(int32_t rate, int32_t channels, int32_t bits) {
    WaveFmt f{};
    f.formatTag = kWaveFormatPcm;
    f.channels = uint16_t(channels);
    f.samplesPerSec = uint32_t(rate);
    f.bitsPerSample = uint16_t(bits);
    f.blockAlign = uint16_t(uint32_t(f.channels) * (f.bitsPerSample / 8));
    f.avgBytesPerSec = f.samplesPerSec * f.blockAlign;
    f.cbSize = 0;
    return f;
}

// The struct is packed, so no padding bytes disturb the comparison. The sign is no numeric order,
// because low bytes come first: a rate of 256 compares below a rate of 1. Derived fields count as
// well.
int32_t SndWaveFmtCompare(const WaveFmt* a, const WaveFmt* b) {
    if (!a || !b) return 2;
    const int c = std::memcmp(a, b, sizeof(WaveFmt));
    return c == 0 ? 0 : (c > 0 ? 1 : -1);
}

// Rate gives up to 100 points, channels 80 and bits 75; their sum is shifted up 8 bits and the
// byte rate fills the low 8, so a full match scores 65535. A zero field in b matches anything. The
// score is not symmetric: 44100 against 22050 Hz gives 27 points, the reverse 26.
int32_t SndWaveFmtCalcMatchScore(const WaveFmt* a, const WaveFmt* b) {
    // Rounding to nearest with halves to even is the default mode of nearbyint.
    auto rnd = [](double v) { return int32_t(std::nearbyint(v)); };
    int32_t score;
    if (a->samplesPerSec == b->samplesPerSec || b->samplesPerSec == 0) {
        score = 100;
    } else {
        const double diff = std::fabs(double(a->samplesPerSec) - double(b->samplesPerSec));
        score = rnd(100.0 / (diff * 0.000125 + 1)) - (a->samplesPerSec < b->samplesPerSec ? 1 : 0);
    }
    if (a->channels == b->channels || b->channels == 0)
        score += 80;
    else
        score += rnd(80.0 / (std::abs(int(a->channels) - int(b->channels)) + 1)) -
                 (a->channels > b->channels ? 1 : 0);
    // With 8 in the divisor the formula would also reach 75 at no difference. For 16 against 8
    // bits, 600 / 16 = 37.5 rounds to 38, less 1 is 37.
    if (a->bitsPerSample == b->bitsPerSample || b->bitsPerSample == 0)
        score += 75;
    else
        score += rnd(600.0 / (std::abs(int(a->bitsPerSample) - int(b->bitsPerSample)) + 8)) -
                 (a->bitsPerSample > b->bitsPerSample ? 1 : 0);
    score <<= 8;
    // Byte rates only decide between formats equal in the sum above, as they add at most 255. A
    // ratio of 2 adds 128; a zero rate on either side adds nothing.
    if (a->avgBytesPerSec > 0 && b->avgBytesPerSec > 0) {
        const double ra = a->avgBytesPerSec, rb = b->avgBytesPerSec;
        const double hi = std::max(ra, rb), lo = std::min(ra, rb);
        score += rnd(255.0 / (hi / lo));
    }
    return score;
}

int32_t SndWaveFmtMaxSize() {
    // Only PCM converters are installed, whose formats are the plain 18 bytes.
    return int32_t(sizeof(WaveFmt)) + 18;
}

int64_t SndBytesInUse(const RokSound* snd) {
    return int64_t(snd->numOfSamples) * snd->waveFmt.blockAlign;
}

// The count is the total length wanted, not the number of frames to add. With 1000 frames of
// 16-bit mono and a count of 1500, bytes 2000 to 2999 are cleared. A sound already that long
// aborts.
void SndAddSilence(RokSound* snd, int32_t count) {
    Monitored([&] {
        if (!SndWaveFmtPCMCheck(&snd->waveFmt)) MonSetError(MonClass::Audio, 4, __LINE__);
        if (SndBytesInUse(snd) >= int64_t(count) * snd->waveFmt.blockAlign) MonAbort();
        if (snd->waveFmt.formatTag == 0) snd->waveFmt = kDefaultFormat;
        // Without a block nothing is in use, so the fill starts at byte 0.
        const int64_t inUse = std::min<int64_t>(SndBytesInUse(snd), snd->sndData ? snd->sndSize : 0);
        const int64_t need = samplesToBytes(count, snd->waveFmt);
        if (!snd->sndData || snd->sndSize < need)
            SndAlloc(snd, need, __LINE__, "SndBasic.SndAddSilence.snd.SndData");
        // 8-bit PCM is unsigned with its midpoint at 128; the wider sizes are signed, with silence
        // at 0.
        const uint8_t fill = snd->waveFmt.bitsPerSample == 8 ? 128 : 0;
        std::memset(snd->sndData + inUse, fill, size_t(need - inUse));
        snd->numOfSamples = count;
    });
}

void SndMakeSilence(RokSound* snd, int32_t count, int32_t rate, int32_t channels, int32_t bits) {
    Monitored([&] {
        snd->waveFmt = SndWaveFmtMakePCM(rate, channels, bits);
        // With no frames in use, the silence overwrites the old sound from its first byte; a large
        // enough block is reused.
        snd->numOfSamples = 0;
        SndAddSilence(snd, count);
    });
}

void SndJoin(RokSound* snd, RokSound* add) {
    Monitored([&] {
        if (!add || add->numOfSamples <= 0 || !add->sndData) MonAbort();
        checkedFormat(add);
        if (snd->numOfSamples > 0) checkedFormat(snd);
        RokSound tmp{};
        const RokSound* from = add;
        if (SndWaveFmtCompare(&snd->waveFmt, &add->waveFmt) != 0) {
            // An empty target takes over the format of the added sound, so the second comparison
            // finds them equal and no conversion runs.
            if (snd->numOfSamples <= 0) snd->waveFmt = add->waveFmt;
            if (SndWaveFmtCompare(&snd->waveFmt, &add->waveFmt) != 0) {
                SndConvert(add, &tmp, &snd->waveFmt);
                from = &tmp;
            }
        }
        const WaveFmt f = snd->waveFmt;
        const int64_t have = std::max<int64_t>(snd->numOfSamples, 0);
        const int64_t need = samplesToBytes(have + from->numOfSamples, f);
        if (!snd->sndData || snd->sndSize < need)
            SndAlloc(snd, need, __LINE__, "SndBasic.SndJoin.join_to.sndData");
        // A sound can be joined to itself: the source pointer is read from the record after the
        // resize, and the copy goes behind the old frames, so 100 frames become 200.
        std::memcpy(snd->sndData + have * f.blockAlign, from->sndData,
                    size_t(int64_t(from->numOfSamples) * f.blockAlign));
        snd->numOfSamples = int32_t(have + from->numOfSamples);
        SndFree(&tmp);
    });
}

void SndMove(const RokSound* src, RokSound* dest, int32_t first, int32_t count) {
    Monitored([&] {
        if (first < 0 || first >= src->numOfSamples || !src->sndData) MonAbort();
        const WaveFmt f = checkedFormat(src);
        // A count past the end is cut: 500 frames from frame 800 of 1000 gives 200.
        count = std::min(count, src->numOfSamples - first);
        if (count <= 0) MonAbort();
        const int64_t bytes = int64_t(count) * f.blockAlign;
        const uint8_t* from = src->sndData + int64_t(first) * f.blockAlign;
        if (src == dest) {
            // Trimming in place can overlap, hence memmove; the block keeps its size.
            std::memmove(dest->sndData, from, size_t(bytes));
        } else {
            SndAlloc(dest, bytes, __LINE__, "SndBasic.SndMove.dest");
            std::memcpy(dest->sndData, from, size_t(bytes));
        }
        dest->waveFmt = f;
        dest->numOfSamples = count;
    });
}

void SndDelete(RokSound* snd, int32_t first, int32_t count) {
    Monitored([&] {
        if (first < 0 || count <= 0 || first >= snd->numOfSamples || !snd->sndData) MonAbort();
        const WaveFmt f = checkedFormat(snd);
        // The sum is taken in 64 bits so that a huge count, meaning "to the end", can't overflow.
        if (int64_t(first) + count >= snd->numOfSamples) {
            snd->numOfSamples = first;  // the block keeps its size
            return;
        }
        const int64_t ba = f.blockAlign;
        // Deleting 300 frames at 200 from 1000 leaves a tail of 500, moved down from frame 500 to
        // frame 200.
        const int64_t tail = (int64_t(snd->numOfSamples) - first - count) * ba;
        std::memmove(snd->sndData + first * ba, snd->sndData + (int64_t(first) + count) * ba, size_t(tail));
        snd->numOfSamples -= count;
        // At least one frame follows the cut here, so the new size is never zero.
        SndAlloc(snd, snd->numOfSamples * ba, __LINE__, "SndBasic.SndDelete.snd.sndData");
    });
}

void SndConvert(const RokSound* src, RokSound* dest, const WaveFmt* fmt) {
    Monitored([&] {
        if (!src || src->numOfSamples <= 0 || !src->sndData) MonAbort();
        // The format may lie inside a sound record, as when SndJoin passes its target's, and the
        // check needs a writable one.
        WaveFmt f = *fmt;
        if (!SndWaveFmtPCMCheck(&f)) MonSetError(MonClass::Audio, 1, __LINE__);
        checkedFormat(src);
        // Converting in place reads from a temporary copy, since the destination block is resized
        // and overwritten. The inner call sees two different records, so it doesn't recurse again.
        if (src == dest) {
            RokSound copy{};
            SndMove(src, &copy, 0, src->numOfSamples);
            SndConvert(&copy, dest, &f);
            SndFree(&copy);
            return;
        }
        const int64_t bytes = SndBytesInUse(src);
        AcmConvState st{};
        // Registered before the stream is opened, so an error from here on drops it. The handler
        // refers to a local, so it must be cleared before the function returns.
        MonSetCleanup([&st] { AcmConvertAbandon(&st); });
        AcmConvertInit(&st, &src->waveFmt, &f, nullptr, nullptr, int32_t(bytes));
        const int32_t n = AcmConvert(&st, src->sndData, int32_t(bytes));
        // The first call may yield no bytes while the resampler holds them back, and SndAlloc
        // refuses a size of zero.
        SndAlloc(dest, std::max<int64_t>(n, f.blockAlign), __LINE__, "SndBasic.SndConvert.dest");
        // Copied before the flush, which writes to the same output buffer.
        std::memcpy(dest->sndData, st.outBufP, size_t(n));
        int64_t total = n;
        // The resampler holds back its last samples until it is drained: they belong to the sound.
        for (int32_t t; (t = AcmConvertFlush(&st)) > 0; total += t) {
            SndAlloc(dest, total + t, __LINE__, "SndBasic.SndConvert.dest");
            std::memcpy(dest->sndData + total, st.outBufP, size_t(t));
        }
        dest->waveFmt = f;
        dest->numOfSamples = int32_t(total / f.blockAlign);
        MonSetCleanup(nullptr);
        AcmConvertDone(&st);
    });
}

// Fills the sound from converted bytes left by the previous call, then reads and converts more
// until the count is reached or the source ends. If 1500 bytes are ready and 1000 wanted, the
// other 500 wait in the state for the next call.
void SndLoad(void* reader, AcmConvState* conv, SndLoadState* ls, SndReadFunc read, int32_t count,
             RokSound* snd) {
    Monitored([&] {
        const WaveFmt f = ls->outFormat;
        if (f.blockAlign == 0) MonSetError(MonClass::Audio, 4, __LINE__);
        if (count <= 0) MonAbort();
        const int64_t want = samplesToBytes(count, f);
        SndAlloc(snd, want, __LINE__, "SndBasic.SndLoad.sh");
        snd->waveFmt = f;
        int64_t filled = 0;
        for (;;) {
            const int64_t avail = std::max<int64_t>(int64_t(ls->available) - ls->handedOut, 0);
            const int64_t take = std::min(avail, want - filled);
            if (take > 0) std::memcpy(snd->sndData + filled, ls->outBuf + ls->handedOut, size_t(take));
            ls->handedOut += int32_t(take);
            filled += take;
            // Leaves before the counters are reset, so undelivered bytes stay available.
            if (filled >= want) break;
            ls->available = ls->handedOut = 0;
            if (ls->ended) {
                // After the last block the converter still holds samples; they end the stream.
                if (!ls->tailDrained && conv && conv->stream) {
                    ls->tailDrained = true;
                    ls->available = AcmConvertFlush(conv);
                    ls->outBuf = conv->outBufP;
                    continue;
                }
                break;
            }
            uint8_t* buf = nullptr;
            int32_t got = 0, blocks = 0;
            read(reader, &buf, int32_t(want), &got, &blocks);
            if (got <= 0) {
                freeIfHeld(buf);
                ls->ended = true;
                // Goes round again rather than leaving, so the converter's tail is still drained.
                continue;
            }
            ls->blocksRead += blocks;
            ls->available = AcmConvert(conv, buf, got);
            ls->outBuf = conv->outBufP;
            freeIfHeld(buf);
            if (ls->blocksRead >= ls->blocksTotal) ls->ended = true;
        }
        // At the end of the stream this may be less than the count, down to 0, while the block
        // keeps the full size requested.
        snd->numOfSamples = int32_t(filled / f.blockAlign);
        if (ls->handedOut >= ls->available) ls->available = ls->handedOut = 0;
    });
}
