// The player control on the null sink: clock texts, 64-bit arithmetic, analyser levels, states and seeking.
#include <cmath>
#include <limits>
#include <vector>

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QSlider>
#include <QToolButton>

#include "app/store/pub.h"
#include "app/ui/frm_main.h"
#include "app/ui/qor_mp3_play.h"
#include "app/ui/spectrum.h"
#include "ui_fixture.h"

// Tests the music player from its arithmetic up to the page that drives it. Clock, seek and
// track-bar functions and the analyser get made-up values directly, with no sound involved. The
// PlayerTest fixture then encodes short songs with ffmpeg, plays them and collects the progress
// reports that arrive through OnProgress. Playing takes real time, so these tests use WaitFor with
// a condition and a limit in milliseconds; a condition that is never true makes it a plain delay.
// The analyser returned by CurrentSpectrum is shared between players, so the order of SetFileName
// calls matters.
TEST(SecondsToClock, DropsHours) {
    const struct {
        int64_t seconds;
        const char* text;
    } cases[] = {{0, "00:00"}, {59, "00:59"}, {600, "10:00"}, {625, "10:25"}, {3725, "02:05"}};
    for (const auto& c : cases) EXPECT_EQ(SecondsToClock(c.seconds), QString(c.text)) << c.seconds;
}

TEST(PlayerArithmetic, ElapsedTimeProductExceeds32Bits) {
    // 10,000,000 × 1250 is 12.5 billion, far past 32 bits, before the division by 20,000,000
    // brings it down to 625.
    EXPECT_EQ(ElapsedSeconds(10'000'000, 1250, 20'000'000), 625);
    EXPECT_EQ(SecondsToClock(ElapsedSeconds(10'000'000, 1250, 20'000'000)), "10:25");
    // A size of zero gives 0 instead of a division by zero.
    EXPECT_EQ(ElapsedSeconds(5, 10, 0), 0);
}

