// RIFF wave files: the reader (every tag the sound converter decodes, delivered as PCM) and the writer
// (PCM as it comes, or coded through the converter), on the library's own chunk code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "librok/formats/registry.h"
#include "librok/imaging/snd_basic.h"

namespace rok {

// One open wave file.
struct WavRec {
    int32_t file = 0;  // tracked file handle; 0 when closed
    // The "data" chunk: its size in bytes (when writing, the bytes written so far) and its first byte.
    int64_t dataSize = 0;
    int64_t dataOffset = 0;
    SndLoadState ls{};       // InFormat is the file's own format (at least 18 bytes)
    int64_t outSamples = 0;  // PCM sample frames the file yields
    double ratio = 1.0;      // output sample frames per source block
    bool writing = false;
    bool headerDone = false;
    bool seekable = false;
    AcmConvState conv{};
    bool convIdle = true;
    // Reading: the format the converter decodes (a tag of its own for extensible files), the source
    // bytes taken so far, output frames still to drop after a seek into the middle of a block.
    WaveFmt source{};
    int64_t dataRead = 0;
    int64_t skip = 0;
    int64_t pos = 0;  // current output sample
    // Writing: the format stored (with its extra bytes) and the coded tag asked for (0: the sound's own).
    std::vector<uint8_t> stored;
    WaveFmt target{};
    bool coding = false;
    bool discard = false;  // the writer was abandoned: its close removes the file
    std::string name;
};

// Flags of WAVLoad: read on without seeking when the first sample is the current position.
constexpr int32_t kWavLoadContinue = 1;

void WAVOpen(WavRec* w, const char* name);
void WAVInfo(const char* name, FFInfoRec* rec);
// Loads up to COUNT sample frames from FIRST into SND (PCM).
void WAVLoad(WavRec* w, RokSound* snd, int64_t first, int32_t count, int32_t flags);
void WAVSeek(WavRec* w, int64_t sample);
// Creates the file; TARGET (may be null) asks for a coded tag, the sound's own format otherwise.
void WAVCreate(WavRec* w, const char* name, const WaveFmt* target = nullptr);
// Appends a sound; result: bytes written (the header included on the first call).
int64_t WAVSave(WavRec* w, RokSound* snd);
void WAVClose(WavRec* w);

}  // namespace rok
