// Uncompressed TIFF reading: header, directory chain, strips and the four decoders.
#include "app/picture/read_tiff.h"

#include <algorithm>
#include <set>
#include <sys/stat.h>

namespace tiff {
namespace {

// Walks a TIFF file's header and directory chain into memory, then turns its uncompressed
// directories into bitmaps. TFileTiff::SetFileName has to run first, because it sets the byte
// order and file size that later reads depend on. LoadTiff then picks a decoder for each directory
// by its photometric value. That decoder checks the tags and builds a palette, and pixels gathers
// the strips into padded rows. Failed checks add text to a message list shared by all directories,
// and the last directory that decodes is the one the caller receives.
enum : uint16_t {
    TagImageWidth = 256,
    TagImageLength = 257,
    TagBitsPerSample = 258,
    TagCompression = 259,
    TagPhotometric = 262,
    TagStripOffsets = 273,
    TagSamplesPerPixel = 277,
    TagRowsPerStrip = 278,
    TagStripByteCounts = 279,
    TagColorMap = 320,
};
// Value and Values read only these two field types; any other gets size 0 there and is refused.
enum : uint16_t { TypeShort = 3, TypeLong = 4 };

// Pictures beyond this many pixels are refused before anything is allocated for them.
constexpr uint64_t MaxPixels = 1ull << 28;

using Palette = std::array<std::array<uint8_t, 3>, 256>;

// Gives every index a defined colour before a decoder overwrites the ones it uses: a 4-bit picture
// replaces entries 0 to 15 and leaves 16 to 255 grey.
Palette identityPalette() {
    Palette p;
    for (int i = 0; i < 256; ++i)
        p[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)};
    return p;
}

// Reading one directory into a bitmap; a failed check records its message and gives up.
class Decoder {
  public:
    // Keeps references only, so the file, directory and message list must outlive the decoder.
    // LoadTiff makes a new one per directory, so no size or palette carries over.
    Decoder(const TFileTiff& file, const TGraphicTiff& dir, std::vector<std::string>& messages)
        : file_(file), dir_(dir), messages_(messages) {}

    // Reads the tag's first value. It returns false, leaving v as it was, when the tag is absent,
    // has an unsupported type or cannot be read.
    bool tag(uint16_t t, uint32_t& v) const {
        const TiffEntry* e = dir_.FindEntry(t);
        return e && file_.Value(*e, 0, v);
    }

    // Returns false so that a check can record its message and leave in one statement.
    bool fail(const std::string& message) {
        messages_.push_back(message);
        return false;
    }

    // The checks every decoder makes first, in their order.
    bool commonTags(bool bilevel, const char* compressedMessage) {
        uint32_t v;
        if (!tag(TagImageWidth, width_)) return fail("Error reading tag Image Width");
        if (!tag(TagImageLength, height_)) return fail("Error reading tag Image Height");
        // The photometric value only has to be readable here; LoadTiff has already chosen the
        // decoder by it, and v is reused for the compression next.
        if (bilevel && !tag(TagPhotometric, v)) return fail("Error reading tag Photometric interpretation");
        if (!tag(TagCompression, v)) return fail("Error reading tag Compression");
        // Compression 1 is TIFF's code for uncompressed data, the only kind whose bytes pixels can
        // copy directly.
        if (v != 1) return fail(compressedMessage);
        if (!bilevel && !tag(TagBitsPerSample, bits_)) return fail("Error reading tag Bits Per Sample");
        return true;
    }

    bool bilevel(bool whiteIsZero, TiffBitmap& out) {
        if (!commonTags(true, "Cant read compressed bilevel image")) return false;
        palette_ = identityPalette();
        // Stored bits are not inverted; the palette carries the meaning. With whiteIsZero, index 0
        // is white and index 1 black.
        palette_[whiteIsZero ? 1 : 0] = {0, 0, 0};
        palette_[whiteIsZero ? 0 : 1] = {255, 255, 255};
        return pixels(1, out);
    }

    bool greyscale(bool whiteIsZero, TiffBitmap& out) {
        if (!commonTags(false, "Cant read compressed Gray Scale Image")) return false;
        if (bits_ != 4 && bits_ != 8) return fail("Error: Bits Per Sample not 4 or 8");
        palette_ = identityPalette();
        int n = 1 << bits_;
        // Four-bit levels are spread over 0 to 255 in steps of 17. For i = 5 the grey is 85; it
        // goes to index 5, or to index 10 when white is zero, so that index 0 becomes 255.
        for (int i = 0; i < n; ++i) {
            auto g = static_cast<uint8_t>(bits_ == 8 ? i : i * 255 / 15);
            palette_[whiteIsZero ? n - 1 - i : i] = {g, g, g};
        }
        return pixels(static_cast<int>(bits_), out);
    }

