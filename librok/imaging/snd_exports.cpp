// The exported sound functions: create, free, copy, resample, and sample access of RokSound records.
#include <algorithm>
#include <cstring>
#include <string>

#include "librok/frame/exports.h"
#include "librok/frame/handles.h"
#include "librok/frame/monitor.h"
#include "librok/imaging/snd_basic.h"

namespace {

// Creates, frees, copies, converts and reads sound records for callers that hold plain RokSound
// pointers. A new record is zeroed and entered in a registry, and the later calls look the pointer
// up there before they touch the record. Copying and resampling go through SndMove and SndConvert,
// while raw samples enter through setSamples and leave by way of bytesHeld, which fixes the size
// that is reported and copied out. Freeing takes the record out of the registry before its memory
// is released.
HandleRegistry<RokSound>& liveSounds() {
    return LiveHandles<RokSound>();
}

// "rate x channels x bits|samples" in the extra-detail lines.
const bool kSoundTextHooked = [] {
    // Runs during static initialisation, so the hook is in place without an explicit call. A
    // stereo, 16-bit record of 1000 samples at 44100 Hz gives 44100x2x16|1000.
    SetSoundTextHook([](const RokSound* s) {
        return std::to_string(s->waveFmt.samplesPerSec) + "x" + std::to_string(s->waveFmt.channels) + "x" +
               std::to_string(s->waveFmt.bitsPerSample) + "|" + std::to_string(s->numOfSamples);
    });
    return true;
}();

void setSamples(RokSound* snd, int32_t count, int32_t rate, int32_t channels, int32_t bits,
                const void* data) {
    Monitored([&] {
        WaveFmt f = SndWaveFmtMakePCM(rate, channels, bits);
        // Only formats whose block align matches the bytes copied are taken.
        if (rate <= 0 || channels <= 0 || channels > 0xFFFF || !SndWaveFmtPCMCheck(&f))
            MonSetError(MonClass::Audio, 4, __LINE__);
        if (!data) MonSetError(MonClass::General, 1, __LINE__);
        // count is per channel: 1000 samples of 2 channels at 16 bits take 1000 * 2 * 2 = 4000
        // bytes. Widening count first keeps the product in 64 bits.
        const int64_t bytes = int64_t(count) * channels * ((bits + 7) / 8);
        SndAlloc(snd, bytes, __LINE__, "RokMain.RokSndSetSamples.sndP^");
        snd->waveFmt = SndWaveFmtMakePCM(rate, channels, bits);
        std::memcpy(snd->sndData, data, size_t(bytes));
        snd->numOfSamples = count;
    });
}

// Limits the computed size to the allocated buffer, and gives 0 for a record without one, so a
// copy of this length stays inside sndData.
int64_t bytesHeld(const RokSound* snd) {
    return std::clamp<int64_t>(SndBytesInUse(snd), 0, snd->sndData ? snd->sndSize : 0);
}

}  // namespace

extern "C" {

ROK_API RokSound* RokSndCreate(void) {
    return RokExport<RokSound*>("RokSndCreate", nullptr, {}, [&] {
        RokSound* snd = nullptr;
        MemNew(snd, sizeof(RokSound), "RokMain.RokSndCreate.sndP");
        // Zeroing gives the record a null buffer and no samples, the empty state that bytesHeld
        // reports as 0.
        std::memset(static_cast<void*>(snd), 0, sizeof(RokSound));
        liveSounds().add(snd);
        return snd;
    });
}

ROK_API void RokSndFree(RokSound* mSnd) {
    RokExportVoid("RokSndFree", {Arg("mSnd", mSnd)}, [&] {
        if (!liveSounds().checkOrNull(mSnd)) return;
        liveSounds().remove(mSnd);
        SndFree(mSnd);
        MemRelease(mSnd);
    });
}

ROK_API void RokSndCopy(RokSound* mSndDest, RokSound* mSndSrc) {
    RokExportVoid("RokSndCopy", {Arg("mSndDest", mSndDest), Arg("mSndSrc", mSndSrc)}, [&] {
        // The source is looked up first, so a null one ends the call before the destination is
        // checked.
        if (!liveSounds().checkOrNull(mSndSrc)) return;
        RokSound* dest = liveSounds().check(mSndDest);
        SndMove(mSndSrc, dest, 0, mSndSrc->numOfSamples);
    });
}

ROK_API void RokSndResample(RokSound* mSnd, int32_t sampleRate, int32_t channels, int32_t bitsPerChannel) {
    RokExportVoid("RokSndResample",
                  {Arg("mSnd", mSnd), Arg("sampleRate", sampleRate), Arg("channels", channels),
                   Arg("bitsPerChannel", bitsPerChannel)},
                  [&] {
                      if (!liveSounds().checkOrNull(mSnd)) return;
                      Monitored([&] {
                          const WaveFmt f = SndWaveFmtMakePCM(sampleRate, channels, bitsPerChannel);
                          // mSnd is both input and output of the conversion, so its samples are
                          // first copied to a temporary record that serves as the source.
                          RokSound tmp{};
                          SndMove(mSnd, &tmp, 0, mSnd->numOfSamples);
                          SndConvert(&tmp, mSnd, &f);
                          SndFree(&tmp);
                      });
                  });
}

ROK_API void RokSndGetInfo(RokSound* mSnd, int32_t* sampleRate, int32_t* channels, int32_t* bitsPerChannel,
                           int32_t* totalBytes, void** sndPtr) {
    RokExportVoid("RokSndGetInfo", {Arg("mSnd", mSnd)}, [&] {
        const RokSound* snd = liveSounds().check(mSnd);
        // Callers may pass null for the values they do not want.
        if (sampleRate) *sampleRate = int32_t(snd->waveFmt.samplesPerSec);
        if (channels) *channels = snd->waveFmt.channels;
        if (bitsPerChannel) *bitsPerChannel = snd->waveFmt.bitsPerSample;
        if (totalBytes) *totalBytes = int32_t(bytesHeld(snd));
        // This is the record's own buffer, not a copy; it must not be used after the record is
        // freed or its buffer replaced.
        if (sndPtr) *sndPtr = snd->sndData;
    });
}

ROK_API void RokSndSetSamples(RokSound* mSnd, int32_t numOfSamples, int32_t sampleRate, int32_t channels,
                              int32_t bitsPerChannel, const void* sndPtr) {
    RokExportVoid("RokSndSetSamples",
                  {Arg("mSnd", mSnd), Arg("numOfSamples", numOfSamples), Arg("sampleRate", sampleRate),
                   Arg("channels", channels), Arg("bitsPerChannel", bitsPerChannel), Arg("sndPtr", sndPtr)},
                  [&] {
                      setSamples(liveSounds().check(mSnd), numOfSamples, sampleRate, channels, bitsPerChannel,
                                 sndPtr);
                  });
}

ROK_API void RokSndGetSamples(RokSound* mSnd, void* sndPtr) {
    RokExportVoid("RokSndGetSamples", {Arg("mSnd", mSnd), Arg("sndPtr", sndPtr)}, [&] {
        const RokSound* snd = liveSounds().check(mSnd);
        // The caller's buffer must hold this many bytes, the same figure RokSndGetInfo returns as
        // totalBytes.
        const int64_t bytes = bytesHeld(snd);
        if (sndPtr && bytes > 0) std::memcpy(sndPtr, snd->sndData, size_t(bytes));
    });
}

}  // extern "C"
