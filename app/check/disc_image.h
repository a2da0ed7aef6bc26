// Disc images of a produced slideshow: a DVD-Video ISO, or a VCD or SVCD BIN/CUE pair, with a chapter
// or entry point at every picture.
#pragma once

#include <string>
#include <vector>

#include "app/production/timeline.h"

namespace albrava {

struct DiscImageRequest {
    DiscFormat format = DiscFormat::DVD;
    bool ntsc = false;
    std::string movie;  // the produced MPEG file
    std::string albumName;
    std::vector<double> pictureStarts;  // seconds into the movie where each picture begins
    std::string image;                  // from DiscImagePath
};

// Where the image steps report to.
class DiscImageObserver {
  public:
    virtual ~DiscImageObserver() = default;
    // Step STEP (from 1) of STEPS begins; WHAT says what it does.
    virtual void imageStep(int step, int steps, const std::string& what) {}
    virtual bool abortRequested() { return false; }
};

struct DiscImageResult {
    bool ok = false;
    bool aborted = false;
    std::string message;             // why it failed, in the program's language
    std::string log;                 // every program run, its command and its output
    std::vector<std::string> files;  // what was written, once it is in place
};

// The seconds at which each picture's transition begins.
std::vector<double> PictureStarts(const Timeline& timeline);

// The image for MOVIE: beside it when GIVEN is empty, inside GIVEN when that is a folder (or ends in
// "/"), else GIVEN itself. A DVD image is an .iso; a VCD or SVCD image is named by its .cue.
std::string DiscImagePath(DiscFormat format, const std::string& movie, const std::string& given);
// The files an image at PATH consists of: the ISO, or the BIN and the CUE.
std::vector<std::string> DiscImageFiles(DiscFormat format, const std::string& path);

// The album name as a volume name: ASCII letters and digits in capitals, others folded to their base
// letter or to "_", at most 32 characters; "ALBUM" when nothing is left.
std::string VolumeName(const std::string& albumName);

// Authors the disc and writes its image: everything goes to a temporary folder beside the image,
// and is moved into place only when every step has succeeded. An existing image is replaced.
DiscImageResult MakeDiscImage(const DiscImageRequest& request, DiscImageObserver& observer);

}  // namespace albrava
