// The splash form TForm1login: shown at start-up and again as the about window.
#include "app/ui/frm_splash.h"

#include <chrono>
#include <thread>

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>

namespace {
// Paints a fixed-size picture in code and shows it in a frameless dialog with a version label on
// top. The constructor first blocks in SplashWait when asked to, then fills Image1 from
// SplashPicture and lays Label1 over it. Both labels let mouse presses through, so a press on
// either lands in mousePressEvent and closes the form. The size constants serve the pixmap, the
// form and the image label alike, but many drawing coordinates are literal pixels that do not
// follow them.
const char* const kVersionText = "Var 2009";
constexpr int kWidth = 711, kHeight = 292;
}  // namespace

long long SplashWait() {
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    // Cuts the clock to whole seconds, so the wait depends on where in a second it starts: from
    // 10.7 s the target is 12, and about 1300 ms are returned.
    auto wholeSeconds = [] {
        return std::chrono::duration_cast<std::chrono::seconds>(clock::now().time_since_epoch()).count();
    };
    const auto target = wholeSeconds() + 2;
    while (wholeSeconds() < target) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - start).count();
}

QPixmap TForm1login::SplashPicture() {
    QPixmap pm(kWidth, kHeight);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, kHeight);
    sky.setColorAt(0, QColor(20, 44, 86));
    sky.setColorAt(0.65, QColor(44, 96, 158));
    sky.setColorAt(1, QColor(232, 150, 80));
    // A new QPixmap starts with undefined pixels; this opaque fill covers them all, so it must
    // stay first.
    p.fillRect(pm.rect(), sky);
    QRadialGradient glow(QPointF(560, 250), 260);
    glow.setColorAt(0, QColor(255, 210, 140, 160));
    glow.setColorAt(1, QColor(255, 210, 140, 0));
    p.fillRect(pm.rect(), glow);
    // A fanned stack of photo frames on the left.
    const QColor frames[] = {QColor(250, 250, 246), QColor(244, 240, 230), QColor(255, 255, 255)};
    for (int i = 0; i < 3; ++i) {
        p.save();
        p.translate(150, 150);
        // The angles are -14, -2 and 10 degrees, and the last frame lies on top. Without save and
        // restore each turn would add to the one before.
        p.rotate(-14 + i * 12);
        p.setPen(QPen(QColor(0, 0, 0, 60), 1));
        p.setBrush(frames[i]);
        p.drawRect(QRectF(-85, -62, 170, 124));
        QLinearGradient photo(0, -52, 0, 52);
        photo.setColorAt(0, QColor(90 + i * 40, 150, 210 - i * 30));
        photo.setColorAt(1, QColor(60, 120 + i * 20, 80));
        p.setPen(Qt::NoPen);
        p.setBrush(photo);
        p.drawRect(QRectF(-75, -52, 150, 94));
        p.restore();
    }
    // A strip of film across the bottom.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(16, 18, 22, 200));
    p.drawRect(0, 236, kWidth, 38);
    p.setBrush(QColor(230, 230, 230, 180));
    // Holes are 10 wide with 12 between them; x runs from 8 to 690, so the last one ends at 700,
    // inside the 711 width.
    for (int x = 8; x < kWidth; x += 22) {
        p.drawRect(x, 240, 10, 6);
        p.drawRect(x, 264, 10, 6);
    }
    QFont title(QStringLiteral("DejaVu Sans"));
    title.setPixelSize(54);
    title.setBold(true);
    p.setFont(title);
    // The shadow goes first, 3 pixels right and down, so that the white title covers it.
    p.setPen(QColor(0, 0, 0, 90));
    p.drawText(QRect(303, 33, 400, 80), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("albrava"));
    p.setPen(Qt::white);
    p.drawText(QRect(300, 30, 400, 80), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("albrava"));
    QFont sub(QStringLiteral("黑体"));
    sub.setPixelSize(20);
    p.setFont(sub);
    p.setPen(QColor(235, 240, 250));
    p.drawText(QRect(302, 130, 400, 30), Qt::AlignLeft, tr("电子相册 · 影音光盘制作"));
    p.setPen(QColor(210, 220, 235));
    sub.setPixelSize(13);
    p.setFont(sub);
    p.drawText(QRect(302, 166, 400, 24), Qt::AlignLeft, tr("VCD · SVCD · DVD"));
    return pm;
}

TForm1login::TForm1login(QWidget* parent, bool wait) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName("Form1login");
    setWindowTitle(QStringLiteral("Form1login"));
    if (wait) SplashWait();
    setFixedSize(kWidth, kHeight);
    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    Image1->setGeometry(0, 0, kWidth, kHeight);
    Image1->setScaledContents(true);
    Image1->setPixmap(SplashPicture());
    // Created after Image1, so it stacks above the picture.
    Label1 = new QLabel(QString::fromLatin1(kVersionText), this);
    Label1->setObjectName("Label1");
    QFont f(QStringLiteral("黑体"));
    f.setPixelSize(19);
    f.setBold(true);
    Label1->setFont(f);
    Label1->setStyleSheet("color: white; background: transparent;");
    Label1->move(600, 96);
    // Comes after the font and style are set, because the text's extent depends on them.
    Label1->adjustSize();
    // Clicks on the picture reach the form, which closes.
    Image1->setAttribute(Qt::WA_TransparentForMouseEvents);
    Label1->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TForm1login::mousePressEvent(QMouseEvent* event) {
    event->accept();
    close();
}
