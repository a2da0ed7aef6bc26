// Shared helpers of the album store.
#include "app/store/helpers.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace pub {
namespace {

const char* const kEffectNames[EffectCount + 1] = {
    "随机效果",
    "淡入淡出",
    "从右向左滑入",
    "从左向右滑入",
    "由左侧渐铺至右",
    "由右侧渐铺至左",
    "由右至左推进",
    "由左至右推进",
    "从两侧向中间推进",
    "从中间向两边显示",
    "从两侧向中间显示",
    "从左向右滚动展开",
    "从右向左滚动展开",
    "从左向右流入",
    "从右向左流入",
    "从下向上滑入",
    "从上向下滑入",
    "由上面渐铺至下",
    "由下面渐铺至上",
    "从下向上压缩",
    "从上向下压缩",
    "从上下向中间压缩",
    "从中间向上下展开",
    "从上下向中间合拢",
    "由上至向滚动展开",
    "由下至上滚动展开",
    "从下向上流入",
    "从上向下流入",
    "由左上渐铺至右下",
    "由左下渐铺至右上",
    "由右下渐铺至左上",
    "由右上渐铺至左下",
    "由右下至左上推进",
    "由右上至左下推进",
    "由左上至右下推进",
    "由左下至右上推进",
    "从四周向中间推进",
    "从中间向四周显示",
    "从四周向中间显示",
    "从四角向中间显示",
    "从四角转动向中间显示",
    "由左至右曲面显示",
    "由右至左曲面显示",
    "栏栅从右向左显示",
    "栏栅从左向右显示",
    "栏栅从左至右交叉显示",
    "栏栅从右至左交叉显示",
    "类长条从右至左随机效果",
    "类长条从左至右随机效果",
    "类长条从中间至两侧随机效果",
    "类长条从两侧至中间随机效果",
    "由上至下曲面显示",
    "由下至上曲面显示",
    "栏栅从向上显示",
    "栏栅从上至下交叉显示",
    "类长条从下至上随机效果",
    "类长条从上至下随机效果",
    "类长条从中间向上下随机效果",
    "类长条从上下向中间随机效果",
    "由左上向右下曲面显示",
    "由右上向左下曲面显示",
    "由左下向右上曲面显示",
    "由右下向左上曲面显示",
    "椭圆向外渐铺显示",
    "椭贺向内渐铺显示",
    "从右下角重复交叉显示",
    "从右上角重复交叉显示",
    "从左下角重复交叉返回显示",
    "从右下角重复交叉返回显示",
    "从右边上下同时交叉显示",
    "从左边上下同时交叉显示",
    "从底部左右同时交叉显示",
    "从上部左右同时交叉显示",
    "从左下和右上角同时交叉显示",
    "类长条从右下方向左上角随机效果",
    "类长条从右上方向左下角随机效果",
    "类长条从左下方向右上角随机效果",
    "类长条从右方和中间向左上和左下角随机效果",
    "类长条从左方和中间向右上和右下角随机效果",
    "类长条从下方和中间向左上和右上角随机效果",
    "类长条从上方和中间向左下和右下角随机效果",
    "类长条从中间向四角随机效果",
    "类长条从四周向中间随机效果",
    "从左上角渐铺显示",
    "从右上角渐铺显示",
    "从左下角渐铺显示",
    "从右下角渐铺显示",
    "从左上角和右下角逆时针斜线扫描",
    "从左上角和右下角顺时针斜线扫描",
    "中央星形裂开顺时针旋转",
    "三角碎片至左上角",
    "从右向左斑纹效果",
    "从左向右斑纹效果",
    "从下向上斑纹效果",
    "从上向下斑纹效果",
    "向右推进",
    "向左推进",
    "向下推进",
    "向上推进",
    "栏栅不等水平扫描",
    "栏栅不等垂直扫描",
    "矩形碎片",
    "顺时针扫描",
    "逆时针扫描",
    "长方形顺时针旋转",
    "星形顺时针旋转",
};

std::string twoDigits(int64_t v) {
    return (v <= 9 ? "0" : "") + std::to_string(v);
}

}  // namespace

std::string SecondsToText(int64_t s) {
    return twoDigits(s / 3600) + " 时 " + twoDigits((s / 60) % 60) + " 分 " + twoDigits(s % 60) + " 秒";
}

std::string EffectListText(int effect) {
    if (effect < 0 || effect > EffectCount) effect = 0;
    char num[8];
    std::snprintf(num, sizeof num, "%03d ", effect);
    return num + std::string(kEffectNames[effect]);
}

std::string EffectName(int effect) {
    if (effect < 0 || effect > EffectCount) return EffectListText(0);
    return kEffectNames[effect];
}

int64_t roundHalfEven(double v) {
    return static_cast<int64_t>(std::nearbyint(v));  // default rounding mode is to nearest, ties even
}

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
    if (!target.has_filename()) target = target.parent_path();
    // Only a direct child of the data folder may go; its own parent is resolved, the child itself is not.
    fs::path parent = fs::weakly_canonical(target.parent_path(), ec);
    if (ec || parent != root || target.filename() == "." || target.filename() == ".." ||
        target.filename().empty())
        return fail("refusing to delete outside the data folder: " + path);
    fs::path inside = root / target.filename();
    auto st = fs::symlink_status(inside, ec);
    if (ec && st.type() != fs::file_type::not_found) return fail(ec.message());
    if (st.type() == fs::file_type::not_found) return true;
    // remove_all removes links themselves and never descends through them.
    fs::remove_all(inside, ec);
    if (ec) return fail(inside.string() + ": " + ec.message());
    return true;
}

}  // namespace pub