    bool paletteColour(TiffBitmap& out) {
        if (!commonTags(false, "Cant read compressed ColorPaletImage")) return false;
        const TiffEntry* map = dir_.FindEntry(TagColorMap);
        if (!map) return fail("Error reading tag Color Table Offset");
        // Only 4- and 8-bit indexes have a bitmap form with this colour table.
        if (bits_ != 4 && bits_ != 8) return fail("Error: Bits Per Sample not 4 or 8");
        palette_ = identityPalette();
        // The map holds all reds, then all greens, then all blues, so 768 values make 256 colours.
        // A map with no full colour, or more than 256, is not read and the grey palette stays.
        uint32_t colours = map->count / 3;
        if (colours >= 1 && colours <= 256) {
            std::vector<uint8_t> raw(colours * 6);
            // One colour already takes three 16-bit values, six bytes, which cannot fit in the
            // entry's four; the offset is therefore a file position.
            if (!file_.ReadAt(map->offset, raw.data(), raw.size()))
                return fail("Error reading tag Color Table Offset");
            // Each 16-bit component keeps its high byte. With 16 colours, the green of colour 2 is
            // value 18, at byte 36.
            for (uint32_t c = 0; c < 3; ++c)
                for (uint32_t i = 0; i < colours; ++i)
                    palette_[i][c] = static_cast<uint8_t>(file_.ToHost16(&raw[(c * colours + i) * 2]) >> 8);
        }
        return pixels(static_cast<int>(bits_), out);
    }

    bool rgb(TiffBitmap& out) {
        if (!commonTags(false, "Cant read compressed RGB Full Color Image")) return false;
        // Three samples of 8 bits each: anything else would be read with the wrong layout.
        const TiffEntry* bps = dir_.FindEntry(TagBitsPerSample);
        // A single value stands for all three samples. The entry cannot be null, because
        // commonTags has just read this tag through the same lookup.
        bool eight = bps->count == 1 || bps->count == 3;
        for (uint32_t i = 0; eight && i < bps->count; ++i) {
            uint32_t b;
            eight = file_.Value(*bps, i, b) && b == 8;
        }
        // A missing tag leaves 3 samples, while one that cannot be read becomes 0 and fails the
        // check below.
        uint32_t samples = 3;
        if (const TiffEntry* spp = dir_.FindEntry(TagSamplesPerPixel); spp && !file_.Value(*spp, 0, samples))
            samples = 0;
        if (!eight || samples != 3) return fail("Error: Bits Per Sample (RGB) not 8");
        palette_ = identityPalette();
        if (!pixels(24, out)) return false;
        // TIFF stores red first and the bitmap wants blue first. The walk restarts from the stride
        // on each row, so padding bytes are never taken for pixels.
        for (int y = 0; y < out.height; ++y) {
            uint8_t* p = &out.pixels[static_cast<size_t>(y) * out.stride];
            for (int x = 0; x < out.width; ++x, p += 3) std::swap(p[0], p[2]);
        }
        return true;
    }

