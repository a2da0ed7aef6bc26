// The program's own reader for uncompressed baseline TIFF files (bilevel, greyscale, palette, RGB).
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace tiff {

struct TiffEntry {
    uint16_t tag = 0, type = 0;
    uint32_t count = 0;
    uint8_t field[4] = {};  // the value field as stored (file byte order)
    uint32_t offset = 0;    // the field read as an offset
};

class TFileTiff;

// One image file directory.
class TGraphicTiff {
  public:
    const TFileTiff* Owner = nullptr;
    std::vector<TiffEntry> Entries;
    std::vector<std::pair<uint32_t, uint32_t>> Strips;  // (offset, byte count)
    uint32_t NextOffset = 0;
    bool ReadError = false;

    int EntryCount() const { return static_cast<int>(Entries.size()); }
    int StripCount() const { return static_cast<int>(Strips.size()); }
    const TiffEntry* FindEntry(uint16_t tag) const;
    const std::pair<uint32_t, uint32_t>* Strip(int index) const;
};

// One TIFF file: byte order, validity and its chain of directories.
class TFileTiff {
  public:
    TFileTiff() = default;
    ~TFileTiff();
    TFileTiff(const TFileTiff&) = delete;
    TFileTiff& operator=(const TFileTiff&) = delete;

    void SetFileName(const std::string& name);
    const std::string& FileName() const { return fileName_; }

    uint64_t FileSize = 0;
    std::vector<TGraphicTiff> Directories;
    bool LittleEndian = true;
    bool Valid = false;
    // The directories read so far claim every byte of the file; the chain was cut there.
    bool Exhausted = false;

    int DirectoryCount() const { return static_cast<int>(Directories.size()); }
    const TGraphicTiff* Directory(int index) const;
    void ClearDirectories() { Directories.clear(); }

    // Element `index` of an entry's SHORT or LONG value; false when it cannot be read.
    bool Value(const TiffEntry& e, uint32_t index, uint32_t& out) const;
    // Every element of a SHORT or LONG entry, read at once; false when it cannot be read.
    bool Values(const TiffEntry& e, std::vector<uint32_t>& out) const;
    // The bytes an entry's array takes outside the entry (0 when it fits the value field).
    static uint64_t ArrayBytes(const TiffEntry& e);
    // Reads `n` bytes at `offset`; false unless they all lie inside the file and could be read.
    bool ReadAt(uint64_t offset, void* buf, size_t n) const;

    uint16_t ToHost16(const uint8_t* p) const;
    uint32_t ToHost32(const uint8_t* p) const;

    static constexpr int MaxDirectories = 1024;

  private:
    void readDirectory(uint32_t offset, TGraphicTiff& dir);
    void close();
    std::string fileName_;
    FILE* file_ = nullptr;
    uint64_t claimed_ = 0;  // header, directories and arrays outside their entries
};

// A decoded image laid out as a top-down device-independent bitmap: rows padded to 4 bytes,
// 1, 4, 8 or 24 (blue, green, red) bits per pixel, and a 256-entry colour table.
struct TiffBitmap {
    int width = 0, height = 0, depth = 0, stride = 0;
    std::vector<uint8_t> pixels;
    std::array<std::array<uint8_t, 3>, 256> palette{};  // red, green, blue
    bool empty() const { return pixels.empty(); }
};

// Decodes every directory in turn; `target` ends with the last image decoded. Every message the
// reader raises is appended to `messages` in order. Returns true when at least one image was decoded.
bool LoadTiff(const std::string& fileName, TiffBitmap& target, std::vector<std::string>& messages);

}  // namespace tiff
