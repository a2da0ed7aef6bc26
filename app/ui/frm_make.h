// TFrmMake: the production dialog, with the disc format, output file, synchronisation and background
// settings, the frame preview and the progress of a running production.
#pragma once

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>

#include "app/production/production.h"

class DiscImageBox;

class TFrmMake : public QDialog {
    Q_OBJECT
  public:
    explicit TFrmMake(QWidget* parent = nullptr);
    ~TFrmMake() override;

    QGroupBox* RGOutType;
    QRadioButton* RbtnFormat[4];
    // The MP4's picture height and shape, offered while MP4 is chosen.
    QComboBox* CmbHdSize;
    QComboBox* CmbHdAspect;
    QLineEdit* EdtOut;
    QToolButton* SpeedButton3;
    QCheckBox* CboxTB;
    QGroupBox* GroupSync;
    QLabel* LPicTime;
    QLabel* LMusTime;
    QGroupBox* GroupAdvanced;
    QRadioButton* RbtnYS;
    QPushButton* Button1;
    QRadioButton* RbtnTP;
    QListWidget* Clb1;
    QCheckBox* CboxMH;
    QWidget* PnlBack;
    QLabel* ImgMpg;
    QGroupBox* GroupState;
    QLabel* Lguage;
    QLabel* LOverTine;
    DiscImageBox* BoxImage;
    QLabel* LCheck;  // the compliance check's line after a finished run
    QPushButton* SbtnMake;
    QPushButton* SbtnStop;

    albrava::DiscFormat Format() const;
    albrava::HdShape HdShape() const;
    QColor FillColor() const { return fillColor_; }
    bool Running() const { return running_; }
    // The outcome of the last production run.
    const albrava::ProductionResult& LastResult() const { return lastResult_; }

    // The preview's place in the panel for the chosen format.
    QRect PreviewRect() const;
    void ApplyFormat();
    void ChooseColor();
    void ChooseOutputFile();
    void StartProduction();
    void StopProduction();

  signals:
    // After each progress report of a running production, on the window's thread.
    void progressShown(int status, qint64 framesDone, qint64 totalFrames);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    class Observer;
    void onSyncToggled(bool on);
    void onBackgroundClicked(QListWidgetItem* item);
    void enableSettings(bool on);
    void fillPreview(const QColor& color);
    void showLatestFrame();
    void reportResult(const std::string& path);
    // The current album as the production takes it; what was taken otherwise than stored goes to WARNINGS.
    albrava::ProductionAlbum album(std::vector<std::string>* warnings = nullptr) const;
    // Refuses a production that cannot succeed, with the reason, and asks about NOTES (and a disk that
    // may be too small) before one starts.
    bool readyToStart(const albrava::ProductionAlbum& made, const albrava::ProductionSettings& settings,
                      std::vector<std::string> notes);

    QColor fillColor_ = Qt::black;
    int64_t musicSeconds_ = 0;
    int64_t picSeconds_ = 0;
    size_t picCount_ = 0;
    bool running_ = false;
    bool stopRequested_ = false;
    albrava::ProductionResult lastResult_;
    // The latest composed frame of a run, shown by the timer at a steady rate.
    QImage latestFrame_;
    bool frameWaiting_ = false;
    QTimer previewTimer_;
};
