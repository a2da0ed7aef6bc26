// The conversion loop: pulls frames and sound from the host's sources, matches frame rates, writes
// frames and sound chunks that follow the video time, and handles progress, abort and errors per step.
#include "librok/engine/convert.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>

#include "librok/engine/con_math.h"
#include "librok/engine/predict.h"
#include "librok/engine/sources.h"
#include "librok/formats/uni.h"
#include "librok/frame/errors.h"
#include "librok/frame/exports.h"
#include "librok/frame/monitor.h"
#include "librok/imaging/pal_opt.h"
#include "librok/imaging/qimg.h"
#include "librok/imaging/snd_basic.h"

namespace rok {

namespace {

using Clock = std::chrono::steady_clock;

// Runs a whole conversion. RokConvert prepares the output, makes a palette pass for 8-bit video
// and then a writing pass; each pass goes through ConStart, which sets up a ConState, opens the
// writers, runs ConRun, then closes and tidies up. A step of ConRun handles one source frame,
// written as often as the rates require, and then the sound due for the frames written. Control
// flows back through gConStopCode, tested after calls that can set it: 1 stops and drops the
// outputs, 2 stops and keeps them. The first error of a run is held apart until RokConvert chooses
// its result.
double SecondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// ---- output files ----

// What an output file was before the run, so that only files this run made are ever deleted.
struct FileMark {
    bool existed = false;
    struct stat st = {};
};

FileMark MarkFile(const std::string& name) {
    FileMark m;
    // An empty name, used for a stream that is not written, counts as a file that did not exist.
    m.existed = !name.empty() && ::stat(name.c_str(), &m.st) == 0;
    return m;
}

bool MadeByRun(const std::string& name, const FileMark& before) {
    struct stat now = {};
    if (name.empty() || ::stat(name.c_str(), &now) != 0) return false;
    if (!before.existed) return true;
    // A file that was there before counts as written by the run once its identity, size or
    // modification time differs. One the writer never touched matches on all of them and is kept.
    return now.st_ino != before.st.st_ino || now.st_dev != before.st.st_dev ||
           now.st_size != before.st.st_size || now.st_mtim.tv_sec != before.st.st_mtim.tv_sec ||
           now.st_mtim.tv_nsec != before.st.st_mtim.tv_nsec;
}

// ---- sample format conversion that runs across the blocks of one source ----

bool SameWave(const WaveFmt& a, const WaveFmt& b) {
    return a.formatTag == b.formatTag && a.channels == b.channels && a.samplesPerSec == b.samplesPerSec &&
           a.bitsPerSample == b.bitsPerSample;
}

// Keeps one resampler for a whole source, so that block edges leave no clicks and the source's
// tail is flushed into its last block.
class StreamConverter {
  public:
    ~StreamConverter() { reset(); }
    // Drops whatever the resampler still holds, so a source's tail must be flushed first, as
    // convert does for the last block.
    void reset() {
        if (open_) AcmConvertDone(&st_);
        open_ = false;
        st_ = AcmConvState{};
    }
    // Converts `in` to `target` into `out` (returned), or returns `in` when no change is needed.
    RokSound* convert(RokSound* in, const WaveFmt& target, bool last, RokSound* out) {
        // The caller has to use the returned pointer, as `out` is not filled in this case.
        if (SameWave(in->waveFmt, target)) return in;
        const int64_t inBytes = SndBytesInUse(in);
        // An open stream is reused as long as the input format stays the same; a different target
        // takes effect only after reset().
        if (!open_ || !SameWave(from_, in->waveFmt)) {
            reset();
            from_ = in->waveFmt;
            to_ = target;
            // Sized by the first block of the source, but between 4 KiB and 4 MiB.
            inputSize_ = static_cast<int32_t>(std::clamp<int64_t>(inBytes, 4096, 1 << 22));
            AcmConvertInit(&st_, &from_, &to_, nullptr, nullptr, inputSize_);
            open_ = true;
        }
        bytes_.clear();
        const int32_t align = std::max<int32_t>(1, in->waveFmt.blockAlign);
        // Half the input size, rounded down to whole sample blocks so that no sample is split:
        // with 4096 bytes and a block of 6, 2048 becomes 2046. It is at least one block, so the
        // loop below moves on.
        const int32_t piece = std::max<int32_t>(align, inputSize_ / 2 / align * align);
        for (int64_t done = 0; done < inBytes;) {
            const int32_t n = static_cast<int32_t>(std::min<int64_t>(piece, inBytes - done));
            append(AcmConvert(&st_, in->sndData + done, n));
            done += n;
        }
        if (last) {
            // A flush can take several calls to empty the resampler; the limit of 64 makes the
            // loop end even if it keeps returning data.
            for (int i = 0, n; i < 64 && (n = AcmConvertFlush(&st_)) > 0; ++i) append(n);
            reset();
        }
        const int32_t outAlign = std::max<int32_t>(1, target.blockAlign);
        const int64_t samples = static_cast<int64_t>(bytes_.size()) / outAlign;
        // Room for one block is allocated even when the resampler has given nothing back yet;
        // numOfSamples is then 0 and the caller writes nothing.
        SndAlloc(out, std::max<int64_t>(samples * outAlign, outAlign), __LINE__, "ConForm.ConSnd_.convSnd");
        if (samples > 0) std::memcpy(out->sndData, bytes_.data(), static_cast<size_t>(samples * outAlign));
        out->numOfSamples = static_cast<int32_t>(samples);
        out->waveFmt = target;
        return out;
    }

