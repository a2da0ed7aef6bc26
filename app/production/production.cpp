// The production run: feeds an album's frames and songs to the conversion library.
#include "app/production/production.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <filesystem>
#include <future>
#include <memory>
#include <system_error>

#include <QtGlobal>

#include "app/i18n/language.h"
#include "app/production/estimate.h"
#include "app/production/preflight.h"
#include "app/production/title_overlay.h"
#include "app/transitions/effects.h"
#include "librok/frame/rok.h"
#include "platform/dib.h"
#include "platform/random.h"

namespace albrava {

namespace {

// The state of one run; the callbacks find it through the output handle's user data.
class Run {
  public:
    Run(const ProductionAlbum& album, const ProductionSettings& settings, ProductionObserver& observer)
        : album_(album),
          settings_(settings),
          observer_(observer),
          preset_(PresetFor(settings.format, settings.hd)),
          mp4_(settings.format == DiscFormat::MP4),
          compose_(settings.background) {
        compose_.squarePixels = preset_.squarePixels;
    }

    ProductionResult execute();

  private:
    static Run* of(QrokOutput* out) { return reinterpret_cast<Run*>(RokGetUserData(out)); }
    static void videoSource(QrokOutput* out, int32_t srcNum) { of(out)->onVideoSource(out); }
    static void videoFunc(QrokOutput* out, Qimg* img, int32_t frameNum) { of(out)->onVideoFunc(img); }
    static void audioSource(QrokOutput* out, int32_t srcNum) { of(out)->onAudioSource(out, srcNum); }
    static void audioFunc(QrokOutput* out, RokSound*, int32_t) { of(out)->sourceSounded_ = true; }
    static void progress(QrokOutput* out, int32_t status, int32_t frames, int32_t samples) {
        of(out)->onProgress(out, status, frames);
    }
    static void error(QrokOutput* out, const char* fileName, int32_t* action) {
        Run* run = of(out);
        const int song = run->songOf(fileName ? fileName : "");
        if (run->failure_.empty()) {
            if (song >= 0) {
                run->failure_ = run->songFailure(static_cast<size_t>(song), RokGetErrorStr());
            } else {
                run->failure_ = std::string("cannot read or write ") + (fileName ? fileName : "");
                run->libraryFailed_ = true;
            }
        }
        if (action) *action = 2;       // stop and keep what was written
        if (song >= 0) RokAbort(out);  // the video would go on without its sound
    }

    void onVideoSource(QrokOutput* out);
    void onVideoFunc(Qimg* img);
    void onAudioSource(QrokOutput* out, int32_t index);
    void onProgress(QrokOutput* out, int32_t status, int64_t frames);
    void startPicture(size_t index);
    void loadAhead(size_t index);
    bool measureSongs(std::string& failure);
    int songOf(const std::string& file) const;
    std::string songFailure(size_t index, const std::string& why) const;
    bool claimPartial(const std::string& partial, ProductionResult& result);
    void keepPartial(const std::string& partial, ProductionResult& result);

