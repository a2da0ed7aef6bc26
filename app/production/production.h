// The production run: feeds an album's frames and songs to the conversion library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/production/compose.h"
#include "app/production/timeline.h"

namespace albrava {

// What the production needs of an album; the store fills it.
struct ProductionAlbum {
    std::string name;
    std::string folder;  // where the album keeps its copies, which no output may replace
    std::vector<PictureEntry> pictures;
    std::vector<SongEntry> songs;
};

struct ProductionSettings {
    DiscFormat format = DiscFormat::VCD;
    bool ntsc = false;
    bool synchronise = false;
    bool blur = false;
    ComposeSettings background;
    std::string outputPath;
    HdShape hd;        // the MP4's size, shape and frame rate
    bool cfr = false;  // the MP4 at a constant frame rate: every held frame stored
    // Draws the title anew on every frame instead of laying the overlay drawn once per title; the frames
    // are the same, this is the reference the overlay is checked against.
    bool titleEveryFrame = false;
};

// Where the run reports to: the command line and the production dialog both implement it.
class ProductionObserver {
  public:
    virtual ~ProductionObserver() = default;
    // The two progress lines, as the dialog's labels show them.
    virtual void progress(const std::string& firstLine, const std::string& secondLine, int status,
                          int64_t framesDone, int64_t totalFrames) {}
    // A composed frame worth showing (transition and finished-picture frames, not hold frames).
    virtual void frameShown(const FrameView& frame) {}
    // Every frame handed to the library, hold frames included, with the title drawn on it.
    virtual void frameDelivered(int64_t index, const FrameView& frame, const std::string& title) {}
    // Polled on every progress step; true asks the library to stop.
    virtual bool abortRequested() { return false; }
};

enum class ProductionOutcome { Finished, Aborted, Failed };

struct ProductionResult {
    ProductionOutcome outcome = ProductionOutcome::Failed;
    std::string message;  // why it failed, empty otherwise
    int64_t framesDelivered = 0;
    int64_t totalFrames = 0;
    Timeline timeline;  // the schedule the run followed, with the songs' measured lengths
    double elapsedSeconds = 0;
    // A failed or stopped run's output, kept under its own name beside the output; empty when none.
    std::string partialPath;
    uint64_t partialBytes = 0;
};

// Where a run writes until it succeeds, and what a failed or stopped one leaves: "out.partial.mpg" for
// "out.mpg". The old output stays untouched until the new one is complete.
std::string PartialPath(const std::string& output);
// "the partial file is kept: PATH (N bytes)" for a result that kept one, else empty.
std::string PartialKeptText(const ProductionResult& result);

// Runs one production to its end on the calling thread. Never throws.
ProductionResult RunProduction(const ProductionAlbum& album, const ProductionSettings& settings,
                               ProductionObserver& observer);

// "剩余时间: 00:12"-style texts for a status and counts (the progress table of the dialog).
std::string ProgressFirstLine(int status, int64_t framesDone, int64_t totalFrames);

}  // namespace albrava
