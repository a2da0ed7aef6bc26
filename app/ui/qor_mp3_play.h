// TQorMp3Play: the MP3 player control. It plays one song, draws the process-wide analyser every
// 50 ms and reports the playing position so that a track bar can follow and seek.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

#include "app/music/player.h"

class QTimer;
class TSpectrum;

// Sender, TrackBarMax (file size in bytes), TrackBarPos (file position in bytes), CurTime "mm:ss".
using TOnProgressEvent =
    std::function<void(QObject* Sender, int64_t TrackBarMax, int64_t TrackBarPos, const QString& CurTime)>;

// "mm:ss" of the minutes within the hour and the seconds.
QString SecondsToClock(int64_t seconds);
// Playing time at a file position: position × song seconds div file size, 0 for an empty file.
int64_t ElapsedSeconds(int64_t filePos, int64_t songSeconds, int64_t fileSize);
// Decoded-stream byte position for a track bar value between 0 and the file size.
int64_t SeekBytes(int64_t trackBarPos, int64_t decodedLength, int64_t fileSize);

// A track bar holds 32-bit values; the byte positions of larger files are halved until they fit.
int BytesToTrackBar(int64_t bytes, int64_t fileSize);
int64_t TrackBarToBytes(int value, int64_t fileSize);

// The analyser every player control draws with: the one made by the latest FileName assignment.
TSpectrum* CurrentSpectrum();

class TQorMp3Play : public QWidget {
    Q_OBJECT
  public:
    explicit TQorMp3Play(QWidget* parent = nullptr);
    ~TQorMp3Play() override;

    enum class State { Stopped, Playing, Paused };

    QString FileName() const { return fileName_; }
    void SetFileName(const QString& name);
    TOnProgressEvent OnProgress;
    QColor BackColor = Qt::black;
    QColor Pen = Qt::white;
    QColor Peak = Qt::yellow;
    int32_t LineWidth = 3;
    int32_t LineFallOff = 6;

    void Play();
    void Pause();
    void Stop();
    void BeginSeek();
    void EndSeek(int64_t position);
    // Playing time of FileName in seconds; 0 when it cannot be decoded.
    float GetSongLength() const;

    State state() const;
    bool Opened() const { return opened_; }
    bool ReportProgress() const { return reportProgress_; }
    int64_t FilePos() const { return filePos_; }
    int64_t FileSize() const { return fileSize_; }
    int32_t SongSeconds() const { return songSeconds_; }
    int64_t DecodedLength() const { return decodedLength_; }
    // Why the last song could not be played; empty when it could.
    QString Problem() const { return problem_; }
    const music::SongStream& Stream() const { return stream_; }
    // One timer tick, public so that tests step the control at their own pace.
    void Tick();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void startPlaying();
    void wipe();

    QString fileName_;
    QTimer* timer_;
    music::SongStream stream_;
    bool opened_ = false;
    bool reportProgress_ = true;
    int32_t songSeconds_ = 0;
    int64_t filePos_ = 0;
    int64_t fileSize_ = 0;
    int64_t decodedLength_ = 0;
    QString problem_;
    QImage frame_;
};