  private:
    // Gathers the strips and lays the rows out with 4-byte padding. Only the bytes the rows use are
    // read, and they must fit the file: strips that overlap to claim more are refused, not zero-filled.
    bool pixels(int depth, TiffBitmap& out) {
        // Later steps rely on this: the first strip is read for the row length, and height_ - 1
        // must not wrap below zero.
        if (dir_.Strips.empty() || width_ == 0 || height_ == 0) return false;
        // The product is widened to 64 bits because 65536 by 65536 would wrap to 0 in 32. The
        // limit also keeps width, height and stride within int for the bitmap's fields.
        if (static_cast<uint64_t>(width_) * height_ > MaxPixels) return fail("Error: image too large");
        uint64_t total = 0;
        for (auto [offset, count] : dir_.Strips) {
            // Added in 64 bits, so an offset near 4 GiB plus its count cannot wrap to a small
            // number and pass.
            if (static_cast<uint64_t>(offset) + count > file_.FileSize)
                return fail("Error reading image data");
            total += count;
        }
        uint32_t rowsPerStrip = 0xFFFFFFFFu;  // the TIFF default: one strip holds every row
        if (const TiffEntry* e = dir_.FindEntry(TagRowsPerStrip); e && !file_.Value(*e, 0, rowsPerStrip))
            return fail("Error reading tag Rows Per Strip");
        if (rowsPerStrip == 0) return fail("Error: Rows Per Strip is 0");
        // The stored row length comes from the first strip, so rows padded in the file still line
        // up: 3000 bytes for 10 rows gives 300. The minimum covers a strip declared taller than
        // the picture, including the default above.
        uint64_t rowBytes = dir_.Strips[0].second / std::min(rowsPerStrip, height_);
        // Rounded up to whole bytes: 10 pixels of 1 bit need 2.
        uint64_t needed = (static_cast<uint64_t>(width_) * depth + 7) / 8;
        if (rowBytes < needed) return fail("Error: image rows shorter than Image Width");
        if (rowBytes * height_ > total) return fail("Error reading image data");
        // The strips' bytes up to the end of the last row's pixels.
        const uint64_t used = (height_ - 1) * rowBytes + needed;
        // Strips that each fit the file can still add up to more than it holds, so this bounds the
        // allocation below by the file's size.
        if (used > file_.FileSize) return fail("Error reading image data");

        std::vector<uint8_t> data(used);
        uint64_t at = 0;
        for (auto [offset, count] : dir_.Strips) {
            if (at == used) break;
            // Strips are joined in directory order and the last one needed may be read in part.
            // The totals checked above guarantee enough bytes to reach `used`.
            const uint64_t n = std::min<uint64_t>(count, used - at);
            if (!file_.ReadAt(offset, data.data() + at, n)) return fail("Error reading image data");
            at += n;
        }
        // Rounds up to a multiple of 4: ten 24-bit pixels take 30 bytes and get a stride of 32.
        uint64_t stride = (needed + 3) / 4 * 4;
        TiffBitmap bmp;
        bmp.width = static_cast<int>(width_);
        bmp.height = static_cast<int>(height_);
        bmp.depth = depth;
        bmp.stride = static_cast<int>(stride);
        bmp.palette = palette_;
        bmp.pixels.assign(stride * height_, 0);
        // Copies only the pixel bytes of each row, dropping any padding the file had; the bitmap's
        // own padding stays zero.
        for (uint64_t y = 0; y < height_; ++y)
            std::copy_n(&data[y * rowBytes], needed, &bmp.pixels[y * stride]);
        // The caller's bitmap is replaced only once everything has been read, so a failure leaves
        // it untouched.
        out = std::move(bmp);
        return true;
    }

    const TFileTiff& file_;
    const TGraphicTiff& dir_;
    std::vector<std::string>& messages_;
    uint32_t width_ = 0, height_ = 0, bits_ = 0;
    Palette palette_{};
};

}  // namespace

// Searches from the end, so the last of several entries with the same tag wins. The pointer goes
// into Entries and lasts only while that is unchanged.
const TiffEntry* TGraphicTiff::FindEntry(uint16_t tag) const {
    for (auto it = Entries.rbegin(); it != Entries.rend(); ++it)
        if (it->tag == tag) return &*it;
    return nullptr;
}

const std::pair<uint32_t, uint32_t>* TGraphicTiff::Strip(int index) const {
    if (index < 0 || index >= StripCount()) return nullptr;
    return &Strips[index];
}

TFileTiff::~TFileTiff() {
    close();
}

void TFileTiff::close() {
    if (file_) std::fclose(file_);
    // Clearing the pointer lets SetFileName and the destructor both call this without closing the
    // file twice.
    file_ = nullptr;
}

const TGraphicTiff* TFileTiff::Directory(int index) const {
    if (index < 0 || index >= DirectoryCount()) return nullptr;
    return &Directories[index];
}

// The bytes 2A 00 give 42 in a little-endian file, and 00 2A give 42 in a big-endian one.
uint16_t TFileTiff::ToHost16(const uint8_t* p) const {
    return LittleEndian ? static_cast<uint16_t>(p[0] | p[1] << 8) : static_cast<uint16_t>(p[0] << 8 | p[1]);
}

