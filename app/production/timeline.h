// The production schedule: disc presets, play times and the hold frames of every picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace albrava {

// The disc formats the program makes, in the order the production dialog lists them.
enum class DiscFormat { VCD = 0, SVCD = 1, DVD = 2 };
constexpr DiscFormat kDiscFormats[] = {DiscFormat::VCD, DiscFormat::SVCD, DiscFormat::DVD};

// One disc format as the program composes it. The library scales delivered frames to its own size.
struct FormatPreset {
    DiscFormat format;
    int frameW, frameH;  // size of the frames the program composes
    const char* prefix;  // output name prefix
    int libPreset;       // the library's preset number
    int titleHeight;     // font height of the title
    int titleY;          // title row in the library's frame
};

const FormatPreset& PresetFor(DiscFormat format);
// "vcd", "svcd", "dvd"; false when unknown.
bool DiscFormatFromName(const std::string& name, DiscFormat& format);

struct PictureEntry {
    std::string file;  // full path of the album's copy
    std::string title;
    int32_t stayTime = 3;  // seconds
    int32_t effect = 0;    // 0 random, 1..105
};

struct SongEntry {
    std::string file;       // full path of the album's copy
    int32_t playTime = 0;   // whole seconds, as the record keeps them
    std::string name = {};  // what the user knows the song by
    double length = 0;      // seconds to the sample, once measured; 0 when not
};

constexpr int kFramesPerSecond = 25;
constexpr int kTransitionFrames = 51;  // prepare + 50 steps; the finished picture is the first hold frame

struct Timeline {
    int64_t musicSeconds = 0;  // sum of the songs' PlayTime
    double musicLength = 0;    // seconds of music, measured lengths where known
    int64_t picSeconds = 0;
    std::vector<int64_t> picFrames;
    int64_t totalPicFrames = 0;
    int64_t totalFrames = 0;
    bool synchronised = false;
};

// True when the music is long enough to spread the pictures over it.
bool CanSynchronise(double musicSeconds, size_t picCount);

// The schedule with or without synchronisation. Synchronisation is dropped when the music is too short.
Timeline ComputeTimeline(const std::vector<PictureEntry>& pics, const std::vector<SongEntry>& songs,
                         bool synchronise);

// "完成进度：39%" style progress: frames done × 100 div total.
int ProgressPercent(int64_t framesDone, int64_t totalFrames);

// File names (not paths) of the background pictures: entries of appDir/BackPic that are regular
// files with the extension of a picture kind the program reads (any case), in name order.
std::vector<std::string> ListBackgroundPictures(const std::string& appDir);

// folder + prefix + the first free number + ".mpg".
std::string NumberedOutputPath(const std::string& folder, DiscFormat format);

}  // namespace albrava
