// TSpectrum: the analyser picture of the player control, drawn off screen and copied in one piece.
#pragma once

#include <cstdint>

#include <QColor>
#include <QImage>

class QPainter;

class TSpectrum {
  public:
    static constexpr int kColumns = 129;
    // The first spectrum value used; column i reads value FirstBin + i * BinStep.
    static constexpr int FirstBin = 5;

    TSpectrum(int width, int height);

    QImage VisBuffer;
    QImage BackBitmap;
    QColor BackColor = Qt::black;
    int32_t MaxLevel = 100;
    QColor PenColor = Qt::white;
    QColor PeakColor = Qt::yellow;
    int32_t DrawType = 0;  // 0 lines, 1 bars
    int32_t BinStep = 1;
    bool ClearEachFrame = true;
    bool UseBackBitmap = false;
    int32_t PeakFall = 1;
    int32_t LineFall = 3;
    int32_t ColumnWidth = 5;
    bool ShowPeaks = true;
    int32_t Peaks[kColumns] = {};
    int32_t Levels[kColumns] = {};

    // How many spectrum values Draw reads.
    int valuesNeeded() const { return FirstBin + (kColumns - 1) * BinStep + 1; }

    // Renders one frame from `values` (at least valuesNeeded() of them) and copies it onto `target` at (0,
    // 0).
    void Draw(QPainter& target, const float* values, int x0, int y0);
    // Moves the levels and peaks one frame on, as Draw does, without drawing.
    void Update(const float* values);

    // Bar level (0..MaxLevel) for one spectrum value; Draw scales levels to the area's height.
    int32_t LevelOf(float value) const;
};