uint32_t TFileTiff::ToHost32(const uint8_t* p) const {
    // Widened to unsigned first, since shifting a byte of 0x80 or more left by 24 as an int would
    // overflow.
    uint32_t a = p[0], b = p[1], c = p[2], d = p[3];
    return LittleEndian ? a | b << 8 | c << 16 | d << 24 : a << 24 | b << 16 | c << 8 | d;
}

bool TFileTiff::ReadAt(uint64_t offset, void* buf, size_t n) const {
    // The offset is tested first so the subtraction cannot wrap, and comparing n with what remains
    // avoids an overflowing sum.
    if (!file_ || offset > FileSize || n > FileSize - offset) return false;
    if (n == 0) return true;
    if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
    return std::fread(buf, 1, n, file_) == n;
}

bool TFileTiff::Value(const TiffEntry& e, uint32_t index, uint32_t& out) const {
    size_t size = e.type == TypeShort ? 2 : e.type == TypeLong ? 4 : 0;
    if (size == 0 || index >= e.count) return false;
    uint8_t buf[4];
    const uint8_t* p;
    // Values totalling four bytes or fewer sit in the entry itself, larger arrays at its offset.
    // Two shorts are in place; with three, index 2 is read at offset + 4.
    if (static_cast<uint64_t>(e.count) * size <= 4) {
        p = e.field + index * size;
    } else {
        if (!ReadAt(static_cast<uint64_t>(e.offset) + static_cast<uint64_t>(index) * size, buf, size))
            return false;
        p = buf;
    }
    out = size == 2 ? ToHost16(p) : ToHost32(p);
    return true;
}

// Bytes the values occupy outside the entry: 6 for three shorts, 0 for two, and 0 for unsupported
// types.
uint64_t TFileTiff::ArrayBytes(const TiffEntry& e) {
    const uint64_t bytes = static_cast<uint64_t>(e.count) * (e.type == TypeShort  ? 2
                                                             : e.type == TypeLong ? 4
                                                                                  : 0);
    return bytes > 4 ? bytes : 0;
}

bool TFileTiff::Values(const TiffEntry& e, std::vector<uint32_t>& out) const {
    const size_t size = e.type == TypeShort ? 2 : e.type == TypeLong ? 4 : 0;
    if (size == 0) return false;
    std::vector<uint8_t> raw;
    const uint8_t* p = e.field;
    if (ArrayBytes(e) > 0) {
        // Checked before the resize, so a huge count in a small file allocates nothing.
        if (ArrayBytes(e) > FileSize) return false;
        raw.resize(ArrayBytes(e));
        if (!ReadAt(e.offset, raw.data(), raw.size())) return false;
        p = raw.data();
    }
    out.resize(e.count);
    for (uint32_t i = 0; i < e.count; ++i) out[i] = size == 2 ? ToHost16(p + i * 2) : ToHost32(p + i * 4);
    return true;
}

void TFileTiff::readDirectory(uint32_t offset, TGraphicTiff& dir) {
    dir.Owner = this;
    uint8_t two[2];
    if (!ReadAt(offset, two, 2)) {
        dir.ReadError = true;
        return;
    }
    uint16_t n = ToHost16(two);
    std::vector<uint8_t> raw(static_cast<size_t>(n) * 12);
    if (!ReadAt(static_cast<uint64_t>(offset) + 2, raw.data(), raw.size())) {
        dir.ReadError = true;
        return;
    }
    dir.Entries.resize(n);
    for (uint16_t i = 0; i < n; ++i) {
        const uint8_t* p = &raw[i * 12];
        TiffEntry& e = dir.Entries[i];
        e.tag = ToHost16(p);
        e.type = ToHost16(p + 2);
        e.count = ToHost32(p + 4);
        // The raw bytes are kept beside the decoded offset because short values in the entry must
        // be decoded from file order, two bytes at a time.
        std::copy_n(p + 8, 4, e.field);
        e.offset = ToHost32(p + 8);
    }
    // Every entry and every array outside its entry takes bytes of its own in a well-formed file;
    // a chain whose directories claim more than the file holds repeats its bytes, and ends here.
    claimed_ += 6 + raw.size();
    const TiffEntry* offsets = dir.FindEntry(TagStripOffsets);
    const TiffEntry* counts = dir.FindEntry(TagStripByteCounts);
    // Without both tags in equal number the directory keeps no strips, and pixels then refuses it.
    if (offsets && counts && offsets->count == counts->count) {
        claimed_ += ArrayBytes(*offsets) + ArrayBytes(*counts);
        // Tested before the arrays are loaded, so repeated directories cannot make the same large
        // arrays be read again and again.
        if (claimed_ > FileSize) {
            dir.ReadError = true;
            Exhausted = true;
            return;
        }
        std::vector<uint32_t> starts, sizes;
        if (Values(*offsets, starts) && Values(*counts, sizes)) {
            dir.Strips.resize(starts.size());
            for (size_t i = 0; i < starts.size(); ++i) dir.Strips[i] = {starts[i], sizes[i]};
        } else {
            dir.ReadError = true;
        }
    }
    // Catches directories that claim too much without having matching strip arrays.
    if (claimed_ > FileSize) {
        Exhausted = true;
        return;
    }
    // The link follows the last entry: a directory at 8 with 10 entries has it at 130. If it
    // cannot be read, 0 ends the chain.
    uint8_t next[4];
    dir.NextOffset = ReadAt(static_cast<uint64_t>(offset) + 2 + raw.size(), next, 4) ? ToHost32(next) : 0;
}