  private:
    void append(int32_t n) {
        // Copied at once, because the next conversion call works on the same state.
        if (n > 0 && st_.outBufP) bytes_.insert(bytes_.end(), st_.outBufP, st_.outBufP + n);
    }
    AcmConvState st_ = {};
    bool open_ = false;
    WaveFmt from_ = {}, to_ = {};
    int32_t inputSize_ = 0;
    std::vector<uint8_t> bytes_;
};

// ---- engine state of one run ----

struct VideoSource {
    std::string name;
    bool memory = false;
    // The frame to read next, counted from 1, and the number of frames still to read.
    int64_t cur = 0, left = 0;
    int32_t step = 1;
    double ratio = 1.0, carry = 0.0;
};

struct AudioSource {
    std::string name;
    bool silence = false, memory = false;
    double rate = 0;
    // Both move with each block: start is the next sample to read and length is what remains.
    int64_t start = 0, length = 0;
    double baseSeconds = 0;  // sound scheduled before this source
    int64_t taken = 0;       // samples of this source scheduled so far
};

// Lives for one pass, so request numbers, counters and the resampler start afresh when the writing
// pass follows the palette pass.
struct ConState {
    QrokOutput* h = nullptr;
    bool videoBridge = false, audioBridge = false;
    SourceRequest vreq, areq;
    UniRec vReader, aReader;
    bool vReaderOpen = false, aReaderOpen = false;
    UniRec vWriterRec, aWriterRec;
    UniRec* vWriter = nullptr;
    // Points to the video writer's record when both streams go to one file; the two Made flags
    // tell which records must be closed, so a shared one is closed once.
    UniRec* aWriter = nullptr;
    bool vWriterMade = false, aWriterMade = false;
    std::string videoName, audioName;
    FileMark videoMark, audioMark;
    bool videoFinished = true, audioFinished = true, needVideo = false, needAudio = false;
    bool writeVideo = false, writeAudio = false, oneSecond = false, flush = false, truncate = true;
    bool firstFrame = true;
    bool keyPending = false;    // the next frame written begins a GOP
    int32_t audioFormatId = 0;  // format of the sound writer
    // Consumed and started count source frames, written counts output frames; they drift apart
    // when frames are repeated or dropped.
    int64_t framesConsumed = 0, framesStarted = 0, framesWritten = 0, samplesWritten = 0;
    int64_t audioPos = 0, totalSamples = 0, framesAtLastChunk = 0;
    int32_t funcCount = 0;
    double videoRate = 0;
    double scheduledSeconds = 0;  // sound written or due so far, in seconds
    Clock::time_point start;
    bool timing = false;
    double audioSeconds = 0;
    Qimg frame{}, cbImg{}, spare{};
    RokSound block{}, spareBlock{}, convBlock{};
    VideoSource vs;
    AudioSource as;
    StreamConverter conv;
};

ConState* gCon = nullptr;

// The error of a run survives exports that the host calls from its callbacks.
int32_t gRunErrorCode = 0;
std::string gRunErrorText;

void RecordRunError(int32_t code, const std::string& text) {
    // The first error wins, so a follow-up failure cannot hide its cause.
    if (code != 0 && gRunErrorCode == 0) {
        gRunErrorCode = code;
        gRunErrorText = text;
    }
}

void RefuseOutputAsInput(const std::string& input) {
    TraceLine("  output file is also an input: " + input);
    // The code is set first because the text recorded on the next line is read back from it.
    SetErrorCode(RokCode::BadOutput);
    RecordRunError(RokCode::BadOutput, GetErrorText());
    gConStopCode = 1;
}

bool IsOutput(const ConState& c, const std::string& input) {
    return (!c.videoName.empty() && SameFile(input, c.videoName)) ||
           (!c.audioName.empty() && SameFile(input, c.audioName));
}

// ---- error actions ----

enum class Outcome { Done, Nothing, StopSource };

// Runs one read or write in a quiet frame and applies the error callback's action to a failure.
// Done: it worked; Nothing: it produced nothing (or the error was ignored); StopSource: stop.
template <class F>
Outcome Attempt(ConState& c, const std::string& file, F&& body) {
    for (int tries = 0;;) {
        // Set as the last act of the body, so it tells a body that ran through from one that was
        // left early.
        bool finished = false;
        Monitored(
            [&] {
                body();
                finished = true;
            },
            true);
        if (finished) return Outcome::Done;
        if (!MonGetError().isSet()) return Outcome::Nothing;  // a silent abort: no result, no error
        int32_t action = 1;
        RokErrorCBF_(c.h, file.c_str(), &action);
        // Recorded before the action is looked at, so an error the host chooses to ignore can
        // still become the result of RokConvert.
        RecordRunError(GetErrorCode(), GetErrorText());
        // Three retries are allowed, so the body runs at most four times before the action turns
        // into 1.
        if (action == 3 && ++tries > 3) action = 1;  // a retry that keeps failing must end
        if (action != 3) MonClearError();
        switch (action) {
            case 1:
            case 2:
                // Action 1 drops the outputs and 2 keeps what was written; a 1 that is already set
                // is not softened to 2.
                if (gConStopCode != 1) gConStopCode = action;
                return Outcome::StopSource;
            case 3:
                continue;
            case 4:
                // Ends this source only: no stop code is set, so the caller asks for the next one.
                return Outcome::StopSource;
            default:
                return Outcome::Nothing;
        }
    }
}

// ---- source files ----

enum class FileSource { Ready, Next, Stop };

// Probes and opens a source file. Next: ask for another source; Stop: the run ends.
FileSource OpenFileSource(ConState& c, const std::string& name, int32_t sequenceMode, bool video,
                          UniRec& reader, bool& readerOpen, UniInfoRec& info) {
    if (IsOutput(c, name)) {
        RefuseOutputAsInput(name);
        return FileSource::Stop;
    }
    // A file that cannot be probed is passed over without calling the error callback.
    if (!UniInfo(name.c_str(), &info, sequenceMode, 0, nullptr)) return FileSource::Next;
    // A sound without a rate cannot be timed.
    if (video ? !info.probe.hasVideo : !(info.probe.hasSound && info.sampleRate > 0)) return FileSource::Next;
    if (Attempt(c, name, [&] { UniOpen(&reader, &info); }) != Outcome::Done)
        return gConStopCode ? FileSource::Stop : FileSource::Next;
    // Set only after a successful open, so the close functions leave a reader that never opened
    // alone.
    readerOpen = true;
    return FileSource::Ready;
}

// ---- video ----

void CloseVideoReader(ConState& c) {
    if (c.vReaderOpen) Monitored([&] { UniClose(&c.vReader); }, true);
    c.vReaderOpen = false;
}

void StopVideoSource(ConState& c) {
    CloseVideoReader(c);
    // Ends the source, not the video: the next step asks the host for another one.
    c.needVideo = true;
}

// Asks for video sources until one has frames; false when none is ready this step.
bool NextVideoSource(ConState& c) {
    // A source that cannot be used leads straight to the next request, whose number has already
    // moved on.
    for (;;) {
        RokVideoSourceCBF_(c.h, &c.vreq);
        // Leaves videoFinished false and needVideo true, so this step goes on with sound alone and
        // a later step asks again.
        if (c.vreq.type == kSrcSkip) return false;
        c.videoFinished = c.vreq.finished != 0 || gConStopCode == 2;
        // With truncation on, the end of the video asks ConSndChunks for a last chunk that reaches
        // the final frame, after which the run stops. With it off, sound goes on alone, a second
        // per step.
        if (c.videoFinished && c.writeVideo && c.truncate) c.flush = true;
        if (gConStopCode || c.videoFinished) return false;

        VideoSource s;
        int64_t frames = 0;
        double foundRate = 0;
        if (c.vreq.type == kSrcFile && c.vreq.source) {
            s.name = static_cast<const char*>(c.vreq.source);
            UniInfoRec info;
            const FileSource f =
                OpenFileSource(c, s.name, c.vreq.sequenceMode, true, c.vReader, c.vReaderOpen, info);
            if (f == FileSource::Stop) return false;
            if (f == FileSource::Next) continue;
            frames = info.probe.frameCount;
            foundRate = info.probe.fps;
        } else if (c.vreq.type == kSrcMemory) {
            s.memory = true;
            frames = 1;
        } else {
            continue;
        }
        // The request's rate comes first, then the one found in the file. If neither is known, the
        // output rate is assumed, which makes the ratio 1.
        double rate = !IsAutoDouble(c.vreq.frameRate) && c.vreq.frameRate > 0 ? c.vreq.frameRate : foundRate;
        if (!(rate > 0)) rate = c.writeVideo ? c.videoRate : 1.0;
        RangeRequest req{c.vreq.start, c.vreq.length, c.vreq.startTime, c.vreq.lengthTime};
        // A picture in memory is a single frame, so the range asked for is ignored.
        if (s.memory) req = RangeRequest{1, 1, K_AUTO_DOUBLE, K_AUTO_DOUBLE};
        const VideoRange r = ResolveVideoRange(req, rate, frames, c.vreq.direction);
        if (!r.valid) {
            // The same reader record is used for the next file, so it must be closed before asking
            // again.
            CloseVideoReader(c);
            continue;
        }
        s.cur = r.start;
        s.left = r.length;
        s.step = r.step;
        // Output at 25 fps from a source at 12.5 gives 2, so each frame is written twice. The
        // palette pass writes nothing and uses 1.
        s.ratio = c.writeVideo ? FrameRateRatio(c.videoRate, rate) : 1.0;
        s.carry = c.vs.carry;  // the fraction not yet written carries over to the next source
        c.vs = s;
        c.keyPending = c.keyPending || c.vreq.keyFrame != 0;
        // Jumps to the planned total, so a source left early counts as done: if 100 frames were
        // planned and 40 read, the next source starts at 100.
        c.framesConsumed = c.framesStarted;
        c.framesStarted += r.length;
        c.needVideo = false;
        return true;
    }
}

// Declared early because VideoFrame brings the sound up to date after each frame it writes.
bool ConSnd_(ConState& c);

// Reads, processes and writes the current frame of the current source.
void VideoFrame(ConState& c, bool& audioWritten) {
    // A picture in memory goes straight to the function's copy; only readers need the frame buffer.
    const bool direct = c.vs.memory && c.videoBridge;
    const Outcome read = Attempt(c, c.vs.name, [&] {
        if (c.vs.memory)
            ImgCopy(SourceImage(), direct ? &c.cbImg : &c.frame);
        else
            UniImgLoad(&c.vReader, &c.frame, static_cast<int32_t>(c.vs.cur), 0);
    });
    if (read == Outcome::StopSource || gConStopCode) {
        StopVideoSource(c);
        return;
    }
    // If a read error was ignored, there is no picture but the position still advances below. For
    // a picture in memory c.frame may be unfilled; the bridge's result then replaces this pointer.
    Qimg* out = read == Outcome::Done ? &c.frame : nullptr;
    if (out && c.videoBridge) {
        // The bridge and the host may resize, convert or draw on their picture, so they get a copy
        // and the reader's own frame stays as it was.
        if (!direct) ImgCopy(&c.frame, &c.cbImg);
        FrameFuncRec rec;
        rec.counter = c.funcCount;
        rec.read = &c.cbImg;
        rec.spare = &c.spare;
        out = RokVideoFuncCBF_(c.h, &rec);
        ++c.funcCount;
        if (gConStopCode) {
            StopVideoSource(c);
            return;
        }
    }
    if (c.writeVideo) {
        // Also called when there is no picture, so a lost frame's share of time is used up and not
        // added to the next frame. A result of 0 drops the frame, as happens to every second one
        // when 50 fps goes to 25.
        const int32_t n = FrameRepeatCount(c.vs.carry, c.vs.ratio, c.firstFrame, c.h->file.keepDuration);
        if (out && ImgHasPixels(out)) {
            for (int32_t i = 0; i < n; ++i) {
                // Clears the flag as it reads it, so of several repeats only the first begins a
                // new group. Until a frame is written the flag waits.
                if (std::exchange(c.keyPending, false)) UniImgKeyNext(c.vWriter);
                const Outcome w = Attempt(c, c.videoName, [&] { UniImgSave(c.vWriter, out); });
                if (w == Outcome::Done) ++c.framesWritten;
                if (w == Outcome::StopSource || gConStopCode) {
                    StopVideoSource(c);
                    return;
                }
                // Tells ConRun that sound was handled in this step. With no frame written it stays
                // false, and ConRun calls ConSnd_ itself.
                audioWritten = true;
                if (!ConSnd_(c)) {
                    StopVideoSource(c);
                    return;
                }
            }
            // Reached only with a usable picture, so if the first frame is lost the next one
            // inherits the promise to be written.
            c.firstFrame = false;
        }
    }
    c.vs.cur += c.vs.step;
    --c.vs.left;
    ++c.framesConsumed;
    if (c.vs.left <= 0) StopVideoSource(c);
}

// ---- sound ----

void CloseAudioReader(ConState& c) {
    if (c.aReaderOpen) Monitored([&] { UniClose(&c.aReader); }, true);
    c.aReaderOpen = false;
}

void EndAudioSource(ConState& c) {
    if (!c.as.silence) CloseAudioReader(c);
    // Needed for a source that ends early; after a normal last block the resampler is already
    // flushed and closed.
    c.conv.reset();
    c.needAudio = true;
}

// Asks for sound sources until one has samples; false when none is ready.
bool NextAudioSource(ConState& c) {
    for (;;) {
        RokAudioSourceCBF_(c.h, &c.areq);
        c.audioFinished = c.areq.finished != 0 || gConStopCode == 2;
        if (gConStopCode || c.audioFinished || c.areq.type == kSrcSkip) return false;

        AudioSource s;
        int64_t count = 0;
        // A request without a source is treated as silence, whatever its type says.
        if (c.areq.type == kSrcSilence || !c.areq.source) {
            s.silence = true;
            s.rate = 8000;
            // Lengths count samples at 8000 per second: 2.5 s gives 20000, and no length at all
            // gives one second.
            count = c.areq.length != K_AUTO ? c.areq.length
                    : !IsAutoDouble(c.areq.lengthTime)
                        ? static_cast<int64_t>(std::trunc(c.areq.lengthTime * 8000 + 0.4999))
                        : 8000;
            count = std::max<int64_t>(count, 0);
        } else if (c.areq.type == kSrcMemory) {
            s.memory = true;
            s.rate = SourceSound()->waveFmt.samplesPerSec;
            count = SourceSound()->numOfSamples;
        } else if (c.areq.type == kSrcFile) {
            s.name = static_cast<const char*>(c.areq.source);
            UniInfoRec info;
            const FileSource f =
                OpenFileSource(c, s.name, c.areq.sequenceMode, false, c.aReader, c.aReaderOpen, info);
            if (f == FileSource::Stop) return false;
            if (f == FileSource::Next) continue;
            s.rate = info.sampleRate;
            count = info.probe.sampleCount;
        } else {
            continue;
        }
        // The rate is a divisor when scheduled time is worked out, so zero must not get through.
        if (!(s.rate > 0)) continue;
        const RangeRequest req{c.areq.start, c.areq.length, c.areq.startTime, c.areq.lengthTime};
        // Silence already has its length in count; the other kinds are cut to what the source
        // holds.
        const AudioRange r = s.silence ? AudioRange{true, 0, count} : ResolveAudioRange(req, s.rate, count);
        if (!r.valid || r.length <= 0) {
            if (!s.silence) CloseAudioReader(c);
            continue;
        }
        s.start = r.start;
        s.length = r.length;
        // Sources may differ in rate, so time is carried from one to the next in seconds and not
        // in samples.
        s.baseSeconds = c.scheduledSeconds;
        c.as = s;
        c.audioPos = c.totalSamples;
        c.totalSamples += r.length;
        c.needAudio = false;
        c.conv.reset();
        return true;
    }
}

// Produces, converts, hands over and writes `count` samples of the current source.
bool WriteAudioBlock(ConState& c, int64_t count, bool lastOfSource) {
    // Fits 32 bits, since ConSndChunks asks for at most 1 << 20 samples at a time.
    const int32_t n = static_cast<int32_t>(count);
    const Outcome read = Attempt(c, c.as.name, [&] {
        if (c.as.silence)
            SndMakeSilence(&c.block, n, 8000, 1, 8);
        else if (c.as.memory)
            SndMove(SourceSound(), &c.block, static_cast<int32_t>(c.as.start), n);
        else
            UniSndLoad(&c.aReader, &c.block, c.as.start, 1, n);
    });
    if (read == Outcome::StopSource || gConStopCode) return false;
    // Returning true lets the caller count the samples as taken, so a block that could not be read
    // does not shift the timing of those after it.
    if (read != Outcome::Done || c.block.numOfSamples <= 0) return true;
    RokSound* blk = &c.block;
    WaveFmt target = c.block.waveFmt;
    // Once a format is set, by the host or by the first block in RokAudioFuncCBF_, it rules all
    // blocks; before that, the writer's format is asked for what suits this block.
    if (!c.h->file.audioFormatNotSet)
        std::memcpy(&target, &c.h->file.audioFormat, sizeof target);
    else
        target = FFWriterSound(c.audioFormatId, c.block.waveFmt);
    if (!SameWave(target, c.block.waveFmt)) {
        Monitored([&] { blk = c.conv.convert(&c.block, target, lastOfSource, &c.convBlock); }, true);
        if (MonGetError().isSet()) {
            MonClearError();
            blk = &c.block;  // the writer converts it block by block
        }
    }
    if (c.audioBridge) {
        SampleFuncRec rec;
        rec.read = blk;
        rec.spare = &c.spareBlock;
        rec.count = blk->numOfSamples;
        blk = RokAudioFuncCBF_(c.h, &rec);
        if (gConStopCode) return false;
    }
    // A null block means that the callback left nothing to write, which is not a failure.
    if (c.writeAudio && blk && blk->numOfSamples > 0) {
        const Outcome w = Attempt(c, c.audioName, [&] { UniSndSave(c.aWriter, blk); });
        if (w == Outcome::Done) c.samplesWritten += blk->numOfSamples;
        if (w == Outcome::StopSource || gConStopCode) return false;
    }
    return true;
}

// Writes the sound that is due for the video written so far; false ends the run.
bool ConSndChunks(ConState& c) {
    // Measured from the last chunk: at 25 fps, 24 frames are 0.96 s and not yet due, 25 frames
    // are.
    const int64_t framesSince = c.framesWritten - c.framesAtLastChunk;
    c.oneSecond = c.writeVideo && c.videoRate > 0 && framesSince / c.videoRate >= 1.0;
    const bool due = !c.writeVideo || c.oneSecond || c.videoFinished || c.flush;
    // Seconds of sound wanted in all; sound follows the frames written, or one second per step.
    const bool followVideo = c.writeVideo && (c.flush || (c.oneSecond && !c.videoFinished));
    // A total since the beginning, not a step, so a chunk that came out short is made up by the
    // next one.
    double wanted = followVideo ? c.framesWritten / c.videoRate : c.scheduledSeconds + 1.0;

    while (!c.audioFinished && !gConStopCode) {
        // Done before the due test, so that a source is ready, or the end of the sound known,
        // before a chunk is needed.
        if (c.needAudio && !NextAudioSource(c)) break;
        if (!due) break;
        AudioSource& s = c.as;
        // With 3 s wanted, a base of 2 s and 44100 Hz, the target is 44100 samples of this source,
        // less those already taken. The tiny addition keeps floor from losing a sample when the
        // product falls just under a whole number.
        const int64_t target = static_cast<int64_t>(std::floor((wanted - s.baseSeconds) * s.rate + 1e-6));
        const int64_t chunk = std::min<int64_t>(s.length, std::max<int64_t>(0, target - s.taken));
        if (chunk <= 0) break;
        // Limits the memory for one block; the loop fetches the rest in further turns.
        const int64_t piece = std::min<int64_t>(chunk, 1 << 20);
        // Tells the converter to flush its tail into this block.
        const bool last = piece == s.length;
        if (!WriteAudioBlock(c, piece, last)) {
            EndAudioSource(c);
            // If only the source was given up, no stop code is set and the run goes on with the
            // next one.
            return gConStopCode == 0;
        }
        s.start += piece;
        s.length -= piece;
        s.taken += piece;
        c.audioPos += piece;
        // Worked out anew from the samples taken, so rounding errors do not add up over many
        // blocks.
        c.scheduledSeconds = s.baseSeconds + s.taken / s.rate;
        if (s.length <= 0) EndAudioSource(c);  // the rest of this chunk comes from the next source
    }
    if (due) c.framesAtLastChunk = c.framesWritten;
    if (c.flush && due && !gConStopCode) gConStopCode = 2;  // the chunk that covers the last frames
    return gConStopCode == 0;
}

bool ConSnd_(ConState& c) {
    if (c.audioFinished) return true;
    TagScope tag("ConForm.ConSnd_");
    const Clock::time_point t0 = Clock::now();
    const bool result = ConSndChunks(c);
    // Kept apart so that ConRun can report the time spent on video as the remainder.
    c.audioSeconds += SecondsSince(t0);
    return result;
}

// ---- run ----

void ConClose(ConState& c) {
    CloseVideoReader(c);
    CloseAudioReader(c);
    c.conv.reset();
    // A writer that fails to close (a failed multiplex) must not pass for success.
    auto closeWriter = [&](UniRec* w) {
        // Must come before the close, which ends the writer.
        if (gConStopCode == 1) MviDiscard(&w->mvi);
        Monitored([&] { UniClose(w); }, true);
        if (MonGetError().isSet()) {
            const std::string text = MonCurrentErrorText();
            SetInternalError(text);
            // Kept only if the run has no earlier error, so a failed close does not replace the
            // original cause.
            RecordRunError(RokCode::Internal, text);
            MonClearError();
        }
    };
    if (c.vWriterMade) closeWriter(&c.vWriterRec);
    if (c.aWriterMade) closeWriter(&c.aWriterRec);
    c.vWriterMade = c.aWriterMade = false;
    SndFree(&c.block);
    SndFree(&c.spareBlock);
    SndFree(&c.convBlock);
    ImgFree(&c.frame);
    ImgFree(&c.cbImg);
    ImgFree(&c.spare);
}

void DeleteOutputs(ConState& c, bool videoEmpty, bool audioEmpty) {
    auto drop = [&](const std::string& name, const FileMark& mark) {
        // An output that existed and was not changed by the run stays, even after an error.
        if (MadeByRun(name, mark)) Monitored([&] { FDelete(name); }, true);
        MonClearError();
    };
    if (!c.videoName.empty() && (videoEmpty || gConStopCode == 1)) drop(c.videoName, c.videoMark);
    // The name test keeps a shared file from being handled twice; the video line above decides for
    // it.
    if (!c.audioName.empty() && c.audioName != c.videoName && (audioEmpty || gConStopCode == 1))
        drop(c.audioName, c.audioMark);
}

void ConRun(ConState& c) {
    while (true) {
        bool audioWritten = false;
        if (!c.videoFinished) {
            // When this finds the end of the video it may set flush with the stop code still 0, so
            // the sound call below gets to write the last chunk.
            if (c.needVideo) NextVideoSource(c);
            if (gConStopCode) break;
            if (!c.needVideo && !c.videoFinished) VideoFrame(c, audioWritten);
            if (gConStopCode) break;
        }
        if (!audioWritten && !ConSnd_(c)) break;
        c.oneSecond = false;
        if ((c.videoFinished && c.audioFinished) || gConStopCode) break;
        if (c.timing) {
            ProgressRec p;
            const double elapsed = SecondsSince(c.start);
            // The record holds 32-bit counters, so longer runs stay at the maximum and do not
            // wrap.
            p.frames = static_cast<int32_t>(std::min<int64_t>(c.framesConsumed, INT32_MAX));
            p.videoSeconds = elapsed - c.audioSeconds;
            p.samplePos = static_cast<int32_t>(std::min<int64_t>(c.audioPos, INT32_MAX));
            p.audioSeconds = c.audioSeconds;
            p.videoWriter = c.vWriter;
            p.audioWriter = c.aWriter;
            RokProgressCBF_(c.h, &p);
            if (gConStopCode) break;
        }
    }
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    struct stat sa = {}, sb = {};
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    std::error_code e1, e2;
    const auto ca = std::filesystem::weakly_canonical(a, e1), cb = std::filesystem::weakly_canonical(b, e2);
    // If one of the files does not exist yet, the resolved paths decide, and a path that cannot be
    // resolved counts as different.
    return !e1 && !e2 && ca == cb;
}

bool RokPrepareOutput_(QrokOutput* h) {
    if (TraceExtra()) TraceLine("  RokPrepareOutput_");
    SetErrorCode(RokCode::Ok);
    QffVideo* video = OutVideoSlot(h);
    if (video) {
        // The rate is brought to one the format accepts before the video is prepared and before
        // ConStart computes ratios from it.
        h->file.frameRate = FFLegalFrameRate(video->format, h->file.frameRate);
        RokOut_PrepareVideo(h);
        // Switches on the palette pass in RokConvert.
        h->paletteFlag = h->file.bpp == 8;
    }
    QffAudio* audio = OutAudioSlot(h);
    if (audio) {
        h->file.audioFormat = FFWriterSound(audio->format, h->file.audioFormat);
        RokOut_PrepareAudio(h);
    }
    return (video || audio) && GetErrorCode() == RokCode::Ok;
}

void ConStart(QrokOutput* h, const std::string& videoFileName, const std::string& audioFileName,
              const FFSaveOptions* saveOptions, QffAudio* audioSlot, QffVideo* videoSlot) {
    TagScope tag("ConForm.ConStart");
    auto c = std::make_unique<ConState>();
    gCon = c.get();
    c->h = h;
    c->videoBridge = h->videoSource != nullptr;
    c->audioBridge = h->audioSource != nullptr;
    // A stream without a source callback counts as finished from the start, so with neither
    // callback the loop ends after its first step.
    c->videoFinished = !c->videoBridge;
    c->audioFinished = !c->audioBridge;
    c->needVideo = c->videoBridge;
    c->needAudio = c->audioBridge;
    c->writeVideo = !videoFileName.empty() && videoSlot;
    c->writeAudio = !audioFileName.empty() && audioSlot;
    c->truncate = h->file.truncateAudio;
    c->videoRate = videoSlot ? h->file.frameRate : 0.0;
    // Keeps the rate above zero, since it is a divisor for the sound timing.
    if (!(c->videoRate > 0)) c->videoRate = 25.0;
    c->videoName = c->writeVideo ? videoFileName : std::string();
    c->audioName = c->writeAudio ? audioFileName : std::string();
    // Must happen before UniCreate touches the files, or the run's own output would look like an
    // old file.
    c->videoMark = MarkFile(c->videoName);
    c->audioMark = MarkFile(c->audioName);
    c->audioFormatId = audioSlot ? audioSlot->format : 0;

    MonEnter();
    try {
        if (c->writeVideo) {
            UniCreate(&c->vWriterRec, c->videoName.c_str());
            // Set before UniInit, so a writer whose setup fails is still closed.
            c->vWriterMade = true;
            UniInit(&c->vWriterRec, saveOptions, videoSlot, audioSlot);
            c->vWriter = &c->vWriterRec;
        } else {
            // With no video written, the sound writer is set up without a video slot.
            videoSlot = nullptr;
        }
        if (c->writeAudio) {
            if (c->writeVideo && c->audioName == c->videoName) {
                // One writer takes both streams; its setup above already received both slots.
                c->aWriter = c->vWriter;
            } else {
                UniCreate(&c->aWriterRec, c->audioName.c_str());
                c->aWriterMade = true;
                UniInit(&c->aWriterRec, saveOptions, videoSlot, audioSlot);
                c->aWriter = &c->aWriterRec;
            }
        }
        c->timing = true;
        c->start = Clock::now();
        ConRun(*c);
    } catch (...) {
        MonHandle();
        // An exception that reaches this point ends the run as an error, so the outputs are
        // dropped below.
        gConStopCode = 1;
    }
    bool videoEmpty = true, audioEmpty = true;
    const bool sameWriter = c->aWriter && c->aWriter == c->vWriter;
    // A file shared by both streams is empty only if neither frames nor samples were written to
    // it.
    if (c->vWriter) videoEmpty = c->framesWritten == 0 && !(sameWriter && c->samplesWritten > 0);
    if (c->aWriter) audioEmpty = c->samplesWritten == 0 && !(sameWriter && c->framesWritten > 0);
    if (TraceExtra())
        TraceLine("  frames written=" + std::to_string(c->framesWritten) +
                  ", samples written=" + std::to_string(c->samplesWritten));
    ConClose(*c);
    // Comes after the close, since the writers must let go of the files and the check compares
    // their final state.
    DeleteOutputs(*c, videoEmpty, audioEmpty);
    gCon = nullptr;
    MonLeave();
}

}  // namespace rok

// ---- exports ----

using namespace rok;

namespace {

// Clears the engine state and the stop code after a run; the palette statistics go with it.
void ConDone(QrokOutput* h) {
    gConStopCode = 0;
    PalDone(h->paletteStats);
}

// For a writer that stores 8 bits: a first pass writes nothing, its frames only add their colours, and
// one palette is made for the whole run.
void PalettePass(QrokOutput* h, QffAudio* audio, QffVideo* video) {
    if (TraceExtra()) TraceLine("  computing palette");
    h->paletteStats = PalInit(nullptr);
    h->status = 2;
    h->framesDelivered = 0;
    // Empty names mean no writers, yet all sources are read and the host's callbacks run, so the
    // host sees its material twice.
    ConStart(h, std::string(), std::string(), &h->file.saveOptions, audio, video);
    if (!h->abortRequest) PalReduce(h->paletteStats, 256);
}

}  // namespace

extern "C" ROK_API int32_t RokConvert(QrokOutput* mData) {
    return RokExport("RokConvert", int32_t{RokCode::Internal},
                     {Arg("mData", static_cast<const void*>(mData))}, [&]() -> int32_t {
                         QrokOutput* h = OutCheck(mData);
                         // The engine state is process-wide: a conversion started from a callback is refused.
                         static bool running = false;
                         // Refused before the guard below exists, so a nested call cannot clear
                         // the flag of the conversion that is running.
                         if (running || h->status != 0)
                             FailWithCode(RokCode::Internal, "Conversion already running");
                         running = true;
                         struct Running {
                             bool& flag;
                             ~Running() { flag = false; }
                         } guard{running};
                         if (TraceExtra()) TraceLine("===== RokConvert: Init =====");
                         CaptureUserProgress(h);
                         // Forgets an abort requested before the run; one made in the progress
                         // call below counts.
                         h->abortRequest = false;
                         h->status = 1;
                         Predict_Init(h->videoPredictor);
                         Predict_Init(h->audioPredictor);
                         h->framesDone = h->samplesDone = 0;
                         h->videoSeconds = h->audioSeconds = 0;
                         h->framesDelivered = h->samplesDelivered = 0;
                         gRunErrorCode = 0;
                         gRunErrorText.clear();
                         gConStopCode = 0;
                         CallUserProgress_(h, 1);
                         try {
                             if (h->abortRequest) {
                                 ConDone(h);
                             } else if (RokPrepareOutput_(h)) {
                                 QffVideo* video = OutVideoSlot(h);
                                 QffAudio* audio = OutAudioSlot(h);
                                 const std::string videoName = video ? h->file.videoFileName : std::string();
                                 const std::string audioName = audio ? h->file.audioFileName : std::string();
                                 if (h->paletteFlag && !h->abortRequest) PalettePass(h, audio, video);
                                 if (!h->abortRequest) {
                                     if (TraceExtra()) TraceLine("  writing to file");
                                     h->status = 3;
                                     h->framesDelivered = h->samplesDelivered = 0;
                                     // The palette pass may have ended with a stop code, which
                                     // would end the writing pass at its first step.
                                     gConStopCode = 0;
                                     ConStart(h, videoName, audioName, &h->file.saveOptions, audio, video);
                                 }
                                 ConDone(h);
                             } else {
                                 // Nothing can be written: no known output format was selected.
                                 if (GetErrorCode() == 0) SetErrorCode(RokCode::BadOutput);
                                 RecordRunError(GetErrorCode(), GetErrorText());
                             }
                         } catch (...) {
                             ReportInternalError();
                             RecordRunError(GetErrorCode(), GetErrorText());
                             ConDone(h);
                         }
                         // Saved before the last progress call, in which the host may call exports
                         // that change the error.
                         const int32_t code = GetErrorCode();
                         const std::string text = GetErrorText();
                         h->status = 0;
                         CallUserProgress_(h, 0);
                         SourcesRelease();
                         // An error raised by the last callback stands. Otherwise the saved code
                         // counts, then the first error of the run, and an abort is reported only
                         // if there was no error.
                         if (GetErrorCode() == 0) {
                             if (code != 0)
                                 code == RokCode::Internal ? (void)SetInternalError(text)
                                                           : SetErrorCode(code);
                             else if (gRunErrorCode != 0)
                                 gRunErrorCode == RokCode::Internal ? (void)SetInternalError(gRunErrorText)
                                                                    : SetErrorCode(gRunErrorCode);
                             else if (h->abortRequest)
                                 SetErrorCode(RokCode::Aborted);
                         }
                         h->status = 0;
                         if (TraceExtra()) TraceLine("===== RokConvert: Done =====");
                         return GetErrorCode();
                     });
}

extern "C" ROK_API void RokAbort(QrokOutput* mOut) {
    RokExportVoid("RokAbort", {Arg("mOut", static_cast<const void*>(mOut))}, [&] {
        if (!mOut) return;
        // Only sets a flag; the run notices it at its next bridge or progress call, so the
        // conversion is still active when this returns.
        OutCheck(mOut)->abortRequest = true;
    });
}

extern "C" ROK_API int32_t RokGetStatus(QrokOutput* mOut) {
    return RokExport(
        "RokGetStatus", int32_t{0}, {Arg("mOut", static_cast<const void*>(mOut))},
        [&]() -> int32_t { return OutCheck(mOut)->status; }, kKeepError);
}

extern "C" ROK_API double RokGetElapsedTime(QrokOutput* mOut) {
    return RokExport("RokGetElapsedTime", 0.0, {Arg("mOut", static_cast<const void*>(mOut))},
                     [&]() -> double {
                         QrokOutput* h = OutCheck(mOut);
                         // Both parts are refreshed by the progress step and keep their last
                         // values after a run, until RokConvert clears them.
                         return h->videoSeconds + h->audioSeconds;
                     });
}

extern "C" ROK_API double RokGetRemainingTime(QrokOutput* mOut, int32_t totalFrames, int32_t totalSamples) {
    return RokExport("RokGetRemainingTime", 0.0,
                     {Arg("mOut", static_cast<const void*>(mOut)), Arg("totalFrames", totalFrames),
                      Arg("totalSamples", totalSamples)},
                     [&]() -> double {
                         QrokOutput* h = OutCheck(mOut);
                         // Video and sound are predicted separately, each from its own count and
                         // time, and then added, because one pass does both in turn.
                         const double video = Predict_GetRemainingEx(h->videoPredictor, h->framesDone,
                                                                     totalFrames, h->videoSeconds);
                         const double audio = Predict_GetRemainingEx(h->audioPredictor, h->samplesDone,
                                                                     totalSamples, h->audioSeconds);
                         return Predict_TimeGranulate(video + audio);
                     });
}

extern "C" ROK_API void RokMakeTimeStr(double seconds, char* timeStr) {
    RokExportVoid("RokMakeTimeStr", {Arg("seconds", seconds)}, [&] {
        const std::string text = SecToStr(kShowHours | kShowMinutes | kShowSeconds, seconds);
        if (TraceExtra()) TraceLine("  timeStr=" + text);
        // Copies the terminator too, so the caller's buffer must have room for the text and one
        // more byte.
        if (timeStr) std::memcpy(timeStr, text.c_str(), text.size() + 1);
    });
}