TEST(PlayerArithmetic, SeekIsProportional) {
    const struct {
        // The result is pos × decoded / size, or 0 when size is 0. In the largest row the product
        // is 4 × 10^19, which does not fit even a signed 64-bit integer, although the result, 10
        // billion, does.
        int64_t pos, decoded, size, bytes;
    } cases[] = {
        {0, 1'000'000, 50'000, 0},
        {50'000, 1'000'000, 50'000, 1'000'000},
        {25'000, 1'000'000, 50'000, 500'000},
        {1'000'000'000, 40'000'000'000, 4'000'000'000, 10'000'000'000},  // past 32 bits everywhere
        {10, 100, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SeekBytes(c.pos, c.decoded, c.size), c.bytes) << c.pos << " " << c.size;
}

namespace {

// Makes a silent analyser input with one value set, placed so that it drives Levels[column].
// FirstBin must be added because the columns do not start at the first value.
std::vector<float> valuesWith(int column, float value) {
    std::vector<float> v(600, 0.0f);
    v[TSpectrum::FirstBin + column] = value;
    return v;
}

}  // namespace

TEST(Spectrum, LevelScale) {
    TSpectrum s(177, 121);
    EXPECT_EQ(s.LevelOf(0.05f), 25);
    EXPECT_EQ(s.LevelOf(-0.05f), 25);
    EXPECT_EQ(s.LevelOf(0.5f), 100);
    EXPECT_EQ(s.LevelOf(std::numeric_limits<float>::infinity()), 100);
    // NaN needs its own answer: every ordered comparison with it is false, so it can slip through
    // a plain clamp to 0..100.
    EXPECT_EQ(s.LevelOf(std::numeric_limits<float>::quiet_NaN()), 0);
}

TEST(Spectrum, BarsFallByLineFallAndPeaksByOnePixel) {
    TSpectrum s(177, 121);
    s.LineFall = 8;
    const auto loud = valuesWith(3, 0.3f);
    const auto quiet = valuesWith(3, 0.0f);
    s.Update(loud.data());
    EXPECT_EQ(s.Levels[3], 100);
    EXPECT_EQ(s.Peaks[3], 100);
    // At tick 12 the bar is at 4 and at tick 13 it stops at 0, while the peak is still at 87 and
    // needs all 100 ticks to come down.
    for (int tick = 1; tick <= 100; ++tick) {
        s.Update(quiet.data());
        EXPECT_EQ(s.Levels[3], std::max(100 - 8 * tick, 0));
        EXPECT_EQ(s.Peaks[3], 100 - tick);
    }
    // The neighbouring column had no input and must not be touched.
    EXPECT_EQ(s.Levels[4], 0);
}

// Levels run 0..100 and are drawn scaled to the area: at 100 pixels one level is one pixel, at 200 two.
TEST(Spectrum, BarsModeDrawsBarsAndPeakMarksScaledToTheArea) {
    for (int h : {100, 200}) {
        SCOPED_TRACE(h);
        TSpectrum s(60, h);
        s.DrawType = 1;
        s.ColumnWidth = 6;
        s.LineFall = 8;
        s.PenColor = Qt::green;
        QImage target(60, h, QImage::Format_RGB32);
        QPainter p(&target);
        // Each Draw also advances the analyser by one step. The second, silent one lowers the bar
        // by 8 and the peak by 1, which parts them so that both can be checked.
        auto values = valuesWith(1, 0.05f);  // level 25
        s.Draw(p, values.data(), 0, 0);
        values = valuesWith(1, 0.0f);
        s.Draw(p, values.data(), 0, 0);  // bar 17, peak 24
        p.end();
        // A column takes 6 pixels and a gap of 1, so column 1 starts at x = 7. With a height of
        // 200, k is 2: the bar's top row is 200 - 34 = 166 and the peak mark is at 200 - 48 = 152.
        const int x = 1 * 7, k = h / 100;
        EXPECT_EQ(target.pixelColor(x, h - 1), QColor(Qt::green));
        EXPECT_EQ(target.pixelColor(x + 5, h - 17 * k), QColor(Qt::green));
        EXPECT_EQ(target.pixelColor(x, h - 17 * k - 1), QColor(Qt::black));
        EXPECT_EQ(target.pixelColor(x, h - 24 * k), QColor(Qt::yellow));
        EXPECT_EQ(target.pixelColor(x + 6, h - 1), QColor(Qt::black));  // the gap between columns
        EXPECT_EQ(target.pixelColor(0, h - 1), QColor(Qt::black));
    }
    // A full-scale bar reaches the top of a 168-pixel area.
    TSpectrum s(60, 168);
    // 168 is no multiple of 100, so one level is 1.68 pixels here and rounding could leave the top
    // row empty. PenColor is not set, and the bar is expected in white.
    s.DrawType = 1;
    QImage target(60, 168, QImage::Format_RGB32);
    QPainter p(&target);
    const auto loud = valuesWith(0, 1.0f);
    s.Draw(p, loud.data(), 0, 0);
    p.end();
    EXPECT_EQ(target.pixelColor(1, 0), QColor(Qt::white));
    EXPECT_EQ(target.pixelColor(1, 167), QColor(Qt::white));
}

class PlayerTest : public UiTest {
  protected:
    // A chord that swells and fades twice a second, so bars rise and peak marks hang above them.
    QString makeNoiseSong(const QString& name, double seconds) {
        const QString path = src() + name;
        QProcess ff;
        // The arguments go to ffmpeg as a list without a shell, so the path needs no quoting.
        ff.start("ffmpeg", {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                            QStringLiteral("aevalsrc=0.15*sin(2*PI*300*t)+0.15*sin(2*PI*440*t)+0.15*sin(2*PI*"
                                           "660*t)+0.1*sin(2*PI*1000*t):"
                                           "d=%1,tremolo=f=2:d=0.9")
                                .arg(seconds),
                            "-ac", "2", "-ar", "44100", "-codec:a", "libmp3lame", "-b:a", "128k", path});
        EXPECT_TRUE(ff.waitForFinished(60000));
        EXPECT_EQ(ff.exitCode(), 0);
        return path;
    }

    // One call of OnProgress. While playing, pos and max are in bytes of the MP3 file; the report
    // made on stopping has a null sender, pos 0 and the time 00:00.
    struct Report {
        QObject* sender;
        int64_t max, pos;
        QString time;
    };
    std::vector<Report> reports;

    void attach(TQorMp3Play& player) {
        player.resize(177, 121);
        // The callback holds `this`, so a player must not outlive the fixture; the tests keep
        // theirs as local variables.
        player.OnProgress = [this](QObject* s, int64_t max, int64_t pos, const QString& t) {
            reports.push_back({s, max, pos, t});
        };
    }
};

TEST_F(PlayerTest, PlaysToTheEndAndStopsItself) {
    const QString song = makeSong("a.mp3", 1.5);
    TQorMp3Play player;
    attach(player);
    player.SetFileName(song);
    EXPECT_EQ(player.state(), TQorMp3Play::State::Stopped);
    player.Play();
    ASSERT_EQ(player.state(), TQorMp3Play::State::Playing);
    EXPECT_FALSE(player.Stream().OnDevice());
    EXPECT_EQ(player.FileSize(), QFileInfo(song).size());
    // 1.5 seconds are cut to whole seconds.
    EXPECT_EQ(player.SongSeconds(), 1);
    ASSERT_TRUE(WaitFor([&] { return player.state() == TQorMp3Play::State::Stopped; }, 10000));
    // Besides proving that reports came regularly, this keeps the index size() - 2 below in range.
    ASSERT_GE(reports.size(), 10u);
    // The last report is left out, because stopping sets the position back to 0 and would break
    // the rising order.
    for (size_t i = 1; i + 1 < reports.size(); ++i) {
        EXPECT_GE(reports[i].pos, reports[i - 1].pos);
        EXPECT_EQ(reports[i].max, player.FileSize());
    }
    EXPECT_EQ(reports[reports.size() - 2].pos, player.FileSize());  // the last tick saw the end
    EXPECT_EQ(reports.back().sender, nullptr);
    EXPECT_EQ(reports.back().pos, 0);
    EXPECT_EQ(reports.back().time, "00:00");
    EXPECT_EQ(player.FilePos(), 0);
}

TEST_F(PlayerTest, NewFileNameWhilePlayingStopsAndReportsZero) {
    TQorMp3Play player;
    attach(player);
    player.SetFileName(makeSong("a.mp3", 3));
    player.Play();
    // Waits until the song has really moved, so that the zero reported afterwards can only come
    // from stopping.
    ASSERT_TRUE(WaitFor([&] { return player.FilePos() > 0; }, 5000));
    player.SetFileName(QString());
    EXPECT_EQ(player.state(), TQorMp3Play::State::Stopped);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().time, "00:00");
    EXPECT_EQ(reports.back().pos, 0);
    EXPECT_TRUE(player.FileName().isEmpty());
}

TEST_F(PlayerTest, SeekBeforeAnyPlayingDoesNothing) {
    TQorMp3Play player;
    attach(player);
    player.SetFileName(makeSong("a.mp3", 1));
    // BeginSeek holds back progress reports even when nothing was ever played, and EndSeek must
    // release them again, or the bar would stay frozen in later playing.
    player.BeginSeek();
    EXPECT_FALSE(player.ReportProgress());
    player.EndSeek(1000);
    EXPECT_TRUE(player.ReportProgress());
    EXPECT_EQ(player.state(), TQorMp3Play::State::Stopped);
    EXPECT_EQ(player.FilePos(), 0);
}

TEST_F(PlayerTest, DraggingPausesAndReleaseSeeksProportionally) {
    TQorMp3Play player;
    attach(player);
    player.SetFileName(makeSong("a.mp3", 6));
    player.Play();
    ASSERT_TRUE(WaitFor([&] { return player.FilePos() > 0; }, 5000));
    player.BeginSeek();
    EXPECT_EQ(player.state(), TQorMp3Play::State::Paused);
    const size_t seen = reports.size();
    WaitFor([] { return false; }, 200);
    EXPECT_EQ(reports.size(), seen);  // the bar is not pulled back while held

    // The argument is a place in the MP3 file, in bytes, not in decoded sound.
    player.EndSeek(player.FileSize() / 2);
    EXPECT_EQ(player.state(), TQorMp3Play::State::Playing);
    // DecodedLength is in bytes and PlayedFrame in frames of 4 bytes. Half the length is thus
    // divided by 4, and the tolerance of 44100 × 0.3 frames is 0.3 seconds.
    const int64_t half = player.DecodedLength() / 2 / 4;
    EXPECT_NEAR(static_cast<double>(player.Stream().PlayedFrame()), static_cast<double>(half), 44100 * 0.3);
    // Until a new report arrives, reports.back() is still the one from before the seek.
    ASSERT_TRUE(WaitFor([&] { return reports.size() > seen; }, 10000));
    EXPECT_NEAR(static_cast<double>(reports.back().pos), player.FileSize() / 2.0, player.FileSize() * 0.1);
    // The middle of a 6-second song is 3 seconds, but a place slightly before it is cut to 00:02.
    EXPECT_TRUE(reports.back().time == "00:03" || reports.back().time == "00:02")
        << reports.back().time.toStdString();
}

TEST_F(PlayerTest, PauseKeepsThePlace) {
    TQorMp3Play player;
    attach(player);
    player.SetFileName(makeSong("a.mp3", 4));
    player.Play();
    WaitFor([] { return false; }, 500);
    player.Pause();
    const int64_t at = player.Stream().PlayedFrame();
    WaitFor([] { return false; }, 300);
    EXPECT_EQ(player.Stream().PlayedFrame(), at);
    player.Play();
    EXPECT_EQ(player.state(), TQorMp3Play::State::Playing);
    // Playing again goes on from the paused frame; starting over would give a smaller number.
    EXPECT_GE(player.Stream().PlayedFrame(), at);
}

TEST_F(PlayerTest, UnreadableFileStaysStoppedWithAMessage) {
    const QString bad = src() + "broken.mp3";
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4000, 'x'));
    f.close();
    // Both kinds of failure must end alike: a file that exists but holds no MP3 data, and one that
    // does not exist.
    for (const QString& name : {bad, src() + "missing.mp3"}) {
        TQorMp3Play player;
        attach(player);
        player.SetFileName(name);
        player.Play();
        EXPECT_EQ(player.state(), TQorMp3Play::State::Stopped) << name.toStdString();
        EXPECT_FALSE(player.Problem().isEmpty());
        EXPECT_EQ(player.GetSongLength(), 0.0f);
        player.SetFileName(makeSong("ok.mp3", 1));
        // Setting a new file name is enough to clear the old message, without Play.
        EXPECT_TRUE(player.Problem().isEmpty());
    }
}

