// The coded sample formats that wave files carry (ADPCM, G.711 laws, MPEG audio), decoded and
// encoded through libavcodec, in the terms of the wave format: tag, channels, rate, block align.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace tessel {

// Interleaved sample layout of decoded sound.
enum class SampleKind { U8, S16, S32, F32, F64 };

// The fields of a wave format that the codecs use, with the codec's extra bytes (those after the 18).
struct WaveCoding {
    uint16_t tag = 0;
    int channels = 0;
    int rate = 0;
    int blockAlign = 0;
    int bits = 0;
    int64_t bytesPerSec = 0;
    std::vector<uint8_t> extra;
};

constexpr uint16_t kTagMsAdpcm = 0x0002, kTagALaw = 0x0006, kTagMuLaw = 0x0007, kTagImaAdpcm = 0x0011,
                   kTagMpeg = 0x0050, kTagMpegLayer3 = 0x0055;

// True for the coded tags decoded here, and for those encoded here too (all but MPEG layers 1 and 2).
bool waveTagCoded(uint16_t tag);
bool waveTagEncodable(uint16_t tag);
// Sample frames that BYTES of coded data make: exact for block codecs, from the byte rate for
// MPEG audio; 0 for a format that cannot be coded.
int64_t waveFramesIn(const WaveCoding& f, int64_t bytes);

class WaveDecoder {
  public:
    WaveDecoder();
    ~WaveDecoder();
    WaveDecoder(const WaveDecoder&) = delete;
    WaveDecoder& operator=(const WaveDecoder&) = delete;
    // False (reported) when the format cannot be decoded.
    bool open(const WaveCoding& f);
    SampleKind kind() const { return kind_; }
    int bytesPerSample() const;
    // Decodes what it can of N bytes, appending interleaved samples to OUT; result: bytes used
    // (a partial block stays with the caller), -1 on failure. Damaged blocks are skipped.
    int64_t decode(const uint8_t* data, int64_t n, std::vector<uint8_t>& out);
    // Hands out what the decoder still holds.
    bool flush(std::vector<uint8_t>& out);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    SampleKind kind_ = SampleKind::S16;
};

class WaveEncoder {
  public:
    WaveEncoder();
    ~WaveEncoder();
    WaveEncoder(const WaveEncoder&) = delete;
    WaveEncoder& operator=(const WaveEncoder&) = delete;
    // Opens the coder for TAG; BYTES_PER_SEC asks for a data rate where the codec has a choice
    // (0: its default). False (reported) when the format cannot be encoded.
    bool open(uint16_t tag, int rate, int channels, int64_t bytesPerSec);
    // The format the coded data has: block align, byte rate, bits and the extra bytes a file needs.
    const WaveCoding& format() const { return fmt_; }
    // Codes FRAMES interleaved 16-bit frames, appending whole blocks to OUT.
    bool push(const int16_t* pcm, int frames, std::vector<uint8_t>& out);
    // Codes what is left, the last block padded with silence.
    bool flush(std::vector<uint8_t>& out);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    WaveCoding fmt_;
};

}  // namespace tessel
