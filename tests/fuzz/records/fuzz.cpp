// The three album record files on any bytes, read the way opening an album reads them.
// Input: a 2-byte little-endian length and the catalogue, a 2-byte length and the picture records, then
// the song records.
#include "app/store/pub.h"
#include "tests/fuzz/fuzz_support.h"

#include <sys/stat.h>

namespace {

// The next length-prefixed piece of the input; the rest when the prefix is missing.
std::string piece(const uint8_t*& data, size_t& size) {
    size_t n = size;
    if (size >= 2) {
        n = std::min<size_t>(data[0] | data[1] << 8, size - 2);
        data += 2;
        size -= 2;
    }
    std::string out(reinterpret_cast<const char*>(data), n);
    data += n;
    size -= n;
    return out;
}

void write(const std::string& path, const std::string& bytes) {
    fuzz::WriteFile(path, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string catalogue = piece(data, size), pics = piece(data, size), songs(data, data + size);
    const std::string dir = fuzz::ScratchDir();
    std::filesystem::remove_all(dir + "/store");
    mkdir((dir + "/store").c_str(), 0700);
    write("store/Album", catalogue);
    pub::AlbumStore store;
    try {
        store.Open(dir + "/store");
        store.LoadInfo("A");
        store.AlbumRows();
        const std::string name = store.AlbumCount() ? pub::trimText(store.Albums[0].AlbumName()) : "";
        // A name the file system cannot take (longer than 255 bytes once in UTF-8) has no folder.
        if (!name.empty() && pub::CheckAlbumName(name).empty() &&
            mkdir((dir + "/store/" + name).c_str(), 0700) == 0) {
            write("store/" + name + "/PicInfo", pics);
            write("store/" + name + "/MusicInfo", songs);
        }
        for (int i = 0; i < store.AlbumCount(); ++i) {
            try {
                store.SelectAlbum(i);
            } catch (const pub::StoreError&) {
                continue;  // an unusable name is refused with a message
            }
            store.PicRows();
            store.MusicRows();
            for (int k = 0; k < store.PicCount(); ++k) store.PicPath(k);
            for (int k = 0; k < store.MusicCount(); ++k) store.MusicPath(k);
        }
    } catch (const pub::StoreError&) {
    }
    return 0;
}
