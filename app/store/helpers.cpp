// Shared helpers of the album store.
#include "app/store/helpers.h"

#include "app/i18n/language.h"
#include "app/transitions/effects.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace pub {
namespace {

// Small stateless helpers: texts for durations and effects, rectangles that fit a picture into a
// box, row arithmetic for lists, free file numbers and the deletion of one album folder.
// EffectListText and EffectName call each other, and an effect out of range ends up as effect 0.
// Only NextFreeNumber and DeleteFolder touch the disk.
std::string twoDigits(int64_t v) {
    std::string text = std::to_string(v);
    if (v <= 9) text.insert(0, 1, '0');
    return text;
}

}  // namespace

// Hours are not wrapped into days: 3725 seconds read 01, 02 and 05, and 360000 seconds show 100
// hours.
std::string SecondsToText(int64_t s) {
    return twoDigits(s / 3600) + i18n::Tr("store", " 时 ") + twoDigits((s / 60) % 60) +
           i18n::Tr("store", " 分 ") + twoDigits(s % 60) + i18n::Tr("store", " 秒");
}

std::string EffectListText(int effect) {
    if (effect < 0 || effect > EffectCount) effect = 0;
    char num[8];
    std::snprintf(num, sizeof num, "%03d ", effect);
    return num + EffectName(effect);
}

std::string EffectName(int effect) {
    // This fallback carries the "000 " prefix as well. The recursion ends there, because
    // EffectListText then asks for effect 0, which is in range.
    if (effect < 0 || effect > EffectCount) return EffectListText(0);
    return i18n::Tr("Effects", effect == 0 ? RandomEffectZhName : Effects[effect - 1].ZhName);
}

int64_t roundHalfEven(double v) {
    return static_cast<int64_t>(std::nearbyint(v));  // default rounding mode is to nearest, ties even
}

// Scales up as well as down, keeping the proportions and cutting fractions. A 1000x500 picture in
// a 320x288 box is limited by the width: 320x160 with top 64. When it returns false, r is left
// unchanged.
bool FitImage(int pw, int ph, int bw, int bh, FitRect& r) {
    if (pw < 1 || ph < 1) return false;
    if (static_cast<double>(bw) / bh >= static_cast<double>(pw) / ph) {
        r.height = bh;
        r.width = static_cast<int>(static_cast<int64_t>(pw) * bh / ph);
    } else {
        r.width = bw;
        r.height = static_cast<int>(static_cast<int64_t>(ph) * bw / pw);
    }
    r.left = static_cast<int>(roundHalfEven((bw - r.width) / 2.0));
    r.top = static_cast<int>(roundHalfEven((bh - r.height) / 2.0));
    return true;
}

// Differs from FitImage in rounding the size and cutting the margin: 1000x669 in 300x300 gives a
// height of 201 and top 49, where FitImage gives 200 and 50.
bool ShowFitted(int pw, int ph, int iw, int ih, FitRect& r) {
    if (pw < 1 || ph < 1 || iw < 1 || ih < 1) return false;
    if (static_cast<double>(iw) / ih >= static_cast<double>(pw) / ph) {
        r.height = ih;
        r.width = static_cast<int>(roundHalfEven(static_cast<double>(pw) * ih / ph));
    } else {
        r.width = iw;
        r.height = static_cast<int>(roundHalfEven(static_cast<double>(ph) * iw / pw));
    }
    r.left = (iw - r.width) / 2;
    r.top = (ih - r.height) / 2;
    return true;
}

// The result is the amount to add to t: s 12, t 0 and v 10 give 3, and an s above t gives a
// negative step back to it.
int ScrollIntoView(int s, int t, int v) {
    int d = s - t;
    if (d > v) return d - v + 1;
    if (d < 0) return d;
    return 0;
}

int NeighbourRow(int n, int i, bool previous) {
    if (n < 2) return -1;
    if (previous) return i >= 1 ? i - 1 : -1;
    if (i > n - 2) return -1;
    // A negative i counts as row 0, so the next row is 1.
    if (i < 0) i = 0;
    return i + 1;
}

std::string NextFreeNumber(const std::string& folder, const std::string& prefix, const std::string& ext,
                           const std::set<int64_t>& used) {
    std::string dir = folder;
    if (dir.empty() || dir.back() != '/') dir += '/';
    for (int64_t n = 0;; ++n) {
        if (used.count(n)) continue;
        std::string name = dir + prefix + std::to_string(n) + "." + ext;
        // Only ENOENT proves a number free; after another lstat failure the search moves on.
        struct stat st;
        // lstat: a dangling link still occupies the name
        if (lstat(name.c_str(), &st) != 0 && errno == ENOENT) return std::to_string(n);
    }
}

bool DeleteFolder(const std::string& dataFolder, const std::string& path, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    std::error_code ec;
    fs::path root = fs::weakly_canonical(fs::path(dataFolder), ec);
    if (ec) return fail("data folder unavailable: " + ec.message());
    fs::path target = fs::path(path).lexically_normal();
    // A trailing slash leaves an empty file name, so it is dropped to make the folder itself the
    // last component.
    if (!target.has_filename()) target = target.parent_path();
    // Only a direct child of the data folder may go; its own parent is resolved, the child itself is not.
    fs::path parent = fs::weakly_canonical(target.parent_path(), ec);
    if (ec || parent != root || target.filename() == "." || target.filename() == ".." ||
        target.filename().empty())
        return fail("refusing to delete outside the data folder: " + path);
    // Rebuilt from the resolved root, so the path deleted is the one just checked.
    fs::path inside = root / target.filename();
    auto st = fs::symlink_status(inside, ec);
    if (ec && st.type() != fs::file_type::not_found) return fail(ec.message());
    // A folder that is already gone counts as deleted, so a repeated call succeeds.
    if (st.type() == fs::file_type::not_found) return true;
    // remove_all removes links themselves and never descends through them.
    fs::remove_all(inside, ec);
    if (ec) return fail(inside.string() + ": " + ec.message());
    return true;
}

}  // namespace pub