// GetSongLength answers here without any Play. The analyser takes its column width and picture
// size from the player that was given a file name last, even if that player is never shown.
TEST_F(PlayerTest, SongLengthAndAnalyserOfTheLatestFileName) {
    TQorMp3Play hidden;
    hidden.resize(97, 25);
    TQorMp3Play shown;
    attach(shown);
    shown.Pen = Qt::green;
    shown.LineWidth = 6;
    shown.LineFallOff = 8;
    const QString song = makeSong("a.mp3", 2);
    shown.SetFileName(song);
    EXPECT_EQ(CurrentSpectrum()->ColumnWidth, 6);
    hidden.SetFileName(song);
    EXPECT_NEAR(hidden.GetSongLength(), 2.0, 0.1);
    // The last assignment's analyser is the one everybody draws with.
    EXPECT_EQ(CurrentSpectrum()->ColumnWidth, 3);
    EXPECT_EQ(CurrentSpectrum()->VisBuffer.width(), 97);
}

TEST(PlayerArithmetic, TrackBarScalesFilesPast32Bits) {
    // Files whose size fits an int map one to one, so the bar's value is the byte position itself.
    EXPECT_EQ(BytesToTrackBar(1000, 5000), 1000);
    EXPECT_EQ(TrackBarToBytes(1000, 5000), 1000);
    const int64_t big = 6'000'000'000;
    EXPECT_LE(BytesToTrackBar(big, big), std::numeric_limits<int>::max());
    // 6,000,000,000 bytes on at most 2,147,483,647 steps is about 2.8 bytes a step, so going there
    // and back may lose a few bytes; 8 are allowed.
    EXPECT_NEAR(static_cast<double>(TrackBarToBytes(BytesToTrackBar(big / 2, big), big)), big / 2.0, 8.0);
}

