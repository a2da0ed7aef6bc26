// TFrmEditP: the picture information editor, with a live preview of the chosen transition.
#pragma once

#include <QDialog>
#include <QImage>

class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;
class QTimer;

class TFrmEditP : public QDialog {
    Q_OBJECT
  public:
    static constexpr int PreviewWidth = 185;
    static constexpr int PreviewHeight = 153;
    static constexpr int MaxStayTime = 3600;

    // Edits the current picture of the store; `lvwP` is the main window's picture list (may be null).
    TFrmEditP(QWidget* owner, QTableWidget* lvwP);
    ~TFrmEditP() override;

    QLabel* Label1;
    QLineEdit* EdtTM;
    QLabel* Label3;
    QLineEdit* EdtSJ;
    QPushButton* Btn_X;
    QPushButton* BtnM;
    QPushButton* BtnToAll;
    QLabel* Label2;
    QListWidget* LbXG;
    QLabel* PnlXG;
    QLabel* ImgShow;
    QPushButton* SbtnPP;
    QPushButton* SbtnNP;
    QPushButton* BtnLookXG;
    QPushButton* BtnHelp;
    QPushButton* BtnSave;
    QPushButton* BtnExit;
    QTimer* Timer1;
    // The wait before the steps begin, during which the previous picture is shown.
    QTimer* PauseTimer;

    bool PreviewRunning() const { return running_; }
    int PreviewEffect() const { return effect_; }
    int PreviewProgress() const { return progress_; }
    // Effect steps drawn by the latest preview.
    int StepsDrawn() const { return steps_; }
    const QImage& OldPic() const { return oldPic_; }
    const QImage& NewPic() const { return newPic_; }
    // The picture ImgShow shows now.
    const QImage& Shown() const { return shown_; }
    // The empty-preview picture shown as the previous picture of the first one.
    static QImage EmptyPreview();
    // Album picture `index` letterboxed on black in the preview size, 24 bits; a black picture with
    // the file's name when it cannot be read.
    static QImage FittedPicture(int index);

    // Handlers, public so that tests reach them the way clicks do.
    void onStep(bool previous);
    void onLookXG();
    void onTimer();
    void onSave();
    void onToAll();
    void onMinusPlus(int delta);
    void onEffectClicked(int row);
    void beginSteps();

  protected:
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildControls();
    void showRecord();
    void changeCheck();
    void onStayTimeChanged();
    void showImage(const QImage& image);
    void endPreview();
    // The dwell time typed, or -1 when the edit is empty.
    int stayTimeValue() const;
    bool checkStayTime();
    void writeRow(int index);

    QTableWidget* lvwP_;
    QImage oldPic_, newPic_, current_, shown_;
    bool running_ = false;
    int effect_ = 0;
    int progress_ = 0;
    int steps_ = 0;
};
