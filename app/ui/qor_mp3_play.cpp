// The player control on top of the song stream and the analyser.
#include "app/ui/qor_mp3_play.h"

#include <algorithm>
#include <limits>

#include <QCoreApplication>
#include <QPainter>
#include <QTimer>

#include "app/music/song_length.h"
#include "app/ui/spectrum.h"

namespace {

// Plays a song through stream_ while a timer drives the display. SetFileName puts a new analyser
// in this process-wide slot, Play opens or resumes the stream, and each Tick reads the file
// position and spectrum, draws into frame_ and reports to OnProgress; paintEvent then shows
// frame_. Positions come in three scales that must not be mixed: bytes of the file, bytes of
// decoded sound, and track bar values shifted to fit an int.
std::unique_ptr<TSpectrum>& spectrumSlot() {
    static std::unique_ptr<TSpectrum> spectrum;
    return spectrum;
}

const char* const kCannotPlay = QT_TRANSLATE_NOOP("TQorMp3Play", "无法播放这首歌曲");

// The text in the language the program speaks.
QString T(const char* s) {
    return QCoreApplication::translate("TQorMp3Play", s);
}

}  // namespace

// Hours are dropped: 3725 seconds are 62 minutes and 5 seconds, 62 % 60 is 2, and the text is
// "02:05".
QString SecondsToClock(int64_t seconds) {
    return QStringLiteral("%1:%2")
        .arg(seconds / 60 % 60, 2, 10, QChar('0'))
        .arg(seconds % 60, 2, 10, QChar('0'));
}

// Assumes bytes are spread evenly over the song: 1,500,000 of 4,000,000 bytes in a 240 s song give
// 90.
int64_t ElapsedSeconds(int64_t filePos, int64_t songSeconds, int64_t fileSize) {
    return fileSize > 0 ? filePos * songSeconds / fileSize : 0;
}

int64_t SeekBytes(int64_t trackBarPos, int64_t decodedLength, int64_t fileSize) {
    if (fileSize <= 0) return 0;
    // 128-bit so that no file size and length can overflow the product.
    return static_cast<int64_t>(static_cast<__int128>(trackBarPos) * decodedLength / fileSize);
}

namespace {

// Finds the smallest shift that brings the file size into int range: 3,221,225,472 bytes need a
// shift of 1 and become 1,610,612,736. Both conversions below must get the same file size, or
// their scales differ.
int trackBarShift(int64_t fileSize) {
    int shift = 0;
    while ((fileSize >> shift) > std::numeric_limits<int>::max()) ++shift;
    return shift;
}

}  // namespace

int BytesToTrackBar(int64_t bytes, int64_t fileSize) {
    return static_cast<int>(std::clamp<int64_t>(bytes, 0, std::max<int64_t>(fileSize, 0)) >>
                            trackBarShift(fileSize));
}

int64_t TrackBarToBytes(int value, int64_t fileSize) {
    return static_cast<int64_t>(value) << trackBarShift(fileSize);
}

TSpectrum* CurrentSpectrum() {
    return spectrumSlot().get();
}

