// Builds small TIFF files in either byte order for the reader's tests.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Turns descriptions of images into the bytes of a TIFF file, so that a test can state right or
// wrong tags and get a file holding them. A TiffImageSpec gives tag values and pixel bytes; for
// each one TiffBuilder::build writes the data, then the arrays too long for an entry, then the
// directory. A directory's offset is known only when it is placed, so the link to it is written as
// zero and patched afterwards. Numbers pass through put16, put32 and patch32, which apply the byte
// order given to the constructor.
struct TiffImageSpec {
    uint32_t width = 0, height = 0;
    std::map<uint16_t, std::vector<uint32_t>> shorts;  // tag -> SHORT values
    std::map<uint16_t, std::vector<uint32_t>> longs;   // tag -> LONG values
    std::vector<uint8_t> data;                         // the stored rows, one strip
    bool stripTags = true;                             // StripOffsets and StripByteCounts
};

class TiffBuilder {
  public:
    explicit TiffBuilder(bool bigEndian) : big_(bigEndian) {}

    // Lays out the images one after another; `loopTo` >= 0 points the last directory back at that one.
    std::vector<uint8_t> build(const std::vector<TiffImageSpec>& images, int loopTo = -1) {
        out_.clear();
        out_.push_back(big_ ? 'M' : 'I');
        out_.push_back(big_ ? 'M' : 'I');
        put16(42);
        size_t firstLink = out_.size();
        put32(0);
        std::vector<size_t> dirOffsets;
        size_t link = firstLink;
        for (const TiffImageSpec& img : images) {
            uint32_t dataAt = static_cast<uint32_t>(out_.size());
            out_.insert(out_.end(), img.data.begin(), img.data.end());
            struct Entry {
                uint16_t tag, type;
                std::vector<uint32_t> values;
            };
            std::map<uint16_t, Entry> entries;
            for (auto& [tag, v] : img.shorts) entries[tag] = {tag, 3, v};
            // LONG values are entered second, so a tag given in both maps ends up as LONG.
            for (auto& [tag, v] : img.longs) entries[tag] = {tag, 4, v};
            if (img.stripTags) {
                // Offsets or counts given by the caller are kept, which lets a test point a strip
                // beyond the file.
                if (!entries.count(273)) entries[273] = {273, 4, {dataAt}};
                if (!entries.count(279)) entries[279] = {279, 4, {static_cast<uint32_t>(img.data.size())}};
            }
            // Arrays that do not fit the value field go before the directory.
            std::map<uint16_t, uint32_t> arrayAt;
            for (auto& [tag, e] : entries) {
                size_t size = e.type == 3 ? 2 : 4;
                // Three SHORTs take 6 bytes and go outside the entry; two take 4 and stay in it.
                if (e.values.size() * size > 4) {
                    arrayAt[tag] = static_cast<uint32_t>(out_.size());
                    for (uint32_t v : e.values) size == 2 ? put16(v) : put32(v);
                }
            }
            if (out_.size() % 2) out_.push_back(0);
            uint32_t dirAt = static_cast<uint32_t>(out_.size());
            dirOffsets.push_back(dirAt);
            patch32(link, dirAt);
            put16(static_cast<uint32_t>(entries.size()));
            // The map yields the tags in ascending order, as TIFF requires within a directory.
            for (auto& [tag, e] : entries) {
                put16(tag);
                put16(e.type);
                put32(static_cast<uint32_t>(e.values.size()));
                if (arrayAt.count(tag)) {
                    put32(arrayAt[tag]);
                } else if (e.type == 3) {
                    put16(e.values.empty() ? 0 : e.values[0]);
                    put16(e.values.size() > 1 ? e.values[1] : 0);
                } else {
                    put32(e.values.empty() ? 0 : e.values[0]);
                }
            }
            // These four zero bytes end the chain unless the next image or `loopTo` patches them.
            link = out_.size();
            put32(0);
        }
        // `loopTo` counts from 0 and must be less than the number of images.
        if (loopTo >= 0) patch32(link, static_cast<uint32_t>(dirOffsets[loopTo]));
        return out_;
    }

  private:
    void put16(uint32_t v) {
        uint8_t a = static_cast<uint8_t>(v), b = static_cast<uint8_t>(v >> 8);
        out_.push_back(big_ ? b : a);
        out_.push_back(big_ ? a : b);
    }
    void put32(uint32_t v) {
        size_t at = out_.size();
        out_.resize(at + 4);
        patch32(at, v);
    }
    void patch32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out_[at + i] = static_cast<uint8_t>(big_ ? v >> (24 - 8 * i) : v >> (8 * i));
    }

    bool big_;
    std::vector<uint8_t> out_;
};
