// The production schedule: disc presets, play times and the hold frames of every picture.
#include "app/production/timeline.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app/picture/picture.h"
#include "app/store/helpers.h"

namespace albrava {

namespace {
// Keeps the frame size and title placement of every format, and turns stay times and song lengths
// into hold frames for each picture. PresetFor picks a table row and, for an MP4, reshapes a copy
// of it. ComputeTimeline gives every picture one transition plus its hold frames, and
// ProgressPercent measures progress against a total of frames. The remaining functions deal with
// format and file names. No state is kept between calls.
const FormatPreset kPresets[] = {
    {DiscFormat::VCD, 320, 288, "VCD-", 0, 17, 265},
    {DiscFormat::SVCD, 480, 576, "SVCD-", 1, 24, 540},
    {DiscFormat::DVD, 720, 576, "DVD-", 2, 36, 530},
    {DiscFormat::MP4, 1920, 1080, "HD-", 5, 68, 994, true},
};
constexpr int kLibHd720 = 6;
}  // namespace

FormatPreset PresetFor(DiscFormat format, const HdShape& shape) {
    // A copy, so the changes below leave the shared table row as it is.
    FormatPreset p = PresetFor(format);
    if (format != DiscFormat::MP4) return p;
    const FormatPreset& dvd = PresetFor(DiscFormat::DVD);
    p.frameH = shape.lines == 720 ? 720 : 1080;
    // Multiplying before dividing keeps the width exact: 1080 lines give 1920 or 1440, 720 lines
    // give 1280 or 960.
    p.frameW = p.frameH * (shape.wide ? 16 : 4) / (shape.wide ? 9 : 3);
    p.libPreset = p.frameH == 720 ? kLibHd720 : p.libPreset;
    // The title keeps its place and size against the frame height, as on the DVD.
    p.titleHeight = (dvd.titleHeight * p.frameH + dvd.frameH / 2) / dvd.frameH;
    // Adding half the divisor rounds to nearest: row 530 of 576 becomes 994 at 1080 lines and 663
    // at 720, where plain division would give 662.
    p.titleY = (dvd.titleY * p.frameH + dvd.frameH / 2) / dvd.frameH;
    return p;
}

const char* OutputExtension(DiscFormat format) {
    return format == DiscFormat::MP4 ? "mp4" : "mpg";
}

const FormatPreset& PresetFor(DiscFormat format) {
    for (const FormatPreset& p : kPresets)
        if (p.format == format) return p;
    // A format without a row gets the DVD's, so this index depends on the order of kPresets.
    return kPresets[2];
}

// The match is case-sensitive, and an unknown name leaves format unchanged.
bool DiscFormatFromName(const std::string& name, DiscFormat& format) {
    static const std::pair<const char*, DiscFormat> kNames[] = {{"vcd", DiscFormat::VCD},
                                                                {"svcd", DiscFormat::SVCD},
                                                                {"dvd", DiscFormat::DVD},
                                                                {"mp4", DiscFormat::MP4}};
    for (const auto& [n, f] : kNames)
        if (name == n) {
            format = f;
            return true;
        }
    return false;
}

// A transition lasts about two seconds, so ten pictures need more than 20 seconds of music. An
// empty album gives false, which also keeps ComputeTimeline from dividing by zero.
bool CanSynchronise(double musicSeconds, size_t picCount) {
    return picCount > 0 && 2.0 * static_cast<double>(picCount) < musicSeconds;
}

Timeline ComputeTimeline(const std::vector<PictureEntry>& pics, const std::vector<SongEntry>& songs,
                         bool synchronise, int fps) {
    Timeline t;
    t.fps = fps > 0 ? fps : kFramesPerSecond;
    t.transitionFrames = TransitionFrames(t.fps);
    for (const auto& s : songs) {
        t.musicSeconds += std::max<int64_t>(0, s.playTime);
        t.musicLength += s.length > 0 ? s.length : std::max<int32_t>(0, s.playTime);
    }
    for (const auto& p : pics) t.picSeconds += int64_t{p.stayTime} + 2;
    const int64_t n = static_cast<int64_t>(pics.size());
    // Ten pictures over 63.5 seconds at 25 fps: 25 * 43.5 / 10 = 108.75, so each holds 108 frames.
    // With 51 transition frames apiece that is 1590 frames, or 63.6 seconds: the one frame a
    // transition has beyond two seconds makes up for the rounding down. The 1e-9 stops a whole
    // result that lands just below its integer from losing a frame.
    t.synchronised = synchronise && CanSynchronise(t.musicLength, pics.size());
    // Whole seconds would cut up to a second of every song; rounding down per picture still leaves
    // the video at least as long as the music, and at most one frame a picture longer.
    const int64_t spread =
        t.synchronised ? static_cast<int64_t>(
                             std::floor(t.fps * (t.musicLength - 2.0 * static_cast<double>(n)) / n + 1e-9))
                       : 0;
    t.picFrames.reserve(pics.size());
    for (const auto& p : pics) {
        int64_t frames = t.synchronised ? spread : int64_t{p.stayTime} * t.fps;
        // A picture must at least show once after its transition.
        t.picFrames.push_back(std::max<int64_t>(1, frames));
    }
    for (int64_t f : t.picFrames) t.totalPicFrames += f;
    t.totalFrames = t.transitionFrames * n + t.totalPicFrames;
    return t;
}

int ProgressPercent(int64_t framesDone, int64_t totalFrames) {
    if (totalFrames <= 0) return 0;
    return static_cast<int>(framesDone * 100 / totalFrames);
}

std::vector<std::string> ListBackgroundPictures(const std::string& appDir) {
    namespace fs = std::filesystem;
    std::vector<std::string> names;
    std::error_code ec;
    // If the folder cannot be opened, ec is set and the loop has no entries, so the list comes
    // back empty.
    for (const auto& entry : fs::directory_iterator(fs::path(appDir) / "BackPic", ec)) {
        std::error_code typeError;
        if (!entry.is_regular_file(typeError)) continue;  // folders are never backgrounds
        if (pic::IsPictureFileName(entry.path().filename().string()))
            names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Gaps are filled first: with VCD-0.mpg and VCD-2.mpg present the result is VCD-1.mpg. The file is
// not created, so the name is not reserved.
std::string NumberedOutputPath(const std::string& folder, DiscFormat format) {
    std::string dir = folder;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    const char* prefix = PresetFor(format).prefix;
    const std::string extension = OutputExtension(format);
    return dir + prefix + pub::NextFreeNumber(dir, prefix, extension.c_str()) + "." + extension;
}

}  // namespace albrava
