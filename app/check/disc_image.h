// Disc images of a produced slideshow: a DVD-Video ISO, or a VCD or SVCD BIN/CUE pair, with a chapter
// or entry point at every picture as far as the disc allows.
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

// Where the chapters (DVD) or entry points (VCD, SVCD) go. A DVD title holds at most 99 chapters and the
// movie at most 255 cells, so more pictures make several titles, played one after the other; a VCD or
// SVCD sequence holds at most 99 entry points, its start included. Past those limits a mark goes to
// every EVERY-th picture only.
struct DiscMarks {
    size_t every = 1;
    std::vector<std::vector<size_t>> titles;  // the pictures that begin a mark, title by title
    size_t Count() const;
};
DiscMarks PlanDiscMarks(DiscFormat format, size_t pictures);
// "chapters: 250 in 3 titles, one every 4 pictures": the marks as the summary names them.
std::string DiscMarksText(DiscFormat format, const DiscMarks& marks);

// The seconds at which each picture's transition begins.
std::vector<double> PictureStarts(const Timeline& timeline);

// The image for MOVIE: beside it when GIVEN is empty, inside GIVEN when that is a folder (or ends in
// "/"), else GIVEN itself. A DVD image is an .iso; a VCD or SVCD image is named by its .cue.
std::string DiscImagePath(DiscFormat format, const std::string& movie, const std::string& given);
// The files an image at PATH consists of: the ISO, or the BIN and the CUE.
std::vector<std::string> DiscImageFiles(DiscFormat format, const std::string& path);

// The album name as an ISO 9660 volume name: written in Latin letters (Chinese as pinyin), then ASCII
// letters and digits in capitals and "_" between words, at most 32 characters; "ALBUM" when nothing is
// left.
std::string VolumeName(const std::string& albumName);
// The album name in full for the UDF file system, cut to what its fields hold: the logical volume
// (LONG, the label systems show) and the volume (SHORT). Empty when the name is.
struct UdfNames {
    std::string longName, shortName;
};
UdfNames UdfVolumeNames(const std::string& albumName);

// Authors the disc and writes its image: everything goes to a temporary folder beside the image,
// and is moved into place only when every step has succeeded. An existing image is replaced.
DiscImageResult MakeDiscImage(const DiscImageRequest& request, DiscImageObserver& observer);

}  // namespace albrava
