// Analyser frames: levels rise at once and sink by LineFall, peak marks sink by PeakFall.
#include "app/ui/spectrum.h"

#include <algorithm>
#include <cmath>

#include <QPainter>

// Turns spectrum values into falling bars and peak marks. Draw calls Update, which scales chosen
// bins through LevelOf and ages Levels and Peaks, then paints them into VisBuffer and copies that
// to the target. Levels and Peaks carry over between frames, so the fall speed depends on how
// often Draw is called.
TSpectrum::TSpectrum(int width, int height)
    : VisBuffer(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32),
      BackBitmap(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32) {
    VisBuffer.fill(BackColor);
    BackBitmap.fill(BackColor);
}

int32_t TSpectrum::LevelOf(float value) const {
    const double scaled = std::fabs(static_cast<double>(value)) * 500.0;
    // NaN would pass the comparison below as false and reach the cast, which is undefined for it.
    if (std::isnan(scaled)) return 0;
    if (scaled >= MaxLevel) return MaxLevel;
    return static_cast<int32_t>(scaled);
}

void TSpectrum::Update(const float* values) {
    for (int i = 0; i < kColumns; ++i) {
        // The array must reach index FirstBin + (kColumns - 1) * BinStep.
        const int32_t v = LevelOf(values[FirstBin + i * BinStep]);
        Peaks[i] = v >= Peaks[i] ? v : Peaks[i] - PeakFall;
        // A level of 40 with a new value of 10 and a LineFall of 6 becomes 34.
        Levels[i] = v >= Levels[i] ? v : Levels[i] - LineFall;
        Peaks[i] = std::max(Peaks[i], 0);
        Levels[i] = std::max(Levels[i], 0);
    }
}

void TSpectrum::Draw(QPainter& target, const float* values, int x0, int y0) {
    Update(values);
    {
        QPainter p(&VisBuffer);
        const int h = VisBuffer.height();
        // Levels run 0..MaxLevel whatever the area's height; full scale reaches the top.
        const auto px = [&](int32_t level) {
            // Adding half of MaxLevel rounds to the nearest pixel: level 33 of 100 at height 60
            // gives 2030 / 100 = 20.
            return MaxLevel > 0
                       ? static_cast<int>((static_cast<int64_t>(level) * h + MaxLevel / 2) / MaxLevel)
                       : 0;
        };
        if (ClearEachFrame) {
            p.fillRect(VisBuffer.rect(), BackColor);
            if (UseBackBitmap) p.drawImage(0, 0, BackBitmap);
        }
        for (int i = 0; i < kColumns; ++i) {
            if (DrawType == 0) {
                p.setPen(PenColor);
                p.drawLine(x0 + i, y0 + h, x0 + i, y0 + h - px(Levels[i]));
                if (ShowPeaks) p.drawPoint(x0 + i, y0 + h - px(Peaks[i]));
            } else {
                const int w = ColumnWidth;
                const int x = x0 + i * (w + 1);
                if (ShowPeaks) p.fillRect(x, y0 + h - px(Peaks[i]), w, 1, PeakColor);
                p.fillRect(x, y0 + h - px(Levels[i]), w, px(Levels[i]), PenColor);
            }
        }
    }
    target.drawImage(0, 0, VisBuffer);
}
