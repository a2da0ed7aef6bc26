// The picture information editor: title, dwell time and effect of each picture, and the preview.
#include "app/ui/frm_edit_p.h"

#include <algorithm>

#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QRegularExpression>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/picture/picture.h"
#include "app/store/helpers.h"
#include "app/store/pub.h"
#include "app/transitions/effects.h"
#include "app/ui/app_look.h"
#include "app/ui/frm_main.h"  // SelectRow
#include "platform/random.h"

namespace {

const char* const kCaption = QT_TRANSLATE_NOOP("TFrmEditP", "图片编辑");
const char* const kLook = QT_TRANSLATE_NOOP("TFrmEditP", "效果预览");
const char* const kStopLook = QT_TRANSLATE_NOOP("TFrmEditP", "停止预览");
// The limits are written out in the text, so it must change together with MaxStayTime, as must the
// four-digit length of EdtSJ.
const char* const kBadStayTime = QT_TRANSLATE_NOOP("TFrmEditP", "停留时间应为1到3600之间的整数。");

// The text in the language the program speaks.
QString T(const char* s) {
    return QCoreApplication::translate("TFrmEditP", s);
}

// Goes through the store's own trimText, so changeCheck and onSave agree on what counts as
// surrounding space.
QString trimmed(const QString& s) {
    return ui::Q(pub::trimText(ui::S(s)));
}

// The pixels are uninitialised; each caller has to paint the whole area before using it.
QImage blankPreview() {
    return QImage(TFrmEditP::PreviewWidth, TFrmEditP::PreviewHeight, QImage::Format_RGB32);
}

// The effects draw on 24-bit blue-green-red rows.
QImage toWorkDepth(const QImage& image) {
    return image.convertToFormat(QImage::Format_BGR888);
}

// Points into the image without copying, so it is valid only while the image lives and keeps its
// buffer. The non-const bits() first detaches an image that shares its pixels, so drawing through
// the view leaves other copies alone.
Bitmap24 view(QImage& image) {
    return Bitmap24{image.width(), image.height(), image.bytesPerLine(), image.bits()};
}

// The caption is looked up under "TFrmEditP"; one without a translation, like "+", comes back
// unchanged. Auto-default is off so that Enter in an edit presses no button.
QPushButton* button(QWidget* parent, const char* name, const char* caption) {
    auto* b = new QPushButton(T(caption), parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

}  // namespace

QImage TFrmEditP::EmptyPreview() {
    QImage img = blankPreview();
    QPainter p(&img);
    p.drawPixmap(img.rect(), ui::EmptyPreviewPicture());
    p.end();
    return toWorkDepth(img);
}

QImage TFrmEditP::FittedPicture(int index) {
    const pub::AlbumStore& store = pub::Store();
    QImage img = blankPreview();
    img.fill(Qt::black);
    QImage picture;
    const std::string path = store.PicPath(index);
    pub::FitRect r;
    QPainter p(&img);
    // The tests run in order: the size is read only after the picture has loaded, and r is used
    // only when ShowFitted succeeds.
    if (!path.empty() && pic::LoadPictureImage(path, picture) &&
        pub::ShowFitted(picture.width(), picture.height(), img.width(), img.height(), r)) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRect(r.left, r.top, r.width, r.height), picture);
    } else {
        // Nothing to fit: black, with the name the user imported it under (not the stored copy's) so
        // the user knows which picture is missing.
        const QString name = index >= 0 && index < store.PicCount()
                                 ? ui::Q(pub::trimText(store.Pics[index].Remark()))
                                 : QString();
        p.setPen(Qt::white);
        p.drawText(img.rect().adjusted(4, 4, -4, -4), Qt::AlignCenter | Qt::TextWrapAnywhere, name);
    }
    // Painting ends before the pixels are converted. The result has the same size and format as
    // EmptyPreview, so either can be the old picture of a preview.
    p.end();
    return toWorkDepth(img);
}

TFrmEditP::TFrmEditP(QWidget* owner, QTableWidget* lvwP) : QDialog(owner), lvwP_(lvwP) {
    setObjectName("FrmEditP");
    setWindowTitle(T(kCaption));
    buildControls();
    const pub::AlbumStore& store = pub::Store();
    // With five pictures, CurPic 0 turns off "previous" and CurPic 4 turns off "next". onStep
    // keeps this up to date afterwards.
    SbtnPP->setEnabled(store.CurPic != 0);
    SbtnNP->setEnabled(store.CurPic != store.PicCount() - 1);
    BtnSave->setEnabled(false);
    showRecord();
}