    const ProductionAlbum& album_;
    const ProductionSettings& settings_;
    ProductionObserver& observer_;
    const FormatPreset preset_;
    const bool mp4_;
    ComposeSettings compose_;
    Timeline timeline_;
    int lastProgress_ = 0;  // of the transition's last drawn step
    DibSection* nextPic_ = nullptr;
    DibSection* outFrame_ = nullptr;
    ComposeWork work_;
    std::future<LoadedPicture> ahead_;  // the picture decoded ahead, picture aheadIndex_
    size_t aheadIndex_ = 0;
    Bitmap24 nextView_{}, outView_{};
    int64_t frameNo_ = -1;
    int64_t picPos_ = -1;
    int curEffect_ = 1;
    std::string curTitle_;
    TitleOverlay title_;
    int64_t delivered_ = 0;
    int64_t totalSamples_ = 0;
    bool aborted_ = false;
    bool libraryFailed_ = false;  // the library's own message says more than the file name
    std::string failure_;
    RemainingEstimate estimate_;
    std::chrono::steady_clock::time_point started_;
    RokFileList* musicList_ = nullptr;
    std::vector<SongEntry> songs_;  // the album's songs with their measured lengths
    bool sourceSounded_ = false;    // the current sound source has given samples
    bool anySound_ = false;
};

// The library's H.264 codec that stores every frame, for players that need a constant rate.
constexpr int32_t kCodecH264ConstantRate = 7;

std::string cannotCreate(const std::string& path) {
    return i18n::Tr("production", QT_TRANSLATE_NOOP("production", "无法创建视频文件。%1：%2"),
                    {path, std::strerror(errno)});
}

// Creates the file the run writes to before any work, so that a folder that cannot take it is named
// at once with the reason.
bool Run::claimPartial(const std::string& partial, ProductionResult& result) {
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        result.message = cannotCreate(settings_.outputPath);
        return false;
    }
    ::close(fd);
    return true;
}

// What a failed or stopped run wrote stays under the partial name; an empty file goes.
void Run::keepPartial(const std::string& partial, ProductionResult& result) {
    struct stat st {};
    if (::lstat(partial.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    if (st.st_size == 0) {
        ::unlink(partial.c_str());
        return;
    }
    result.partialPath = partial;
    result.partialBytes = static_cast<uint64_t>(st.st_size);
}

// The effects draw on a DIB section through a view that starts at its top row.
Bitmap24 viewOf(DibSection* dib) {
    return {DibWidth(dib), DibHeight(dib), DibRow(dib, 1) - DibRow(dib, 0), DibRow(dib, 0)};
}

void copyPicture(const Bitmap24& dst, const Bitmap24& src) {
    for (int y = 0; y < dst.height; ++y)
        std::memcpy(Row(dst, y), Row(src, y), static_cast<size_t>(dst.width) * 3);
}

void Run::startPicture(size_t index) {
    const PictureEntry& pic = album_.pictures[index];
    curTitle_ = pic.title;
    if (pic.effect >= 1 && pic.effect <= EffectCount) {
        curEffect_ = pic.effect;
    } else {
        Randomize();
        curEffect_ = 1 + Random(EffectCount);
    }
    LoadedPicture loaded = ahead_.valid() && aheadIndex_ == index
                               ? ahead_.get()
                               : LoadForFrame(pic.file, compose_, nextView_.width, nextView_.height);
    if (index + 1 < album_.pictures.size()) loadAhead(index + 1);
    ComposePicture(std::move(loaded), compose_, nextView_, work_);
    lastProgress_ = 0;
}

// Decodes picture INDEX on a thread of its own while this one draws and the encoder codes the transitions
// before it, which leave a core waiting. A high-definition frame keeps to its memory bound instead, and
// its encoder has no core to spare.
void Run::loadAhead(size_t index) {
    if (mp4_) return;
    try {
        ahead_ = std::async(std::launch::async, LoadForFrame, album_.pictures[index].file,
                            std::cref(compose_), preset_.frameW, preset_.frameH);
        aheadIndex_ = index;
    } catch (const std::system_error&) {
        // No thread: the picture is decoded when its turn comes.
    }
}

void Run::onVideoSource(QrokOutput* out) {
    if (!failure_.empty()) return;  // unanswered: the library ends the video
    try {
        int64_t r = 0;
        if (picPos_ >= 0)
            r = frameNo_ % (timeline_.picFrames[static_cast<size_t>(picPos_)] + timeline_.transitionFrames);
        if (r == 0) {
            if (picPos_ + 1 >= static_cast<int64_t>(album_.pictures.size())) {
                RokSourceSetDIB(out, outFrame_);
                RokSourceFinished(out);
                return;
            }
            frameNo_ = 0;
            ++picPos_;
            try {
                startPicture(static_cast<size_t>(picPos_));
            } catch (const std::exception& e) {
                // The copy's own name means nothing to the user: the row and the file it came from do.
                const size_t i = static_cast<size_t>(picPos_);
                throw std::runtime_error(PictureName(i, album_.pictures[i]) + ": " + e.what());
            }
            // A GOP begins on each picture's first frame, where its chapter or entry point lands.
            RokSourceSetKeyFrame(out);
        } else {
            if (settings_.blur) BlurInPlace(outView_);
            const int64_t steps = timeline_.transitionFrames - 1;
            // Above 25 frames a second a step spans several frames: the effect draws each step once.
            const int progress = r <= steps ? TransitionProgress(static_cast<int>(r), timeline_.fps) : 0;
            if (r <= steps && progress != lastProgress_) {
                Effects[curEffect_ - 1].Proc(outView_, nextView_,
                                             TRect{0, 0, outView_.width, outView_.height}, 5, progress);
                lastProgress_ = progress;
            } else if (r == steps + 1) {
                copyPicture(outView_, nextView_);
            }
            if (r <= steps + 1) observer_.frameShown(outView_);
        }
        observer_.frameDelivered(delivered_, outView_, curTitle_);
        RokSourceSetDIB(out, outFrame_);
        // The schedule counts 25 frames a second; at NTSC rates the library keeps its duration.
        if (settings_.ntsc && !mp4_) RokSourceSetFrameRate(out, kFramesPerSecond);
        ++delivered_;
    } catch (const std::exception& e) {
        failure_ = e.what();
        RokAbort(out);
    } catch (...) {
        failure_ = "unexpected failure while composing a frame";
        RokAbort(out);
    }
}

void Run::onVideoFunc(Qimg* img) {
    if (curTitle_.empty()) return;
    const int y = settings_.ntsc && !mp4_ ? preset_.titleY * 480 / 576 : preset_.titleY;
    if (settings_.titleEveryFrame)
        DrawTitle(img, preset_.titleHeight, 10, y, curTitle_);
    else
        title_.Draw(img, preset_.titleHeight, 10, y, curTitle_);
}

void Run::onAudioSource(QrokOutput* out, int32_t index) {
    // The library passes over a song it cannot read without a word: a song that gave no sound
    // before the next one is asked for stops the run.
    anySound_ = anySound_ || sourceSounded_;
    if (index > 0 && static_cast<size_t>(index) <= songs_.size() && !sourceSounded_ && failure_.empty()) {
        failure_ = songFailure(static_cast<size_t>(index - 1), "it gave no sound");
        RokAbort(out);
    }
    sourceSounded_ = false;
    if (songs_.empty() && index == 0) {
        // A silent track of the normal layout, at least as long as the pictures; the library ends it
        // with the video.
        const double seconds = static_cast<double>(timeline_.totalFrames + timeline_.fps) / timeline_.fps;
        RokSourceSetSamples(out, nullptr, static_cast<int32_t>(std::ceil(seconds * 44100)), 44100, 2, 16);
    } else if (index >= 0 && static_cast<size_t>(index) < songs_.size()) {
        RokSourceSetFile(out, songs_[static_cast<size_t>(index)].file.c_str());
    } else {
        RokSourceFinished(out);
    }
}

int Run::songOf(const std::string& file) const {
    for (size_t i = 0; i < songs_.size(); ++i)
        if (songs_[i].file == file) return static_cast<int>(i);
    return -1;
}

std::string Run::songFailure(size_t index, const std::string& why) const {
    const SongEntry& s = songs_[index];
    const std::string name = s.name.empty() ? std::filesystem::path(s.file).filename().string() : s.name;
    return "cannot play song " + std::to_string(index + 1) + " \"" + name + "\" (" + s.file + "): " + why;
}

// Every song is measured as the library will read it, before anything is written: a song that
// cannot be opened or decoded stops the production here, and the schedule gets real lengths.
bool Run::measureSongs(std::string& failure) {
    for (size_t i = 0; i < songs_.size(); ++i) {
        SongEntry& s = songs_[i];
        const int fd = ::open(s.file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            failure = songFailure(i, std::strerror(errno));
            return false;
        }
        ::close(fd);
        RokFileInfo info{};
        RokGetFileInfo(s.file.c_str(), 0, &info, nullptr, 0);
        std::string why;
        if (RokGetError() != 0)
            why = RokGetErrorStr();
        else if (!info.hasSound || !info.soundDecodable || info.sampleCount <= 0 || !(info.sampleRate > 0))
            why = "no sound the production can decode";
        if (!why.empty()) {
            failure = songFailure(i, why);
            return false;
        }
        s.length = info.sampleCount / info.sampleRate;
    }
    return true;
}

void Run::onProgress(QrokOutput* out, int32_t status, int64_t frames) {
    ++frameNo_;
    std::string first = ProgressFirstLine(status, frames, timeline_.totalFrames);
    std::string second;
    char buf[64] = {0};
    if (status == 0) {
        RokMakeTimeStr(RokGetElapsedTime(out), buf);
        second = i18n::Tr("production", "共用时间: ") + buf;
    } else if (status == 3) {
        // The library's estimate takes the speed of the last few frames, which a run of cheap held
        // frames makes far too fast; the run's own rate since its first seconds is what the rest takes.
        const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - started_;
        const double shown = estimate_.update(frames, timeline_.totalFrames, seconds.count());
        if (shown >= 0)
            RokMakeTimeStr(shown, buf);
        else
            std::strcpy(buf, "--:--");
        second = i18n::Tr("production", "剩余时间: ") + buf;
    }
    observer_.progress(first, second, status, frames, timeline_.totalFrames);
    if (!aborted_ && observer_.abortRequested()) {
        aborted_ = true;
        RokAbort(out);
    }
}

ProductionResult Run::execute() {
    ProductionResult result;
    if (album_.pictures.empty()) {
        result.message = "the album has no pictures";
        return result;
    }
    result.message = CheckBeforeProduction(album_, settings_);
    if (!result.message.empty()) return result;
    loadAhead(0);  // while the songs are measured
    songs_ = album_.songs;
    if (!measureSongs(result.message)) return result;
    timeline_ = ComputeTimeline(album_.pictures, songs_, settings_.synchronise, mp4_ ? settings_.hd.fps : 0);
    result.totalFrames = timeline_.totalFrames;
    result.timeline = timeline_;
    const std::string partial = PartialPath(settings_.outputPath);
    if (!claimPartial(partial, result)) return result;
    nextPic_ = DibCreate(preset_.frameW, preset_.frameH, 24);
    outFrame_ = DibCreate(preset_.frameW, preset_.frameH, 24);
    if (!nextPic_ || !outFrame_) {
        DibDelete(nextPic_);
        DibDelete(outFrame_);
        result.message = "out of memory";
        ::unlink(partial.c_str());
        return result;
    }
    nextView_ = viewOf(nextPic_);
    outView_ = viewOf(outFrame_);

    QrokOutput* out = RokCreate();
    RokSetUserData(out, reinterpret_cast<intptr_t>(this));
    RokAssignVideoSource(out, &Run::videoSource);
    RokAssignVideoFunc(out, &Run::videoFunc);
    RokAssignAudioSource(out, &Run::audioSource);
    RokAssignAudioFunc(out, &Run::audioFunc);
    RokAssignProgress(out, &Run::progress);
    RokAssignError(out, &Run::error);
    musicList_ = RokListCreate();
    for (const SongEntry& s : songs_)
        RokListAdd(musicList_, s.file.c_str(), ROK_LIST_SOUND | ROK_LIST_LITERAL_PATH, nullptr, 0);
    totalSamples_ = RokListGetSampleCount(musicList_);
    RokVideoSetFileName(out, partial.c_str());
    RokAudioSetFileName(out, partial.c_str());
    if (settings_.format == DiscFormat::SVCD || settings_.format == DiscFormat::DVD) RokEnableMPEG2();
    RokSetFormatPreset(out, preset_.libPreset, settings_.ntsc && !mp4_ ? -1 : 0);
    if (mp4_) {
        // 4:3 and the frame rates beyond 25 are the preset's picture in another size and rate.
        RokVideoSetFormat(out, preset_.frameW, preset_.frameH, 24);
        RokVideoSetFrameRate(out, timeline_.fps);
        if (settings_.cfr) RokVideoSetCodec(out, kCodecH264ConstantRate);
    }
    RokVideoSetKeepDuration(out, -1);

    started_ = std::chrono::steady_clock::now();
    const int32_t rc = RokConvert(out);
    const std::string libError = rc != 0 ? RokGetErrorStr() : "";
    result.elapsedSeconds = RokGetElapsedTime(out);
    RokListFree(musicList_);
    RokFree(out);
    DibDelete(nextPic_);
    DibDelete(outFrame_);
    result.framesDelivered = delivered_;

    if (!failure_.empty()) {
        result.outcome = ProductionOutcome::Failed;
        result.message = libraryFailed_ && !libError.empty() ? libError : failure_;
    } else if (aborted_ || rc == 1) {
        result.outcome = ProductionOutcome::Aborted;
        result.message = "aborted";
    } else if (rc != 0) {
        result.outcome = ProductionOutcome::Failed;
        result.message = libError;
    } else if (!anySound_ && !sourceSounded_) {
        result.outcome = ProductionOutcome::Failed;
        result.message = "the file has no sound track";
    } else if (!std::filesystem::exists(partial)) {
        result.outcome = ProductionOutcome::Failed;
        result.message = i18n::Tr("production", "创建相册视频文件出错，请重新制作！");
    } else if (::rename(partial.c_str(), settings_.outputPath.c_str()) != 0) {
        result.outcome = ProductionOutcome::Failed;
        result.message = cannotCreate(settings_.outputPath);
    } else {
        result.outcome = ProductionOutcome::Finished;
    }
    if (result.outcome != ProductionOutcome::Finished) keepPartial(partial, result);
    return result;
}

}  // namespace

std::string ProgressFirstLine(int status, int64_t framesDone, int64_t totalFrames) {
    switch (status) {
        case 0:
            return "";
        case 1:
            return i18n::Tr("production", "准备生成...");
        case 2:
            return i18n::Tr("production", "视频文件结构处理...");
        case 3:
            return i18n::Tr("production", "完成进度：") +
                   std::to_string(ProgressPercent(framesDone, totalFrames)) + "%";
        default:
            return i18n::Tr("production", "其它视频处理！");
    }
}

std::string PartialPath(const std::string& output) {
    const std::filesystem::path p(output);
    std::filesystem::path name = p.stem();
    name += ".partial";
    name += p.extension();
    return (p.parent_path() / name).string();
}

std::string PartialKeptText(const ProductionResult& result) {
    if (result.partialPath.empty()) return "";
    return "the partial file is kept: " + result.partialPath + " (" + std::to_string(result.partialBytes) +
           " bytes)";
}

ProductionResult RunProduction(const ProductionAlbum& album, const ProductionSettings& settings,
                               ProductionObserver& observer) {
    try {
        Run run(album, settings, observer);
        return run.execute();
    } catch (const std::exception& e) {
        ProductionResult r;
        r.message = e.what();
        return r;
    }
}

}  // namespace albrava