TEST_F(PlayerTest, MusicPageDrivesThePlayerAndItsTrackBar) {
    {
        // The album and its song are put into the shared store before the main window is built.
        pub::AlbumStore& s = pub::Store();
        s.Open(ui::S(home()));
        s.CreateAlbum("Songs");
        s.SelectAlbum(0);
        s.ImportMusic({ui::S(makeNoiseSong("x.mp3", 6))});
    }
    TFrmMain w;
    w.resize(800, 567);
    w.show();
    w.SbtEditMusic->click();
    SelectRow(w.LvwM, 0);
    emit w.LvwM->itemSelectionChanged();
    ASSERT_TRUE(w.SbtPlay->isEnabled());
    TQorMp3Play* player = w.QorMp3Play1;
    EXPECT_EQ(player->FileName(), w.PlayerFileName());
    EXPECT_EQ(player->LineWidth, 6);

    w.SbtPlay->click();
    ASSERT_EQ(player->state(), TQorMp3Play::State::Playing);
    ASSERT_TRUE(WaitFor([&] { return w.bsSkinTrackBar1->value() > 0; }, 5000));
    // This holds because the file is small; past the int range the bar would be scaled.
    EXPECT_EQ(w.bsSkinTrackBar1->maximum(), player->FileSize());
    WaitFor([] { return false; }, 700);
    const TSpectrum* analyser = CurrentSpectrum();
    // The first 26 levels are searched for a bar above 20, which shows that real sound reaches the
    // analyser.
    EXPECT_TRUE(
        WaitFor([&] { return *std::max_element(analyser->Levels, analyser->Levels + 26) > 20; }, 10000));
    ASSERT_TRUE(WaitFor(
        [&] {
            // A gap opens when the tone fades, since a peak sinks by one level per update and the
            // bars fall faster. It comes and goes with the tremolo, so the condition is polled
            // rather than checked once.
            for (int i = 0; i < 26; ++i)
                if (analyser->Peaks[i] > analyser->Levels[i] + 5) return true;
            return false;
        },
        10000))
        << "no peak mark hangs above its bar";
    screenshot(&w, "music_page_playing");

    // Holding the bar pauses; letting go seeks to its place and plays on.
    emit w.bsSkinTrackBar1->sliderPressed();
    EXPECT_EQ(player->state(), TQorMp3Play::State::Paused);
    // Three quarters lies well past the half tested below, which leaves room for an inexact
    // landing.
    w.bsSkinTrackBar1->setValue(w.bsSkinTrackBar1->maximum() * 3 / 4);
    emit w.bsSkinTrackBar1->sliderReleased();
    EXPECT_EQ(player->state(), TQorMp3Play::State::Playing);
    ASSERT_TRUE(WaitFor([&] { return player->FilePos() > player->FileSize() / 2; }, 10000));

    w.SbtPause->click();
    EXPECT_EQ(player->state(), TQorMp3Play::State::Paused);
    w.SbtStop->click();
    EXPECT_EQ(player->state(), TQorMp3Play::State::Stopped);
    // Stopping also takes the bar back to its start, through the zero report.
    EXPECT_EQ(w.bsSkinTrackBar1->value(), 0);
}
