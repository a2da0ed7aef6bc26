// Checks the time stamps of the video packets of a program stream against the pictures they carry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace disccheck {

// A video PES packet with a PTS owes it to the first access unit that begins in its payload. A
// picture's access unit begins with the sequence or GOP header in front of it, else with its own
// start code. Feed the stream in any slices; the verdict comes from finish().
class VideoPtsCheck {
  public:
    struct Result {
        int64_t stamped = 0;     // video packets with a PTS
        int64_t mismatches = 0;  // of those, stamped with another picture's time (or none begins in them)
        int64_t firstMismatchPts = -1;  // 90 kHz, of the first mismatch
        int64_t firstExpectedPts = -1;  // what it should have been, -1 when no access unit begins there
        // The mismatches in which no access unit begins, and the first of them; the first of the others.
        int64_t unbegun = 0;
        int64_t firstUnbegunPts = -1;
        int64_t firstWrongPts = -1, firstWrongExpectedPts = -1;
    };

    void feed(const uint8_t* data, size_t size);
    Result finish();

  private:
    // One stamped packet and what its payload begins; index is the display index of the picture of the
    // first access unit that begins in it.
    struct Stamp {
        int64_t pts = 0;
        int64_t begin = 0, end = 0;  // its payload's place in the elementary stream
        int64_t index = -1;
    };
    void parseStream(bool atEnd);
    size_t parseUnit(const uint8_t* p, size_t n, bool atEnd);
    void videoPayload(const uint8_t* p, size_t n, bool hasPts, int64_t pts);
    void scanElementary(bool atEnd);
    void picture(int64_t accessUnit, int temporalReference);

    std::vector<uint8_t> stream_;  // program stream bytes not parsed yet
    std::vector<uint8_t> es_;      // video elementary stream bytes not scanned yet
    int64_t esStart_ = 0;          // offset of es_[0] in the elementary stream
    size_t esScanned_ = 0;         // bytes of es_ already scanned for start codes
    std::vector<Stamp> stamps_;
    size_t firstOpen_ = 0;  // first stamp still waiting for its picture
    // Display order: temporal references count from the first picture of each GOP.
    int64_t gopBase_ = 0, picturesInGop_ = 0;
    int64_t accessUnit_ = -1;  // where the headers in front of the next picture begin, -1 before any
    int lastReference_ = -1, wraps_ = 0;
    int rateCode_ = 0;
    uint8_t videoId_ = 0;  // the first video stream's id; others are left out
};

}  // namespace disccheck
