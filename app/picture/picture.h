// Loading any picture file into a bitmap, and turning a picture into the album's JPEG copy.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QImage>

#include "app/picture/scale.h"

struct DibSection;

namespace pic {

// Any picture file, upright, the reader chosen by content: TIFF through the program's own reader or libtiff,
// HEIF through libheif, WebP through libwebp, everything else through Qt's readers (by content and
// extension). With a `cover`, a picture larger than it asks may come out scaled down (never below it).
// False with the reason in `error` when the file cannot be read.
bool LoadPictureImage(const std::string& path, QImage& out, std::string* error = nullptr,
                      const CoverFn& cover = {});

// Whether a file name's extension is one of a kind LoadPictureImage reads (any case).
bool IsPictureFileName(const std::string& name);

// The picture as a new 24-bit DIB section (owned by the caller, freed with DibDelete); null on failure.
DibSection* LoadPicture(const std::string& path, std::string* error = nullptr, const CoverFn& cover = {});

// The EXIF orientation (1..8) the way Qt's JPEG reader finds it in the joined APP1 blocks; 0 when none.
int ExifOrientation(const std::vector<uint8_t>& exif);

// The EXIF orientation of a block as PNG's eXIf and WebP's EXIF chunks hold it: the TIFF structure, from
// some writers with the JPEG segment's "Exif" heading before it. 0 when none.
int ExifChunkOrientation(const uint8_t* data, size_t size);

// Converts a QImage into a new 24-bit DIB section; null when it is empty or too large.
DibSection* ImageToDib(const QImage& image);

// Writes a 24-bit DIB section as a baseline colour JPEG of the given quality, with the picture's alpha plane
// (Format_Grayscale8, same size) in marker segments when `alpha` is not null.
bool WriteJpeg(const DibSection* dib, const std::string& path, int quality, std::string* error = nullptr,
               const QImage& alpha = QImage());

// Load, no larger than the largest frame needs, pass through a library image (which leaves it 24-bit), save
// as JPEG at quality 90, transparent parts over black with the alpha plane kept beside them.
// A picture that cannot be read whole is refused (a JPEG cut short, a BMP the library refuses), with the
// reason in the program's language. A failed conversion leaves no destination file behind.
bool ConvertToJpeg(const std::string& source, const std::string& destination, std::string* error = nullptr);

}  // namespace pic
