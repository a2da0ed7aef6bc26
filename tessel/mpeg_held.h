// Internal: the repeats of a held picture in an MPEG-2 stream, written without the encoder.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstdint>
#include <deque>
#include <vector>

namespace tessel {

// Sits between an MPEG-2 encoder without B pictures and the file, and writes most repeats of a held
// picture itself: a P picture whose macroblocks all copy the picture before, and where a GOP must begin,
// the intra picture the encoder made of the held picture, again. The encoder codes a held picture twice
// (once more to refine it) and once as intra; what players show then stays what the encoder predicts
// from, so its next picture decodes as it meant.
//
// The encoder does not see the repeats, so its pictures are renumbered as they go into the stream:
// temporal references, GOP time codes, and a VBV delay of 0xFFFF (variable rate) in every picture.
// The encoder may hold pictures back, so the pictures written here wait for the ones before them.
class HeldPictures {
  public:
    HeldPictures(int width, int height, AVRational rate, int gop);

    // Decides how the frame at PTS (REPEAT: the same as the one before; KEY: a GOP begins with it) is
    // coded. True: the encoder codes it, as TYPE. False: it is written here, by next().
    bool toEncoder(int64_t pts, bool repeat, bool key, AVPictureType& type);
    // A packet of the encoder, renumbered in place (it must be writable); false when it is not the
    // frame the encoder was given next.
    bool coded(AVPacket* pkt);
    // The next picture of a repeat whose turn has come, into PKT: 1, 0 when there is none, -1 when
    // out of memory.
    int next(AVPacket* pkt);

  private:
    enum class Kind { Encoder, Skipped, Key };
    struct Entry {
        int64_t pts;
        Kind kind;
        int64_t run;  // the held picture it belongs to
    };
    void renumber(uint8_t* data, size_t size, int64_t pts);
    bool skippedPicture(AVPacket* pkt, int64_t pts);

    int mbWidth_, height_, gop_, fps_;
    bool usable_ = true;
    std::deque<Entry> order_;  // decided, not yet written, in stream order
    // Decisions: pictures since the GOP began, the held picture, and what the encoder has of it.
    int decidedInGop_;
    int64_t run_ = 0;
    bool runRefined_ = false, runKeyed_ = false;
    // The stream as written: pictures since the last GOP header, the header and extensions of the
    // encoder's last picture, and its last intra picture with its GOP header.
    int inGop_;
    bool progressiveSequence_ = true;
    std::vector<uint8_t> extensions_;
    std::vector<uint8_t> key_;
    int64_t keyRun_ = -1;
};

}  // namespace tessel