TFrmEditP::~TFrmEditP() = default;

void TFrmEditP::buildControls() {
    auto* info = new QGroupBox(tr("图片信息编辑："), this);
    auto* g = new QGridLayout(info);
    Label1 = new QLabel(tr("图片题目："), info);
    EdtTM = new QLineEdit(info);
    EdtTM->setObjectName("EdtTM");
    EdtTM->setMaxLength(36);
    Label3 = new QLabel(tr("停留时间："), info);
    EdtSJ = new QLineEdit(T("3"), info);
    EdtSJ->setObjectName("EdtSJ");
    EdtSJ->setMaxLength(4);
    EdtSJ->installEventFilter(this);
    Btn_X = button(info, "Btn_X", "-");
    BtnM = button(info, "BtnM", "+");
    BtnToAll = button(info, "BtnToAll", QT_TRANSLATE_NOOP("TFrmEditP", "到全部"));
    BtnToAll->setToolTip(tr("将当前时间应用到本相册的所有图片"));
    for (QPushButton* b : {Btn_X, BtnM}) b->setFixedWidth(28);
    Label2 = new QLabel(tr("变幻效果："), info);
    LbXG = new QListWidget(info);
    LbXG->setObjectName("LbXG");
    // The row number is the effect number, which showRecord, changeCheck and onSave rely on, so
    // the list must not be sorted or filtered. Row 0 names no single effect: the preview then
    // draws one at random.
    for (int e = 0; e <= EffectCount; ++e) LbXG->addItem(ui::Q(pub::EffectListText(e)));
    // Wide enough for the longest effect name beside the vertical bar: no horizontal scrolling.
    LbXG->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    LbXG->setTextElideMode(Qt::ElideRight);
    // sizeHintForColumn measures the items, so the list must be filled before this.
    LbXG->setMinimumWidth(LbXG->sizeHintForColumn(0) + 2 * LbXG->frameWidth() +
                          LbXG->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 4);
    g->addWidget(Label1, 0, 0);
    g->addWidget(EdtTM, 0, 1, 1, 4);
    g->addWidget(Label3, 1, 0);
    g->addWidget(EdtSJ, 1, 1);
    g->addWidget(Btn_X, 1, 2);
    g->addWidget(BtnM, 1, 3);
    g->addWidget(BtnToAll, 1, 4);
    g->addWidget(Label2, 2, 0, Qt::AlignTop);
    g->addWidget(LbXG, 2, 1, 1, 4);

    auto* look = new QGroupBox(tr("效果预览："), this);
    auto* lv = new QVBoxLayout(look);
    PnlXG = new QLabel(look);
    PnlXG->setObjectName("PnlXG");
    PnlXG->setFixedSize(PreviewWidth, PreviewHeight);
    PnlXG->setStyleSheet("background: silver;");
    ImgShow = new QLabel(PnlXG);
    ImgShow->setObjectName("ImgShow");
    ImgShow->setGeometry(0, 0, PreviewWidth, PreviewHeight);
    lv->addWidget(PnlXG, 0, Qt::AlignCenter);

    auto* control = new QGroupBox(tr("查看控制："), this);
    auto* cv = new QHBoxLayout(control);
    SbtnPP = button(control, "SbtnPP", QT_TRANSLATE_NOOP("TFrmEditP", "上一张"));
    SbtnNP = button(control, "SbtnNP", QT_TRANSLATE_NOOP("TFrmEditP", "下一张"));
    BtnLookXG = button(control, "BtnLookXG", kLook);
    for (QPushButton* b : {SbtnPP, SbtnNP, BtnLookXG}) cv->addWidget(b);
    lv->addWidget(control);

    BtnHelp = button(this, "BtnHelp", QT_TRANSLATE_NOOP("TFrmEditP", "帮助"));
    BtnSave = button(this, "BtnSave", QT_TRANSLATE_NOOP("TFrmEditP", "保存"));
    BtnExit = button(this, "BtnExit", QT_TRANSLATE_NOOP("TFrmEditP", "返回"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BtnHelp);
    buttons->addStretch(1);
    buttons->addWidget(BtnSave);
    buttons->addWidget(BtnExit);

    auto* top = new QHBoxLayout;
    top->addWidget(info, 1);
    top->addWidget(look);
    auto* outer = new QVBoxLayout(this);
    outer->addLayout(top);
    outer->addLayout(buttons);

    Timer1 = new QTimer(this);
    // onTimer adds 4 per tick, so a preview draws at 4, 8 and so on up to 96, which is 24 steps,
    // and ends on the 25th tick after about 1.25 seconds.
    Timer1->setInterval(50);
    PauseTimer = new QTimer(this);
    PauseTimer->setInterval(1000);
    PauseTimer->setSingleShot(true);

    // Connected last, so filling the controls above sets off no handler.
    connect(EdtTM, &QLineEdit::textChanged, this, [this] { changeCheck(); });
    connect(EdtSJ, &QLineEdit::textChanged, this, [this] { onStayTimeChanged(); });
    // Moving through the list with the keys only updates the save button; a click, connected next,
    // also starts the preview.
    connect(LbXG, &QListWidget::currentRowChanged, this, [this] { changeCheck(); });
    connect(LbXG, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { onEffectClicked(LbXG->row(item)); });
    connect(Btn_X, &QPushButton::clicked, this, [this] { onMinusPlus(-1); });
    connect(BtnM, &QPushButton::clicked, this, [this] { onMinusPlus(1); });
    connect(BtnToAll, &QPushButton::clicked, this, [this] { onToAll(); });
    connect(SbtnPP, &QPushButton::clicked, this, [this] { onStep(true); });
    connect(SbtnNP, &QPushButton::clicked, this, [this] { onStep(false); });
    connect(BtnLookXG, &QPushButton::clicked, this, [this] { onLookXG(); });
    connect(BtnSave, &QPushButton::clicked, this, [this] { onSave(); });
    connect(BtnExit, &QPushButton::clicked, this, [this] { close(); });
    connect(Timer1, &QTimer::timeout, this, [this] { onTimer(); });
    connect(PauseTimer, &QTimer::timeout, this, [this] { beginSteps(); });
}

void TFrmEditP::showRecord() {
    const pub::AlbumStore& store = pub::Store();
    const int i = store.CurPic;
    if (i < 0 || i >= store.PicCount()) return;
    const pub::TPicRec& rec = store.Pics[i];
    EdtTM->setText(ui::Q(rec.Title()));
    // Emits textChanged, so onStayTimeChanged may correct a stored value: a stored 0 appears as 3,
    // and the save button then lights up because the edit differs from the record.
    EdtSJ->setText(QString::number(rec.StayTime()));
    const int effect = rec.Effect();
    // An effect number outside the list selects no row; onSave would store that as 0.
    LbXG->setCurrentRow(effect >= 0 && effect <= EffectCount ? effect : -1);
    current_ = FittedPicture(i);
    showImage(current_);
    setWindowTitle(tr("图片编辑[第[%1]张]").arg(i + 1));
    // The setters above already ran changeCheck with half of the fields filled; this last call
    // settles the button on the complete record.
    changeCheck();
}

void TFrmEditP::changeCheck() {
    const pub::AlbumStore& store = pub::Store();
    if (store.CurPic < 0 || store.CurPic >= store.PicCount()) return;
    const pub::TPicRec& rec = store.Pics[store.CurPic];
    // Spaces around the title do not count as a change. An emptied dwell time does, so saving is
    // offered, but checkStayTime then refuses it.
    const bool changed = trimmed(EdtTM->text()) != ui::Q(pub::trimText(rec.Title())) ||
                         trimmed(EdtSJ->text()) != QString::number(rec.StayTime()) ||
                         LbXG->currentRow() != rec.Effect();
    BtnSave->setEnabled(changed);
}

bool TFrmEditP::eventFilter(QObject* watched, QEvent* event) {
    if (watched == EdtSJ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Backspace) return true;
        const QString text = key->text();
        const bool digits =
            std::all_of(text.begin(), text.end(), [](QChar c) { return c >= '0' && c <= '9'; });
        // Keys without text, such as the arrows, pass. Delete can carry a control character as its
        // text, so it is let through by name.
        if (!text.isEmpty() && key->key() != Qt::Key_Delete && !digits) return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TFrmEditP::onStayTimeChanged() {
    QString text = EdtSJ->text();
    // Text can arrive without key presses, by pasting from the context menu, so it is cleaned here
    // as well: "12a" becomes 12, "007" becomes 7, 0 becomes 3 and 9999 becomes 3600. An empty edit
    // is left empty so that a new number can be typed.
    text.remove(QRegularExpression("[^0-9]"));
    if (!text.isEmpty()) {
        const int value = text.toInt();
        if (value == 0)
            text = "3";
        else if (value > MaxStayTime)
            text = QString::number(MaxStayTime);
        else
            text = QString::number(value);
    }
    if (text != EdtSJ->text()) {
        // Without the block, setText would call this handler again. The block also keeps
        // changeCheck from running, hence the call below.
        QSignalBlocker block(EdtSJ);
        EdtSJ->setText(text);
    }
    changeCheck();
}

int TFrmEditP::stayTimeValue() const {
    bool ok = false;
    const int v = EdtSJ->text().toInt(&ok);
    return ok ? v : -1;
}

bool TFrmEditP::checkStayTime() {
    const int v = stayTimeValue();
    // onStayTimeChanged already keeps numbers within 1 to 3600, so in practice it is the empty
    // edit, read as -1, that fails here.
    if (v >= 1 && v <= MaxStayTime) return true;
    ui::ShowMessage(this, {tr("提示"), T(kBadStayTime), QMessageBox::Information, QMessageBox::Ok});
    EdtSJ->setFocus();
    return false;
}

void TFrmEditP::onMinusPlus(int delta) {
    int v = stayTimeValue();
    // An empty edit counts as 3, so "+" gives 4. At the other end, 3600 stays 3600.
    if (v < 0) v = 3;
    EdtSJ->setText(QString::number(std::clamp(v + delta, 0, MaxStayTime)));
}

void TFrmEditP::writeRow(int index) {
    const pub::AlbumStore& store = pub::Store();
    // The list may be absent or have fewer rows than the album has pictures, so the index is
    // checked against both.
    if (!lvwP_ || index < 0 || index >= lvwP_->rowCount() || index >= store.PicCount()) return;
    const pub::TPicRec& rec = store.Pics[index];
    const QString cells[] = {QString::number(rec.StayTime()), ui::Q(pub::EffectName(rec.Effect())),
                             ui::Q(rec.Title()), ui::Q(rec.Remark())};
    for (int c = 0; c < 4; ++c) {
        // Column 0 is left alone; the four texts go to columns 1 to 4. A cell without an item gets
        // a new one, which the table then owns.
        if (QTableWidgetItem* item = lvwP_->item(index, c + 1))
            item->setText(cells[c]);
        else
            lvwP_->setItem(index, c + 1, new QTableWidgetItem(cells[c]));
    }
}

void TFrmEditP::onSave() {
    pub::AlbumStore& store = pub::Store();
    const int i = store.CurPic;
    if (i < 0 || i >= store.PicCount() || !checkStayTime()) return;
    const std::string title = ui::S(trimmed(EdtTM->text()));
    // CheckTitle returns the reason for a refusal, or an empty string. All checks come before the
    // store is touched, so a refused title changes nothing.
    if (const std::string why = pub::CheckTitle(title); !why.empty()) {
        ui::ShowError(this,
                      ui::Q(why));  // refused whole, never cut: the text stays for the person to shorten
        return;
    }
    BtnSave->setEnabled(false);
    // With no row selected currentRow is -1, which is stored as 0.
    const int stay = stayTimeValue(), effect = std::max(LbXG->currentRow(), 0);
    try {
        // The three fields are set within one EditPic call, so they reach the store as a single
        // edit.
        store.EditPic(i, [&](pub::TPicRec& rec) {
            rec.setTitle(title);
            rec.setStayTime(stay);
            rec.setEffect(effect);
        });
    } catch (const std::exception& e) {
        ui::ShowError(this, ui::Q(e.what()));
    }
    // Reads the record back from the store rather than from the edits, so after a failed write too
    // the row shows what the store holds.
    writeRow(i);
}

void TFrmEditP::onToAll() {
    if (!checkStayTime()) return;
    pub::AlbumStore& store = pub::Store();
    const int v = stayTimeValue();
    try {
        // Only the dwell time goes to the other pictures; a title or effect changed in the form
        // still needs the save button.
        store.EditAllPics([v](pub::TPicRec& p) { p.setStayTime(v); });
    } catch (const std::exception& e) {
        ui::ShowError(this, ui::Q(e.what()));
    }
    for (int i = 0; i < store.PicCount(); ++i) {
        if (lvwP_ && i < lvwP_->rowCount()) {
            if (QTableWidgetItem* item = lvwP_->item(i, 1)) item->setText(EdtSJ->text());
        }
    }
}

void TFrmEditP::onStep(bool previous) {
    pub::AlbumStore& store = pub::Store();
    const int next = store.CurPic + (previous ? -1 : 1);
    if (next < 0 || next >= store.PicCount()) return;
    // Must be set before showRecord, which takes the picture to show from CurPic.
    store.CurPic = next;
    (previous ? SbtnNP : SbtnPP)->setEnabled(true);
    // A step always makes the way back possible; only the direction taken can run out. With three
    // pictures, going from 1 to 2 enables "previous" and disables "next".
    if (previous ? next == 0 : next == store.PicCount() - 1) (previous ? SbtnPP : SbtnNP)->setEnabled(false);
    BtnSave->setEnabled(false);
    showRecord();
    if (lvwP_ && next < lvwP_->rowCount()) {
        SelectRow(lvwP_, next);
        lvwP_->scrollToItem(lvwP_->item(next, 0));
    }
}

void TFrmEditP::onEffectClicked(int row) {
    // The list elides long names, so the tooltip carries the whole text.
    if (QListWidgetItem* item = LbXG->item(row)) LbXG->setToolTip(item->text());
    changeCheck();
    // onLookXG is a toggle: a click on an effect while a preview runs stops that preview.
    onLookXG();
}

void TFrmEditP::onLookXG() {
    if (running_) {
        running_ = false;
        BtnLookXG->setText(T(kLook));
        // During the wait Timer1 is not running, so no tick would come to finish the preview; the
        // new picture is shown here instead.
        if (PauseTimer->isActive()) {
            // Stopped while the previous picture was still waiting: the steps never begin.
            PauseTimer->stop();
            showImage(newPic_);
        }
        // Once the steps have begun, this makes the next tick the last: onTimer gets 104, draws
        // nothing and calls endPreview.
        progress_ = 100;
        return;
    }
    // A preview stopped a moment ago may still have its final tick pending, which would end the
    // new preview at once.
    Timer1->stop();
    running_ = true;
    BtnLookXG->setText(T(kStopLook));
    newPic_ = current_;
    const pub::AlbumStore& store = pub::Store();
    // The first picture has no predecessor, so its preview starts from the empty-preview picture.
    if (store.PicCount() > 1 && store.CurPic != 0)
        oldPic_ = FittedPicture(store.CurPic - 1);
    else
        oldPic_ = EmptyPreview();
    showImage(oldPic_);
    // The previous picture stays a second; the window keeps answering meanwhile.
    PauseTimer->start();
}

void TFrmEditP::beginSteps() {
    // When this is called directly rather than by the timer, a pending timeout would otherwise
    // restart the steps midway.
    PauseTimer->stop();
    const int row = LbXG->currentRow();
    if (row >= 1 && row <= EffectCount) {
        effect_ = row;
    } else {
        Randomize();
        // Relies on Random(n) giving 0 to n-1, which keeps the effect within 1 to EffectCount.
        effect_ = 1 + Random(EffectCount);
    }
    progress_ = 0;
    steps_ = 0;
    Timer1->start();
}

void TFrmEditP::onTimer() {
    progress_ += 4;
    const TEffect* effect = FindEffect(effect_);
    // An unknown effect, or pictures of different sizes, ends the preview on its first tick
    // without drawing.
    if (progress_ < 100 && effect && oldPic_.size() == newPic_.size()) {
        // The effect draws straight onto oldPic_, so each step builds on the one before and
        // oldPic_ gradually turns into the new picture. onLookXG therefore loads it afresh for
        // every preview.
        effect->Proc(view(oldPic_), view(newPic_), TRect{0, 0, oldPic_.width(), oldPic_.height()}, 5,
                     progress_);
        ++steps_;
        showImage(oldPic_);
        return;
    }
    endPreview();
}

void TFrmEditP::endPreview() {
    Timer1->stop();
    // Whatever the last step left behind, the preview ends on the exact new picture.
    showImage(newPic_);
    running_ = false;
    BtnLookXG->setText(T(kLook));
}

void TFrmEditP::showImage(const QImage& image) {
    // Shares its pixels with the image passed in until one of them is written to; the next effect
    // step detaches oldPic_, so shown_ keeps what is on screen.
    shown_ = image;
    ImgShow->setPixmap(QPixmap::fromImage(image));
}

void TFrmEditP::hideEvent(QHideEvent* event) {
    // Closing hides the dialog too. Either timer may be the active one, PauseTimer during the wait
    // and Timer1 during the steps, so both are stopped.
    Timer1->stop();
    PauseTimer->stop();
    QDialog::hideEvent(event);
}
