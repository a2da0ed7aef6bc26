// The production schedule: disc presets, play times and the hold frames of every picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace albrava {

// The formats the program makes, in the order the production dialog lists them: three discs and an HD MP4.
enum class DiscFormat { VCD = 0, SVCD = 1, DVD = 2, MP4 = 3 };
constexpr DiscFormat kDiscFormats[] = {DiscFormat::VCD, DiscFormat::SVCD, DiscFormat::DVD, DiscFormat::MP4};

// One format as the program composes it. The library scales delivered frames to its own size.
struct FormatPreset {
    DiscFormat format;
    int frameW, frameH;         // size of the frames the program composes
    const char* prefix;         // output name prefix
    int libPreset;              // the library's preset number
    int titleHeight;            // font height of the title
    int titleY;                 // title row in the library's frame
    bool squarePixels = false;  // false: the frame is shown at 4:3 whatever its pixel grid
};

// The picture of an MP4: 1080 or 720 lines, 16:9 or 4:3, square pixels, and its frame rate.
struct HdShape {
    int lines = 1080;
    bool wide = true;
    int fps = 25;
};

const FormatPreset& PresetFor(DiscFormat format);
// The preset of FORMAT; an MP4 takes its frame size from SHAPE and its title scales with the height.
FormatPreset PresetFor(DiscFormat format, const HdShape& shape);
// "vcd", "svcd", "dvd", "mp4"; false when unknown.
bool DiscFormatFromName(const std::string& name, DiscFormat& format);
// "mp4" for the MP4, "mpg" for the discs.
const char* OutputExtension(DiscFormat format);

struct PictureEntry {
    std::string file;  // full path of the album's copy
    std::string title;
    int32_t stayTime = 3;     // seconds
    int32_t effect = 0;       // 0 random, 1..105
    std::string source = {};  // the name of the file it was imported from, as the user knows it
};

struct SongEntry {
    std::string file;       // full path of the album's copy
    int32_t playTime = 0;   // whole seconds, as the record keeps them
    std::string name = {};  // what the user knows the song by
    double length = 0;      // seconds to the sample, once measured; 0 when not
};

constexpr int kFramesPerSecond = 25;
constexpr int kTransitionFrames = 51;  // prepare + 50 steps; the finished picture is the first hold frame

// A transition's frames at FPS: it lasts as long in seconds as at 25 frames a second.
constexpr int TransitionFrames(int fps) {
    return (kTransitionFrames - 1) * fps / kFramesPerSecond + 1;
}
// The effect's progress (2..100, rising in 50 steps) at frame R (1..TransitionFrames(fps) - 1) of a
// transition.
constexpr int TransitionProgress(int r, int fps) {
    const int steps = TransitionFrames(fps) - 1;
    return 2 * ((50 * r + steps - 1) / steps);
}

struct Timeline {
    int64_t musicSeconds = 0;  // sum of the songs' PlayTime
    double musicLength = 0;    // seconds of music, measured lengths where known
    int64_t picSeconds = 0;
    std::vector<int64_t> picFrames;
    int64_t totalPicFrames = 0;
    int64_t totalFrames = 0;
    bool synchronised = false;
    int fps = kFramesPerSecond;
    int transitionFrames = kTransitionFrames;
};

// True when the music is long enough to spread the pictures over it.
bool CanSynchronise(double musicSeconds, size_t picCount);

// The schedule with or without synchronisation. Synchronisation is dropped when the music is too short.
// FPS frames make a second; the discs count 25.
Timeline ComputeTimeline(const std::vector<PictureEntry>& pics, const std::vector<SongEntry>& songs,
                         bool synchronise, int fps = kFramesPerSecond);

// "完成进度：39%" style progress: frames done × 100 div total.
int ProgressPercent(int64_t framesDone, int64_t totalFrames);

// File names (not paths) of the background pictures: entries of appDir/BackPic that are regular
// files with the extension of a picture kind the program reads (any case), in name order.
std::vector<std::string> ListBackgroundPictures(const std::string& appDir);

// folder + prefix + the first free number + ".mpg" (".mp4" for the MP4).
std::string NumberedOutputPath(const std::string& folder, DiscFormat format);

}  // namespace albrava
