// Loading any picture file into a bitmap, and turning a picture into the album's JPEG copy.
#pragma once

#include <string>

#include <QImage>

struct DibSection;

namespace pic {

// Qt's reader (decoder chosen by content and extension, EXIF orientation applied), then the
// program's TIFF reader. False with the reason in `error` when neither can read the file.
bool LoadPictureImage(const std::string& path, QImage& out, std::string* error = nullptr);

// The picture as a new 24-bit DIB section (owned by the caller, freed with DibDelete); null on failure.
DibSection* LoadPicture(const std::string& path, std::string* error = nullptr);

// Converts a QImage into a new 24-bit DIB section; null when it is empty or too large.
DibSection* ImageToDib(const QImage& image);

// Writes a 24-bit DIB section as a baseline colour JPEG of the given quality.
bool WriteJpeg(const DibSection* dib, const std::string& path, int quality, std::string* error = nullptr);

// Load, pass through a library image (which leaves it 24-bit), save as JPEG at quality 90.
// A failed conversion leaves no destination file behind.
bool ConvertToJpeg(const std::string& source, const std::string& destination, std::string* error = nullptr);

}  // namespace pic