TQorMp3Play::TQorMp3Play(QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
    timer_->setInterval(50);
    connect(timer_, &QTimer::timeout, this, &TQorMp3Play::Tick);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

TQorMp3Play::~TQorMp3Play() {
    // Stopping the sink runs the event loop; no report may reach a host that is already going away.
    timer_->stop();
    OnProgress = nullptr;
    reportProgress_ = false;
    stream_.Stop();
}

// Paused is not stored: it is an open song with the timer at rest, so timer and stream have to be
// started and stopped together.
TQorMp3Play::State TQorMp3Play::state() const {
    if (!opened_) return State::Stopped;
    return timer_->isActive() ? State::Playing : State::Paused;
}

void TQorMp3Play::SetFileName(const QString& name) {
    auto spectrum = std::make_unique<TSpectrum>(width(), height());
    spectrum->BackColor = BackColor;
    spectrum->PenColor = Pen;
    spectrum->PeakColor = Peak;
    spectrum->LineFall = LineFallOff;
    spectrum->ColumnWidth = LineWidth;
    // Colours and sizes were copied just above, so later changes to those fields wait for the next
    // SetFileName.
    spectrumSlot() = std::move(spectrum);
    if (opened_) Stop();
    fileName_ = name;
    problem_.clear();
    wipe();
}

void TQorMp3Play::Play() {
    if (opened_) {
        stream_.Resume();
        timer_->start();
    } else {
        startPlaying();
    }
}

void TQorMp3Play::startPlaying() {
    std::string why;
    if (fileName_.isEmpty() || !stream_.Open(fileName_.toStdString(), &why)) {
        // Stays stopped and says so in its area rather than playing silence.
        problem_ = T(kCannotPlay);
        wipe();
        return;
    }
    problem_.clear();
    opened_ = true;
    decodedLength_ = stream_.DecodedLength();
    songSeconds_ = static_cast<int32_t>(music::SongStream::BytesToSeconds(decodedLength_));
    fileSize_ = stream_.FileSize();
    stream_.Play();
    timer_->start();
    if (TSpectrum* s = CurrentSpectrum()) s->DrawType = 1;
}

void TQorMp3Play::Pause() {
    timer_->stop();
    stream_.Pause();
    wipe();
}

void TQorMp3Play::Stop() {
    timer_->stop();
    stream_.Stop();
    filePos_ = 0;
    opened_ = false;
    // A Stop between BeginSeek and EndSeek would otherwise leave reports switched off for the next
    // song.
    reportProgress_ = true;
    if (OnProgress) OnProgress(nullptr, fileSize_, 0, QStringLiteral("00:00"));
    wipe();
}

void TQorMp3Play::BeginSeek() {
    // Keeps ticks from reporting a position if Play is called before EndSeek.
    reportProgress_ = false;
    Pause();
}

// Takes file bytes, so a scaled track bar value goes through TrackBarToBytes first. Playback
// starts again even if the song was paused before BeginSeek.
void TQorMp3Play::EndSeek(int64_t position) {
    reportProgress_ = true;
    // Before anything has played there is nothing to seek in.
    if (fileSize_ <= 0 || !opened_) return;
    stream_.SetPosition(SeekBytes(std::clamp<int64_t>(position, 0, fileSize_), decodedLength_, fileSize_));
    Play();
}

float TQorMp3Play::GetSongLength() const {
    double seconds = 0;
    if (!music::GetSongLength(fileName_.toStdString(), seconds)) return 0;
    return static_cast<float>(seconds);
}

void TQorMp3Play::Tick() {
    // Tests the position read by the previous tick, so the end of the song is drawn and reported
    // before the next tick stops it. A file size of 0 stops at the first tick.
    if (filePos_ >= fileSize_) {
        Stop();
        return;
    }
    filePos_ = stream_.FilePosition();
    float values[music::kFftBins];
    stream_.GetFft(values);
    if (TSpectrum* s = CurrentSpectrum()) {
        if (frame_.size() != size()) frame_ = QImage(size(), QImage::Format_RGB32);
        frame_.fill(BackColor);
        QPainter p(&frame_);
        s->Draw(p, values, 0, 0);
    }
    update();
    const QString text = SecondsToClock(ElapsedSeconds(filePos_, songSeconds_, fileSize_));
    if (reportProgress_ && OnProgress) OnProgress(timer_, fileSize_, filePos_, text);
}

void TQorMp3Play::wipe() {
    frame_ = QImage();
    update();
}

void TQorMp3Play::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // WA_OpaquePaintEvent keeps Qt from clearing the widget, so this fill has to cover all of it.
    p.fillRect(rect(), BackColor);
    if (!frame_.isNull()) p.drawImage(0, 0, frame_);
    if (!problem_.isEmpty()) {
        p.setPen(Pen);
        p.drawText(rect().adjusted(4, 4, -4, -4), Qt::AlignCenter | Qt::TextWordWrap, problem_);
    }
}