void TFileTiff::SetFileName(const std::string& name) {
    // Setting the current name again keeps the parsed directories and does not reread the file. An
    // empty name goes on to close and reset everything.
    if (name == fileName_ && !name.empty()) return;
    close();
    ClearDirectories();
    // The header's 8 bytes count as claimed from the start.
    claimed_ = 8;
    Exhausted = false;
    Valid = false;
    LittleEndian = true;
    FileSize = 0;
    fileName_ = name;
    if (name.empty()) return;
    struct stat st;
    if (stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    // Must be set before the first ReadAt, which refuses anything beyond it.
    FileSize = static_cast<uint64_t>(st.st_size);
    if (FileSize <= 7) return;
    file_ = std::fopen(name.c_str(), "rb");
    uint8_t header[8];
    if (!file_ || !ReadAt(0, header, 8)) return;
    if (header[0] == 'I' && header[1] == 'I')
        LittleEndian = true;
    else if (header[0] == 'M' && header[1] == 'M')
        LittleEndian = false;
    else
        return;
    // Speaks for the header only; a damaged directory sets its own ReadError and leaves this flag
    // alone.
    Valid = ToHost16(header + 2) == 42;
    // A chain that loops back, or one absurdly long, ends at the first repeat or at the cap.
    std::set<uint32_t> visited;
    uint32_t offset = ToHost32(header + 4);
    // Offsets below 8 would point into the header, and 0 marks the end of the chain.
    while (offset > 7 && !Exhausted && visited.insert(offset).second && DirectoryCount() < MaxDirectories) {
        Directories.emplace_back();
        readDirectory(offset, Directories.back());
        offset = Directories.back().NextOffset;
    }
}

bool LoadTiff(const std::string& fileName, TiffBitmap& target, std::vector<std::string>& messages) {
    TFileTiff file;
    file.SetFileName(fileName);
    if (!file.Valid) {
        messages.push_back("<" + fileName + "> is not a valid TIFF file");
        return false;
    }
    bool decoded = false;
    for (const TGraphicTiff& dir : file.Directories) {
        Decoder d(file, dir, messages);
        uint32_t photometric;
        if (!d.tag(TagPhotometric, photometric)) {
            messages.push_back("Error reading tag Photometric interpretation");
            // Stops the walk, but a directory decoded earlier still counts as the result.
            break;
        }
        if (photometric > 3) {
            messages.push_back("Error evaluating Photometric interpretation: " + std::to_string(photometric));
            break;
        }
        TiffBitmap image;
        bool ok = false;
        if (photometric <= 1) {
            // One bit is TIFF's default when the tag is absent. A value that cannot be read
            // becomes 0, which matches no decoder, so the directory is passed over.
            uint32_t bits = 1;
            if (const TiffEntry* e = dir.FindEntry(TagBitsPerSample); e && !file.Value(*e, 0, bits)) bits = 0;
            if (bits == 1)
                ok = d.bilevel(photometric == 0, image);
            else if (bits == 4 || bits == 8)
                ok = d.greyscale(photometric == 0, image);
        } else if (photometric == 3) {
            ok = d.paletteColour(image);
        } else {
            ok = d.rgb(image);
        }
        if (ok) {
            // Each success replaces the previous one, so with three good directories the third is
            // returned.
            target = std::move(image);
            decoded = true;
        }
    }
    // True as soon as one directory decoded, even if others added messages.
    return decoded;
}

}  // namespace tiff
