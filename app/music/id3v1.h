// Reader of the ID3v1 and ID3v1.1 tags at the end of MP3 files.
#pragma once

#include <cstdint>
#include <string>

class TID3v1 {
  public:
    TID3v1() { Clear(); }

    bool HasTag;
    uint8_t TagVersion;  // 1 = ID3v1, 2 = ID3v1.1
    // Texts are UTF-8: tag bytes that are valid GBK are read as GBK, others as Latin-1.
    std::string Title, Artist, Album, Year, Comment;
    uint8_t Track;
    uint8_t GenreNo;  // 255: no genre

    void Clear();
    // True when the last 128 bytes could be read, whether or not they hold a tag.
    bool LoadFromFile(const std::string& fileName);
    // Fills the fields from a 128-byte block as found at the end of a file.
    void ReadTagBlock(const uint8_t block[128]);
};
