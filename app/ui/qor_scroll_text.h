// TQorScrollText: a label whose text moves continuously across its area.
#pragma once

#include <functional>

#include <QTimer>
#include <QWidget>

enum TScrollDirect { sdLeft, sdRight, sdUp, sdDown };
enum TTextLayout { tlTop, tlCenter, tlBottom };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };

// Raised when the text has left the area; setting Abort stops the control after this pass.
using TFrameScrolledEvent = std::function<void(TScrollDirect Direct, int CurPos, bool& Abort)>;

class TQorScrollText : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool Active READ Active WRITE SetActive)
    Q_PROPERTY(int Interval READ Interval WRITE SetInterval)
    Q_PROPERTY(int Step READ Step WRITE SetStep)
    Q_PROPERTY(QString QorScrollText READ QorScrollText WRITE SetQorScrollText)
    Q_PROPERTY(bool Transparent READ Transparent WRITE SetTransparent)

  public:
    explicit TQorScrollText(QWidget* parent = nullptr);

    bool Active() const { return active_; }
    void SetActive(bool value);
    int Interval() const { return interval_; }
    void SetInterval(int value);
    int Step() const { return step_; }
    void SetStep(int value);
    TScrollDirect ScrollDirection() const { return direction_; }
    void SetScrollDirection(TScrollDirect value);
    QString QorScrollText() const { return text_; }
    void SetQorScrollText(const QString& value);
    TTextLayout Layout() const { return layout_; }
    void SetLayout(TTextLayout value);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment value);
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool value);
    bool WordWrap() const { return wordWrap_; }

    TFrameScrolledEvent OnFrameScrolled;

    int ScrollPos() const { return scrollPos_; }
    int TextWidth() const { return textWidth_; }
    int TextHeight() const { return textHeight_; }

    // One timer step; public so that the step can be driven without waiting for the timer.
    void ScrollStep();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool horizontal() const { return direction_ == sdLeft || direction_ == sdRight; }
    int drawFlags() const;
    void measure();

    QTimer ScrollTimer;
    bool active_ = true;
    int interval_ = 200;
    int step_ = 5;
    TScrollDirect direction_ = sdLeft;
    TTextLayout layout_ = tlCenter;
    TAlignment alignment_ = taLeftJustify;
    bool transparent_ = false;
    bool wordWrap_ = false;
    QString text_;
    int scrollPos_ = 0;
    int textWidth_ = 0;
    int textHeight_ = 0;
};

// The width estimate for double-byte text: |font height| × bytes div 2, using the longest line.
int EstimateTextWidth(const QString& text, int fontHeight);
