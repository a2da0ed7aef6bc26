// The production dialog's disc part: the "make a disc image" choice with the image's path, and after a
// finished run the compliance check's line and the image itself.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include "app/production/production.h"

class DiscImageBox : public QWidget {
    Q_OBJECT
  public:
    explicit DiscImageBox(QWidget* parent = nullptr);

    QCheckBox* CboxImage;
    QLineEdit* EdtImage;

    // The path follows the output file and format until the user types one of their own.
    void Follow(albrava::DiscFormat format, const QString& output);
    // False when an image to be replaced exists and the user keeps it.
    bool ConfirmReplace(QWidget* parent, albrava::DiscFormat format) const;
    // Before a run: false, after saying why, when the movie of ALBUM surely would not fit the disc and an
    // image is wanted. Otherwise WARNING says what the check line should show meanwhile: that it will or
    // may not fit, or the disc it needs; empty when it fits.
    bool ConfirmSpace(QWidget* parent, const albrava::ProductionAlbum& album,
                      const albrava::ProductionSettings& settings, QString& warning) const;

    struct Outcome {
        QString checkLine;  // the verdict, then one line per fault; empty for a format without disc rules
        bool fits = true;
        QString failure;  // why the image was not made, with the programs' last words; empty when it was
        bool stopped = false;
    };
    // Checks the finished movie and, when it fits and an image is wanted, makes the image. The steps are
    // shown in STEPLINE; STOP, polled while a program runs, stops it.
    Outcome Finish(const albrava::ProductionAlbum& album, const albrava::ProductionSettings& settings,
                   const albrava::ProductionResult& result, QLabel* stepLine, const bool& stop);

  private:
    bool edited_ = false;
};
