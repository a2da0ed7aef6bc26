// What is checked before a production starts, so that nothing that can be known at once fails only
// after the encode: the album as the store holds it, the output and image paths, the free space.
#pragma once

#include <string>
#include <vector>

#include "app/production/production.h"

namespace pub {
class AlbumStore;
}

namespace albrava {

// The current album of STORE as a production takes it. A dwell time out of range (a damaged record)
// is used at the nearest limit, and each such picture adds a warning naming it to WARNINGS. The
// records are not changed.
ProductionAlbum ProductionAlbumOf(const pub::AlbumStore& store, std::vector<std::string>& warnings);

// Picture INDEX (0-based) as the user knows it: its row, title and the file it came from.
std::string PictureName(size_t index, const PictureEntry& picture);

// How much music PICTURES pictures need to be spread over it, against the MUSICSECONDS there are: what
// the refusal to synchronise adds.
std::string MusicNeeded(double musicSeconds, size_t pictures);

// Why ALBUM cannot be made with SETTINGS, in the user's language: an output path that is empty, a
// folder, inside the album's own folder or one of the files the run reads, or a picture copy that
// cannot be read. Empty when nothing stands in the way.
std::string CheckBeforeProduction(const ProductionAlbum& album, const ProductionSettings& settings);

// Why no disc image can be written at PATH, which the user gave as GIVEN; a folder given as "DIR/"
// is made when it is missing. Empty when the image's folder takes files.
std::string PrepareImageFolder(const std::string& given, const std::string& path,
                               const ProductionAlbum& album);

// What a movie of SECONDS in FORMAT takes at least and at most: its streams' floors and ceilings.
struct MovieBytes {
    uint64_t least = 0;
    uint64_t most = 0;  // 0: no ceiling
};
MovieBytes MovieSize(DiscFormat format, bool ntsc, double seconds);

// Whether the temporary folder (TMPDIR), where the streams wait, and the output's disk have room for the
// run; in the user's language.
struct SpaceVerdict {
    std::string refused;  // the movie cannot fit: the run is not started
    std::string warning;  // it may not fit
};
SpaceVerdict CheckSpace(const ProductionSettings& settings, const Timeline& timeline);

}  // namespace albrava
