// The reading and writing format tables, the writer depth table and their lookups.
#include "librok/formats/registry.h"

#include <algorithm>
#include <cctype>

namespace rok {
namespace {

constexpr FFEntry kReadTable[] = {
    {kFmtHAV, 26, ".hav", "HAV", "High Quality Audio Video", "HAV, High Quality Audio Video"},
    {kFmtGIF, 11, ".gif.giff", "GIF", "Graphics Interchange Format", "GIF, Graphics Interchange Format"},
    {kFmtBMP, 9, ".bmp.dib.rle", "BMP", "Windows Device Independent Bitmap",
     "BMP/DIB, Windows Device Independent Bitmap"},
    {kFmtFLIC, 10, ".flc.fli", "FLIC", "Autodesk", "FLIC/FLIC-Pro, Autodesk"},
    {kFmtRAS, 9, ".ras.sun.im1.rast", "RGB", "Sun Raster Image", "RAS, Sun Raster Image"},
    {kFmtSGI, 9, ".rgb.rgba.bw.sgi", "SGI", "Silicon Graphics Image", "RGB, Silicon Graphics Image"},
    {kFmtPNM, 9, ".pnm.ppm.pgm", "PNM", "Portable Image", "PNM, Portable Image"},
    {kFmtPCX, 9, ".pcx", "PCX", "Zsoft Paintbrush", "PCX, Zsoft Paintbrush"},
    {kFmtPNG, 9, ".png", "PNG", "Portable Network Graphics", "PNG, Portable Network Graphics"},
    {kFmtAVI, 26, ".avi.ivf.divx", "AVI", "Windows Audio Video Interleaved",
     "AVI, Windows Audio Video Interleaved"},
    {kFmtWAV, 20, ".wav", "WAV", "Windows Wave Sound", "WAV, Windows Wave Sound"},
    {kFmtJPEG, 9, ".jpg.jpeg.jif.jfif.J.jpe", "JPEG", "Joint Photographic Experts Group",
     "JPEG, Joint Photographic Experts Group"},
    {kFmtTIFF, 9, ".tif.tiff.tim", "TIFF", "Tagged Image File Format", "TIFF, Tagged Image File Format"},
    {kFmtMPEG, 26, ".mpg.mpeg.m1v.m2v.dat.mpe", "MPEG", "Moving Pictures Experts Group",
     "MPEG, Moving Pictures Experts Group"},
    {kFmtTGA, 9, ".tga.targa", "TGA", "Truevision Targa", "TGA, Truevision Targa"},
    {kFmtBAY, 9, ".bay.tp2", "BAY", "Bayer Image", "BAY, Bayer Image"},
    {kFmtXPM, 9, ".xpm.pm", "XPM", "X PixMap", "XPM, X PixMap"},
    {kFmtMPA, 20, ".mp3.mp2.m2a.mpa", "MPA", "MPEG Audio Layer I/II/III", "MPA, MPEG Audio Layer I/II/III"},
    {kFmtAC3, 20, ".ac3", "AC3", "Dolby Digital Compatible", "AC3, Dolby Digital Compatible"},
    {kFmtOGG, 20, ".ogg", "OGG", "Ogg Vorbis", "OGG, Ogg Vorbis"},
    {kFmtCINE, 10, ".cin", "CINE", "Vision Research Cine", "CINE, Vision Research Cine"},
};

constexpr FFEntry kWriteTable[] = {
    {kFmtAC3, 20, ".ac3", "AC3", "Dolby Digital Compatible", "AC3, Dolby Digital Compatible"},
    {kFmtAVI, 26, ".avi.divx", "AVI", "Windows Audio Video Interleaved",
     "AVI, Windows Audio Video Interleaved"},
    {kFmtBMP, 9, ".bmp.dib", "BMP", "Windows Device Independent Bitmap",
     "BMP/DIB, Windows Device Independent Bitmap"},
    {kFmtFLIC, 10, ".flc", "FLIC", "Autodesk", "FLIC/FLIC-Pro, Autodesk"},
    {kFmtGIF, 9, ".gif", "GIF", "Graphics Interchange Format", "GIF, Graphics Interchange Format"},
    {kFmtHAV, 26, ".hav", "HAV", "High Quality Audio Video", "HAV, High Quality Audio Video"},
    {kFmtJPEG, 9, ".jpg.jpeg", "JPEG", "Joint Photographic Experts Group",
     "JPEG, Joint Photographic Experts Group"},
    {kFmtMPEG, 26, ".mpg.mpeg.m1v.m2v.dat", "MPEG", "Moving Pictures Experts Group",
     "MPEG, Moving Pictures Experts Group"},
    {kFmtMP4, 10, ".mp4", "MP4", "QuickTime MPEG-4 Video", "MP4, QuickTime MPEG-4 Video"},
    {kFmtMPA, 20, ".mp2", "MPA", "MPEG Audio Layer II", "MP2, MPEG Audio Layer II"},
    {kFmtOGG, 20, ".ogg", "OGG", "Ogg Vorbis", "OGG, Ogg Vorbis"},
    {kFmtPCX, 9, ".pcx", "PCX", "Zsoft Paintbrush", "PCX, Zsoft Paintbrush"},
    {kFmtPNG, 9, ".png", "PNG", "Portable Network Graphics", "PNG, Portable Network Graphics"},
    {kFmtPNM, 9, ".ppm.pnm", "PPM", "Portable PixelMap", "PPM, Portable PixelMap"},
    {kFmtRAS, 9, ".ras.sun.im1", "RGB", "Sun Raster Image", "RAS, Sun Raster Image"},
    {kFmtSGI, 9, ".rgb.sgi", "SGI", "Silicon Graphics Image", "RGB, Silicon Graphics Image"},
    {kFmtTGA, 9, ".tga", "TGA", "Truevision Targa", "TGA, Truevision Targa"},
    {kFmtTIFF, 9, ".tif.tiff", "TIFF", "Tagged Image File Format", "TIFF, Tagged Image File Format"},
    {kFmtWAV, 20, ".wav", "WAV", "Windows Wave Sound", "WAV, Windows Wave Sound"},
    {kFmtXPM, 9, ".xpm", "XPM", "X PixMap", "XPM, X PixMap"},
};

// Stored depth for a requested 8, 15, 16, 24, 32 and any other depth, in search order.
struct DepthRow {
    int32_t id;
    int32_t depth[6];
};
constexpr DepthRow kDepthTable[] = {
    {kFmtAVI, {8, 15, 24, 24, 32, 24}},   {kFmtBMP, {8, 15, 24, 24, 32, 24}},
    {kFmtFLIC, {8, 8, 8, 8, 8, 8}},       {kFmtHAV, {8, 16, 16, 24, 24, 24}},
    {kFmtJPEG, {24, 24, 24, 24, 24, 24}}, {kFmtPCX, {8, 24, 24, 24, 24, 24}},
    {kFmtPNG, {8, 24, 24, 24, 32, 24}},   {kFmtTGA, {8, 15, 24, 24, 32, 24}},
    {kFmtMPEG, {24, 24, 24, 24, 24, 24}}, {kFmtWAV, {0, 0, 0, 0, 0, 0}},
    {kFmtSGI, {24, 24, 24, 24, 32, 24}},  {kFmtRAS, {8, 24, 24, 24, 32, 24}},
    {kFmtPNM, {24, 24, 24, 24, 24, 24}},  {kFmtTIFF, {8, 24, 24, 24, 32, 24}},
    {kFmtXPM, {24, 24, 24, 24, 24, 24}},  {kFmtGIF, {8, 8, 8, 8, 8, 8}},
    {kFmtMPA, {0, 0, 0, 0, 0, 0}},        {kFmtOGG, {24, 24, 24, 24, 24, 24}},
    {kFmtAC3, {0, 0, 0, 0, 0, 0}},        {kFmtMP4, {24, 24, 24, 24, 24, 24}},
};

// The lower-cased extension with its leading point, empty when the name has none.
std::string lowerExtension(std::string_view name) {
    const size_t slash = name.find_last_of('/');
    const size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    std::string ext(name.substr(dot));
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

}  // namespace

std::span<const FFEntry> FFEntries(FFTable table) {
    if (table == FFTable::Read) return kReadTable;
    return kWriteTable;
}

int32_t FFGetFormatFromName(std::string_view fileName, FFTable table) {
    const std::string ext = lowerExtension(fileName);
    if (ext.size() < 2) return K_AUTO;
    // Matching "ext." against "list." keeps ".jp" from matching ".jpg".
    const std::string key = ext + ".";
    for (const FFEntry& e : FFEntries(table)) {
        const std::string list = std::string(e.exts) + ".";
        if (list.find(key) != std::string::npos) return e.id;
    }
    return K_AUTO;
}

const FFEntry* FFGetEntry(int32_t id, FFTable table) {
    for (const FFEntry& e : FFEntries(table))
        if (e.id == id) return &e;
    return nullptr;
}

int32_t FFGetFlags(int32_t id, FFTable table) {
    const FFEntry* e = FFGetEntry(id, table);
    return e ? e->flags : K_AUTO;
}

bool FFIsWritable(int32_t id) {
    return FFGetEntry(id, FFTable::Write) != nullptr;
}

int32_t FFWriterDepth(int32_t id, int32_t requestedBpp) {
    int column = 5;
    switch (requestedBpp) {
        case 8:
            column = 0;
            break;
        case 15:
            column = 1;
            break;
        case 16:
            column = 2;
            break;
        case 24:
            column = 3;
            break;
        case 32:
            column = 4;
            break;
        default:
            break;
    }
    for (const DepthRow& row : kDepthTable)
        if (row.id == id) return row.depth[column];
    return K_AUTO;
}

bool FFIsContainer(int32_t id) {
    switch (id) {
        case kFmtFLIC:
        case kFmtAVI:
        case kFmtHAV:
        case kFmtMPEG:
        case kFmtWAV:
        case kFmtMPA:
        case kFmtOGG:
        case kFmtCINE:
        case kFmtAC3:
        case kFmtMP4:
            return true;
        default:
            return false;
    }
}

std::string FFFormatName(int32_t id) {
    if (id == K_AUTO) return "K_AUTO";
    if (const FFEntry* e = FFGetEntry(id, FFTable::Read)) return e->shortName;
    if (const FFEntry* e = FFGetEntry(id, FFTable::Write)) return e->shortName;
    return "unknown format (" + std::to_string(id) + ")";
}

FFWaveFormat FFPcmFormat(int32_t rate, int32_t channels, int32_t bits) {
    FFWaveFormat wf{};
    wf.formatTag = 1;
    wf.channels = uint16_t(channels);
    wf.samplesPerSec = uint32_t(rate);
    wf.blockAlign = uint16_t(channels * ((bits + 7) / 8));
    wf.avgBytesPerSec = uint32_t(rate) * wf.blockAlign;
    wf.bitsPerSample = uint16_t(bits);
    return wf;
}

}  // namespace rok
