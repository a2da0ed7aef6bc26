// The player heard through a sound server with a null sink: the recorded monitor holds the tone,
// the analyser's strongest column is the tone's, and position and end of song follow the device.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "app/music/audio_fft.h"
#include "app/ui/qor_mp3_play.h"
#include "app/ui/spectrum.h"
#include "ui_fixture.h"

namespace {

// Interleaved 16-bit samples after the "data" chunk header of a WAV file.
std::vector<int16_t> wavSamples(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray all = f.readAll();
    const int at = all.indexOf("data");
    if (at < 0) return {};
    const QByteArray body = all.mid(at + 8);
    std::vector<int16_t> out(static_cast<size_t>(body.size()) / 2);
    std::memcpy(out.data(), body.constData(), out.size() * 2);
    return out;
}

int strongestBin(const float (&bins)[music::kFftBins]) {
    return static_cast<int>(std::max_element(bins + 1, bins + music::kFftBins) - bins);
}

}  // namespace

class PlayerAudioTest : public UiTest {};

TEST_F(PlayerAudioTest, ToneReachesTheSinkAndTheAnalyser) {
    const char* sink = std::getenv("ALBRAVA_PULSE_SINK");
    if (!sink || !std::getenv("PULSE_SERVER"))
        GTEST_SKIP() << "needs the private sound server of tests/audio/with-pulse";
    const QString song = makeSong("tone.mp3", 3.0);
    TQorMp3Play player;
    player.resize(177, 121);
    player.LineWidth = 6;
    player.LineFallOff = 8;
    std::vector<std::pair<int64_t, QString>> reports;
    player.OnProgress = [&](QObject*, int64_t, int64_t pos, const QString& t) {
        reports.emplace_back(pos, t);
    };
    player.SetFileName(song);

    const QString wav = src() + "heard.wav";
    QProcess rec;
    rec.start("parecord", {QStringLiteral("--device=%1.monitor").arg(sink), "--rate=44100", "--channels=2",
                           "--format=s16le", "--file-format=wav", wav});
    ASSERT_TRUE(rec.waitForStarted(5000));
    // The recorder is ready once it has written past the WAV header; a loaded machine can take a while.
    ASSERT_TRUE(WaitFor([&] { return QFileInfo(wav).size() > 4096; }, 15000)) << "the recorder did not start";

    QElapsedTimer wall;
    wall.start();
    player.Play();
    ASSERT_EQ(player.state(), TQorMp3Play::State::Playing);
    ASSERT_TRUE(player.Stream().OnDevice()) << "the player did not reach the sound server";
    // Waits on the device's progress, not on the wall clock, so a slow machine only makes it longer.
    ASSERT_TRUE(WaitFor([&] { return player.Stream().PlayedFrame() >= 44100 * 3 / 2; }, 20000))
        << "the device did not take 1.5 s of the song";
    const int64_t heardFrames = player.Stream().PlayedFrame();
    const double wallSeconds = wall.nsecsElapsed() / 1e9;
    const auto* analyser = CurrentSpectrum();
    ASSERT_NE(analyser, nullptr);
    const int column =
        static_cast<int>(std::max_element(analyser->Levels, analyser->Levels + 26) - analyser->Levels);
    const int peakColumn =
        static_cast<int>(std::max_element(analyser->Peaks, analyser->Peaks + 26) - analyser->Peaks);
    rec.terminate();
    ASSERT_TRUE(rec.waitForFinished(5000));

    // 440 Hz falls into bin 10 of a 1024-point transform at 44.1 kHz, which is column 5.
    EXPECT_EQ(column, 10 - TSpectrum::FirstBin);
    EXPECT_EQ(peakColumn, 10 - TSpectrum::FirstBin);
    EXPECT_GT(analyser->Levels[column], 10);

    // The position is what the server took, which a real-time sink never takes much faster than real time.
    EXPECT_LE(heardFrames / 44100.0, wallSeconds + 0.5);
    ASSERT_GE(reports.size(), 20u);
    EXPECT_GT(reports.back().first, 0);
    EXPECT_TRUE(
        std::any_of(reports.begin(), reports.end(), [](const auto& r) { return r.second == "00:01"; }));

    const std::vector<int16_t> heard = wavSamples(wav);
    const int64_t frames = static_cast<int64_t>(heard.size()) / 2;
    ASSERT_GT(frames, 44100) << "the recording is too short";
    float bins[music::kFftBins];
    // Late in the recording, where the tone plays whenever the recorder started.
    music::SpectrumAt(heard.data(), frames, frames * 3 / 4 - music::kFftSize, bins);
    EXPECT_EQ(strongestBin(bins), 10);
    EXPECT_GT(bins[10], 0.02f);

    ASSERT_TRUE(WaitFor([&] { return player.state() == TQorMp3Play::State::Stopped; }, 6000));
    EXPECT_EQ(reports.back().second, "00:00");
    EXPECT_EQ(reports.back().first, 0);
}
