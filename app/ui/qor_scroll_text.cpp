// TQorScrollText: a label whose text moves continuously across its area.
#include "app/ui/qor_scroll_text.h"

#include <cstdlib>

#include <QPainter>

#include "platform/codepage.h"

// Moves a text by one offset, scrollPos_, which ScrollStep changes on each timer tick and
// paintEvent adds to the left or top edge of the drawing rectangle. measure supplies the text size
// that tells ScrollStep when the text has left the area. A new text or direction goes through
// SetQorScrollText, which measures again and starts from offset 0.
TQorScrollText::TQorScrollText(QWidget* parent) : QWidget(parent) {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::green);
    pal.setColor(QPalette::WindowText, Qt::cyan);
    setPalette(pal);
    setAutoFillBackground(true);
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(12);
    setFont(f);
    resize(200, 17);
    ScrollTimer.setInterval(interval_);
    connect(&ScrollTimer, &QTimer::timeout, this, &TQorScrollText::ScrollStep);
    ScrollTimer.start();
}

void TQorScrollText::SetActive(bool value) {
    if (value == active_) return;
    active_ = value;
    if (active_)
        ScrollTimer.start();
    else
        ScrollTimer.stop();
}

void TQorScrollText::SetInterval(int value) {
    if (value == interval_) return;
    interval_ = value;
    ScrollTimer.setInterval(value);
}

void TQorScrollText::SetStep(int value) {
    // Too large a step is ignored without notice: in an area 200 wide, 199 is taken and 200 is
    // not. The width is the limit for vertical scrolling too.
    if (value != step_ && value < contentsRect().width()) step_ = value;
}

void TQorScrollText::SetScrollDirection(TScrollDirect value) {
    if (value == direction_) return;
    direction_ = value;
    // The offset counts from the left edge or the top edge, so the text is pinned there along the
    // axis it moves on. Wrapping is for vertical movement; a horizontal text would break at the
    // area's width.
    if (horizontal()) {
        wordWrap_ = false;
        alignment_ = taLeftJustify;
    } else {
        wordWrap_ = true;
        layout_ = tlTop;
    }
    SetQorScrollText(text_);
}

void TQorScrollText::SetAlignment(TAlignment value) {
    if (value == alignment_) return;
    alignment_ = horizontal() ? taLeftJustify : value;
    update();
}

void TQorScrollText::SetLayout(TTextLayout value) {
    if (value == layout_) return;
    layout_ = horizontal() ? value : tlTop;
    update();
}

void TQorScrollText::SetTransparent(bool value) {
    transparent_ = value;
    setAutoFillBackground(!value);
    update();
}

int TQorScrollText::drawFlags() const {
    int flags = 0;
    flags |= alignment_ == taCenter         ? Qt::AlignHCenter
             : alignment_ == taRightJustify ? Qt::AlignRight
                                            : Qt::AlignLeft;
    flags |= layout_ == tlCenter ? Qt::AlignVCenter : layout_ == tlBottom ? Qt::AlignBottom : Qt::AlignTop;
    if (wordWrap_) flags |= Qt::TextWordWrap;
    return flags;
}

// At font height 12, a line of two Chinese characters and two ASCII letters has 6 bytes, giving 12
// * 6 / 2 = 36.
int EstimateTextWidth(const QString& text, int fontHeight) {
    size_t longest = 0;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        // Bytes in the double-byte code page: Chinese characters count two, ASCII one.
        size_t bytes = codepage::utf8ToGbkLossy(line.toStdString()).size();
        longest = std::max(longest, bytes);
    }
    return static_cast<int>(std::abs(fontHeight) * static_cast<long long>(longest) / 2);
}

void TQorScrollText::measure() {
    QFontMetrics fm(font());
    QRect r = fm.boundingRect(contentsRect(), drawFlags() & ~(Qt::AlignVCenter | Qt::AlignBottom), text_);
    textWidth_ = r.width();
    textHeight_ = r.height();
    // pixelSize() is -1 for a font set in points, so the metrics' height stands in.
    int fontHeight = font().pixelSize() > 0 ? font().pixelSize() : fm.height();
    textWidth_ = std::max(textWidth_, EstimateTextWidth(text_, fontHeight));
}

void TQorScrollText::SetQorScrollText(const QString& value) {
    text_ = value;
    measure();
    scrollPos_ = 0;
    update();
}

void TQorScrollText::ScrollStep() {
    // The timer keeps running here, so a later SetStep sets the text moving again.
    if (step_ == 0) return;
    SetActive(false);
    // With the timer stopped and disconnected, a handler that runs an event loop or sets Active
    // cannot cause a nested step. The connect at the end must match this, or ticks would be lost
    // or counted twice.
    disconnect(&ScrollTimer, &QTimer::timeout, this, &TQorScrollText::ScrollStep);
    bool abort = false;
    const QRect client = contentsRect();
    bool left = false;
    int restart = 0;
    switch (direction_) {
        case sdLeft:
            scrollPos_ -= step_;
            // With a text 60 wide, an area 200 wide and step 5, offset -60 still counts as inside;
            // -65 has left, and the text restarts at 199.
            left = scrollPos_ < 0 && -scrollPos_ > textWidth_;
            restart = client.width() - 1;
            break;
        case sdRight:
            scrollPos_ += step_;
            left = scrollPos_ > 0 && scrollPos_ > client.width();
            // With the same sizes, 205 has left and the restart is 1 - 60 = -59, which puts the
            // text's last pixel column just inside the left edge.
            restart = 1 - textWidth_;
            break;
        case sdUp:
            scrollPos_ -= step_;
            left = scrollPos_ < 0 && -scrollPos_ > textHeight_;
            restart = client.height() - 1;
            break;
        case sdDown:
            scrollPos_ += step_;
            left = scrollPos_ > 0 && scrollPos_ > client.height();
            restart = 1 - textHeight_;
            break;
    }
    if (left) {
        // The handler gets the offset past the edge, before the restart. On abort that offset
        // stays and the timer remains off.
        if (OnFrameScrolled) OnFrameScrolled(direction_, scrollPos_, abort);
        if (!abort) scrollPos_ = restart;
    }
    update();
    if (!abort) SetActive(true);
    connect(&ScrollTimer, &QTimer::timeout, this, &TQorScrollText::ScrollStep);
}

void TQorScrollText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QRect r = contentsRect();
    if (horizontal())
        r.setLeft(r.left() + scrollPos_);
    else
        r.setTop(r.top() + scrollPos_);
    // Moving the left or top edge leaves the opposite edge in place and shrinks the rectangle: at
    // offset 199 in a 200 area 1 pixel is left. Widening it to the text size keeps the text from
    // being cut off.
    if (horizontal())
        r.setWidth(std::max(r.width(), textWidth_ + 1));
    else
        r.setHeight(std::max(r.height(), textHeight_ + 1));
    p.setPen(palette().color(QPalette::WindowText));
    p.setFont(font());
    p.drawText(r, drawFlags(), text_);
}
