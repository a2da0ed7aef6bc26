// TFrmMake: the production dialog, with the disc format, output file, synchronisation and background
// settings, the frame preview and the progress of a running production.
#include "app/ui/frm_make.h"

#include <cstring>
#include <filesystem>

#include <QApplication>
#include <QCloseEvent>
#include <QColorDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QUrl>
#include <QVBoxLayout>

#include "app/check/disc_check.h"
#include "app/check/disc_image.h"
#include "app/picture/picture.h"
#include "app/production/preflight.h"
#include "app/store/helpers.h"
#include "app/store/pub.h"
#include "app/ui/app_look.h"
#include "app/ui/disc_image_box.h"
#include "platform/paths.h"

namespace {
// The macro only marks these literals for the translation tools. The lookup happens in T at the
// moment of use, and the context named here must stay the same as the one T passes, or no
// translation is found.
const char* const kCaption = QT_TRANSLATE_NOOP("TFrmMake", "视频文件制作");
// The position is the meaning: the constructor gives button i the label i, and Format turns a
// checked button i into albrava::kDiscFormats[i]. A change of order here has to be made in step
// with that array, and with index 3, which gets the tooltip about high definition.
const char* const kFormats[4] = {"VCD", "SVCD", "DVD", "MP4"};
const char* const kHdSize = QT_TRANSLATE_NOOP("TFrmMake", "画面尺寸：");
const char* const kHdAspect = QT_TRANSLATE_NOOP("TFrmMake", "宽高比：");
const char* const kHdHint = QT_TRANSLATE_NOOP("TFrmMake", "高清H.264视频，适合手机、电视和网络播放");
const char* const kOutType = QT_TRANSLATE_NOOP("TFrmMake", "输出视频格式：");
const char* const kOutFile = QT_TRANSLATE_NOOP("TFrmMake", "输出文件：");
const char* const kSync = QT_TRANSLATE_NOOP("TFrmMake", "自动影音同步");
const char* const kSyncGroup = QT_TRANSLATE_NOOP("TFrmMake", "影音同步设置：");
const char* const kAdvancedGroup = QT_TRANSLATE_NOOP("TFrmMake", "视频高级设置：");
const char* const kColorFill = QT_TRANSLATE_NOOP("TFrmMake", "填充背景色");
const char* const kColorButton = QT_TRANSLATE_NOOP("TFrmMake", "颜色设置...");
const char* const kPictureFill = QT_TRANSLATE_NOOP("TFrmMake", "填充背景图（随机选取下列图片）");
const char* const kBlur = QT_TRANSLATE_NOOP("TFrmMake", "视频背景逐渐淡化效果");
const char* const kStateGroup = QT_TRANSLATE_NOOP("TFrmMake", "当前状态：");
const char* const kProgressStart = QT_TRANSLATE_NOOP("TFrmMake", "完成进度：0%");
const char* const kRemainingStart = QT_TRANSLATE_NOOP("TFrmMake", "剩余时间：00:00");
const char* const kMake = QT_TRANSLATE_NOOP("TFrmMake", "生成相册");
const char* const kStop = QT_TRANSLATE_NOOP("TFrmMake", "终止生成");
// reportResult fills %1 with the path of the kept file and %2 with its size, so a translation has
// to keep both places.
const char* const kKeptFile = QT_TRANSLATE_NOOP("TFrmMake", "已保留的文件：%1（%2 字节）");
const char* const kColorHint =
    QT_TRANSLATE_NOOP("TFrmMake", "当图片的高宽与视频的高宽的比\n值不同时将填充图片的背景色。");
const char* const kPictureHint =
    QT_TRANSLATE_NOOP("TFrmMake", "当图片的高宽与视频的高宽的比\n值不同时将填充图片的背景图。");
const char* const kPicTime = QT_TRANSLATE_NOOP("TFrmMake", "全部图片播放时间:");
const char* const kMusicTime = QT_TRANSLATE_NOOP("TFrmMake", "全部音乐播放时间:");
const char* const kTooShort = QT_TRANSLATE_NOOP("TFrmMake", "音乐太短,无法同步!请删除部分图片或者添加音乐。");
const char* const kTooShortCaption = QT_TRANSLATE_NOOP("TFrmMake", "错误提示");
// ChooseOutputFile splits the translated text at ";;" into single filters, so a translation must
// keep that separator.
const char* const kSaveFilter = QT_TRANSLATE_NOOP("TFrmMake", "MPEG文件(*.mpg);;所有文件(*.*)");
const char* const kSaveFilterMp4 = QT_TRANSLATE_NOOP("TFrmMake", "MP4文件(*.mp4);;所有文件(*.*)");
const char* const kOverwrite = QT_TRANSLATE_NOOP("TFrmMake", "文件已经存在是否要覆盖该文件");
const char* const kOverwriteCaption = QT_TRANSLATE_NOOP("TFrmMake", "文件保存");
const char* const kDone = QT_TRANSLATE_NOOP("TFrmMake", "相册生成完毕!");
const char* const kStopped = QT_TRANSLATE_NOOP("TFrmMake", "相册生成已终止!");
const char* const kFailed = QT_TRANSLATE_NOOP("TFrmMake", "创建相册视频文件出错，请重新制作！");
const char* const kFailedCaption = QT_TRANSLATE_NOOP("TFrmMake", "错误");
const char* const kFinished = QT_TRANSLATE_NOOP("TFrmMake", "文件生成完毕！请确定查看。");
const char* const kAbortedKept =
    QT_TRANSLATE_NOOP("TFrmMake", "相册生成已终止，已生成的部分文件已保留。请确定查看。");
const char* const kFinishedCaption = QT_TRANSLATE_NOOP("TFrmMake", "完成");
const char* const kView = QT_TRANSLATE_NOOP("TFrmMake", "确定");
const char* const kClose = QT_TRANSLATE_NOOP("TFrmMake", "取消");
const char* const kNoteCaption = QT_TRANSLATE_NOOP("TFrmMake", "提示");
const char* const kStartAnyway = QT_TRANSLATE_NOOP("TFrmMake", "仍然开始制作吗？");

// The text in the language the program speaks.
QString T(const char* s) {
    // Falls back to the Chinese source text when no translation is installed for the string.
    return QCoreApplication::translate("TFrmMake", s);
}

// NAME with the format's extension in place of its own.
QString withExtension(const QString& name, albrava::DiscFormat format) {
    // Only the last suffix is replaced: "/v/trip.old.avi" keeps "trip.old" and gets the format's
    // extension after it. A name without a folder comes back with "./" in front, because QFileInfo
    // gives "." as its path.
    QFileInfo fi(name);
    return fi.path() + "/" + fi.completeBaseName() + "." + albrava::OutputExtension(format);
}

// The save dialog asks about an existing file itself, for the name with the format's extension, before it
// closes.
class SaveDialog : public QFileDialog {
  public:
    SaveDialog(QWidget* parent, albrava::DiscFormat format) : QFileDialog(parent), format_(format) {}
    // ChooseOutputFile puts the accepted name through the same withExtension, so the question is
    // about the file that will really be written, not the name as typed. Returning without the
    // base call keeps the dialog open, so that another name can be entered.
    void accept() override {
        const QStringList files = selectedFiles();
        if (!files.isEmpty() && QFileInfo::exists(withExtension(files.first(), format_)) &&
            ui::ShowMessage(this, {T(kOverwriteCaption), T(kOverwrite), QMessageBox::Question,
                                   QMessageBox::Yes | QMessageBox::No}) != QMessageBox::Yes)
            return;
        QFileDialog::accept();
    }

  private:
    albrava::DiscFormat format_;
};

// QFileInfo already gives "." for a bare file name; the fallback covers an empty path, so callers
// can pass the result on as a folder in every case.
QString folderOf(const QString& path) {
    const QString dir = QFileInfo(path).path();
    return dir.isEmpty() ? QStringLiteral(".") : dir;
}
}  // namespace

// Reports a running production in the dialog; runs inside the library's callbacks on this thread.
class TFrmMake::Observer : public albrava::ProductionObserver {
  public:
    // Keeps a reference to the dialog and writes its private members directly. The object lives on
    // the stack of StartProduction, for the length of one run.
    explicit Observer(TFrmMake& dialog) : d_(dialog) {}

    void progress(const std::string& first, const std::string& second, int status, int64_t framesDone,
                  int64_t totalFrames) override {
        d_.Lguage->setText(ui::Q(first));
        d_.LOverTine->setText(ui::Q(second));
        // Sent before the nesting check below, so listeners also hear of reports that arrive while
        // events are already being processed.
        emit d_.progressShown(status, framesDone, totalFrames);
        // Painting, the preview's timer and the stop button are served from here. A nested report
        // (from a window that re-entered the loop) must not process events again.
        if (inEvents_) return;
        inEvents_ = true;
        // This call is what makes stopping possible: RunProduction blocks the window's thread, so
        // a click on the stop button reaches StopProduction only from here. The flag set there is
        // returned by abortRequested the next time the library asks.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        inEvents_ = false;
    }

    void frameShown(const albrava::FrameView& frame) override {
        // The frame may run bottom-up (negative stride), which QImage cannot wrap: copy row by row.
        QImage& view = d_.latestFrame_;
        // The buffer is reused from frame to frame and allocated again only when the frame size
        // changes. Format_BGR888 fits the three bytes per pixel copied below.
        if (view.size() != QSize(frame.width, frame.height))
            view = QImage(frame.width, frame.height, QImage::Format_BGR888);
        // QImage pads its rows to a multiple of four bytes, which is one more reason to address
        // each row by scanLine. A row 350 pixels wide has 1050 bytes of picture in a line of 1052.
        for (int y = 0; y < frame.height; ++y)
            std::memcpy(view.scanLine(y), albrava::Row(frame, y), static_cast<size_t>(frame.width) * 3);
        // Only marks the frame as new. showLatestFrame picks it up at the next timer tick, and
        // frames that arrive in between overwrite each other, so a fast run never builds up a
        // queue.
        d_.frameWaiting_ = true;
    }

    bool abortRequested() override { return d_.stopRequested_; }

  private:
    TFrmMake& d_;
    bool inEvents_ = false;
};

// Builds the widgets first, then connects them, then fills in the values from the store.
// ApplyFormat uses EdtOut, ImgMpg and PnlBack, so nothing may trigger it before these exist.
TFrmMake::TFrmMake(QWidget* parent) : QDialog(parent) {
    setObjectName("FrmMake");
    setWindowTitle(T(kCaption));

    RGOutType = new QGroupBox(T(kOutType), this);
    RGOutType->setObjectName("RGOutType");
    auto* outType = new QVBoxLayout(RGOutType);
    auto* formats = new QHBoxLayout;
    outType->addLayout(formats);
    for (int i = 0; i < 4; ++i) {
        RbtnFormat[i] = new QRadioButton(T(kFormats[i]), RGOutType);
        RbtnFormat[i]->setObjectName(QStringLiteral("RbtnFormat%1").arg(i));
        formats->addWidget(RbtnFormat[i]);
        // The signal is clicked and not toggled: toggled would come twice for one choice, from the
        // button losing the check and from the one gaining it. The setChecked call below does not
        // raise clicked either, so ApplyFormat does not run before the other widgets are built.
        connect(RbtnFormat[i], &QRadioButton::clicked, this, [this] { ApplyFormat(); });
    }
    formats->addStretch();
    RbtnFormat[0]->setChecked(true);
    RbtnFormat[3]->setToolTip(T(kHdHint));
    CmbHdSize = new QComboBox(RGOutType);
    CmbHdSize->setObjectName("CmbHdSize");
    // The value stored with each item is what HdShape reads back, as a number of lines here and as
    // a wide flag in the aspect box. The visible text can change without touching the settings.
    CmbHdSize->addItem(QStringLiteral("1080p"), 1080);
    CmbHdSize->addItem(QStringLiteral("720p"), 720);
    CmbHdAspect = new QComboBox(RGOutType);
    CmbHdAspect->setObjectName("CmbHdAspect");
    CmbHdAspect->addItem(QStringLiteral("16:9"), true);
    CmbHdAspect->addItem(QStringLiteral("4:3"), false);
    auto* hd = new QHBoxLayout;
    auto* sizeLabel = new QLabel(T(kHdSize), RGOutType);
    sizeLabel->setBuddy(CmbHdSize);
    auto* aspectLabel = new QLabel(T(kHdAspect), RGOutType);
    aspectLabel->setBuddy(CmbHdAspect);
    hd->addWidget(sizeLabel);
    hd->addWidget(CmbHdSize);
    hd->addSpacing(12);
    hd->addWidget(aspectLabel);
    hd->addWidget(CmbHdAspect);
    hd->addStretch();
    outType->addLayout(hd);
    // Connected after the items are added: the first addItem moves the index from -1 to 0 and
    // would call ApplyFormat while EdtOut and ImgMpg are still unset.
    for (QComboBox* box : {CmbHdSize, CmbHdAspect})
        connect(box, &QComboBox::currentIndexChanged, this, [this] { ApplyFormat(); });

    EdtOut = new QLineEdit(this);
    EdtOut->setObjectName("EdtOut");
    EdtOut->setReadOnly(true);
    SpeedButton3 = new QToolButton(this);
    SpeedButton3->setObjectName("SpeedButton3");
    SpeedButton3->setText(QStringLiteral("..."));
    auto* outRow = new QHBoxLayout;
    auto* outLabel = new QLabel(T(kOutFile), this);
    outLabel->setBuddy(EdtOut);
    outRow->addWidget(outLabel);
    outRow->addWidget(EdtOut, 1);
    outRow->addWidget(SpeedButton3);
    BoxImage = new DiscImageBox(this);
    // Connected before the first setText on EdtOut, so the box also follows the initial name, and
    // later the names set by ApplyFormat and ChooseOutputFile.
    connect(EdtOut, &QLineEdit::textChanged, BoxImage,
            [this] { BoxImage->Follow(Format(), EdtOut->text()); });

    CboxTB = new QCheckBox(T(kSync), this);
    CboxTB->setObjectName("CboxTB");
    GroupSync = new QGroupBox(T(kSyncGroup), this);
    LPicTime = new QLabel(GroupSync);
    LPicTime->setObjectName("LPicTime");
    LMusTime = new QLabel(GroupSync);
    LMusTime->setObjectName("LMusTime");
    auto* sync = new QVBoxLayout(GroupSync);
    sync->addWidget(CboxTB);
    sync->addWidget(LPicTime);
    sync->addWidget(LMusTime);

    GroupAdvanced = new QGroupBox(T(kAdvancedGroup), this);
    RbtnYS = new QRadioButton(T(kColorFill), GroupAdvanced);
    RbtnYS->setObjectName("RbtnYS");
    RbtnYS->setToolTip(T(kColorHint));
    RbtnYS->setChecked(true);
    Button1 = new QPushButton(T(kColorButton), GroupAdvanced);
    Button1->setObjectName("Button1");
    // Push buttons in a dialog are auto-default; without this the colour button would take over
    // the Enter key from SbtnMake while it has the focus.
    Button1->setAutoDefault(false);
    RbtnTP = new QRadioButton(T(kPictureFill), GroupAdvanced);
    RbtnTP->setObjectName("RbtnTP");
    RbtnTP->setToolTip(T(kPictureHint));
    Clb1 = new QListWidget(GroupAdvanced);
    Clb1->setObjectName("Clb1");
    Clb1->setMaximumHeight(90);
    CboxMH = new QCheckBox(T(kBlur), GroupAdvanced);
    CboxMH->setObjectName("CboxMH");
    auto* adv = new QGridLayout(GroupAdvanced);
    adv->addWidget(RbtnYS, 0, 0);
    adv->addWidget(Button1, 0, 1, Qt::AlignRight);
    adv->addWidget(RbtnTP, 1, 0, 1, 2);
    adv->addWidget(Clb1, 2, 0, 1, 2);
    adv->addWidget(CboxMH, 3, 0, 1, 2);

    PnlBack = new QWidget(this);
    PnlBack->setObjectName("PnlBack");
    // The fixed size takes effect at once, so PreviewRect can already calculate with it when
    // ApplyFormat runs in this constructor, before any layout has been done.
    PnlBack->setFixedSize(233, 189);
    PnlBack->setAutoFillBackground(true);
    QPalette back = PnlBack->palette();
    back.setColor(QPalette::Window, QColor(40, 44, 52));
    PnlBack->setPalette(back);
    // Belongs to no layout: its place comes from PreviewRect and has to be set again whenever the
    // format changes.
    ImgMpg = new QLabel(PnlBack);
    ImgMpg->setObjectName("ImgMpg");

    GroupState = new QGroupBox(T(kStateGroup), this);
    Lguage = new QLabel(T(kProgressStart), GroupState);
    Lguage->setObjectName("Lguage");
    LOverTine = new QLabel(T(kRemainingStart), GroupState);
    LOverTine->setObjectName("LOverTine");
    auto* state = new QVBoxLayout(GroupState);
    state->addWidget(Lguage);
    state->addWidget(LOverTine);
    LCheck = new QLabel(GroupState);
    LCheck->setObjectName("LCheck");
    LCheck->setWordWrap(true);
    LCheck->setTextInteractionFlags(Qt::TextSelectableByMouse);
    state->addWidget(LCheck);

    SbtnMake = new QPushButton(T(kMake), this);
    SbtnMake->setObjectName("SbtnMake");
    SbtnMake->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    SbtnMake->setDefault(true);
    SbtnStop = new QPushButton(T(kStop), this);
    SbtnStop->setObjectName("SbtnStop");
    SbtnStop->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
    SbtnStop->setAutoDefault(false);
    SbtnStop->setEnabled(false);

    auto* left = new QVBoxLayout;
    left->addWidget(RGOutType);
    left->addLayout(outRow);
    left->addWidget(BoxImage);
    left->addWidget(GroupSync);
    left->addWidget(GroupAdvanced, 1);
    auto* right = new QVBoxLayout;
    right->addWidget(PnlBack);
    right->addWidget(GroupState);
    right->addStretch();
    right->addWidget(SbtnMake);
    right->addWidget(SbtnStop);
    auto* main = new QHBoxLayout(this);
    main->setContentsMargins(12, 12, 12, 12);
    main->setSpacing(12);
    main->addLayout(left, 1);
    main->addLayout(right);
    resize(600, 470);

    connect(SpeedButton3, &QToolButton::clicked, this, [this] { ChooseOutputFile(); });
    connect(Button1, &QPushButton::clicked, this, [this] { ChooseColor(); });
    connect(CboxTB, &QCheckBox::toggled, this, [this](bool on) { onSyncToggled(on); });
    connect(Clb1, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { onBackgroundClicked(item); });
    // Reacts only to being switched on. Choosing the picture fill leaves the preview as it is
    // until a picture in the list is clicked.
    connect(RbtnYS, &QRadioButton::toggled, this, [this](bool on) {
        if (on) fillPreview(fillColor_);
    });
    connect(SbtnMake, &QPushButton::clicked, this, [this] { StartProduction(); });
    connect(SbtnStop, &QPushButton::clicked, this, [this] { StopProduction(); });
    // At most 25 repaints a second, whatever rate the frames come at.
    previewTimer_.setInterval(40);
    connect(&previewTimer_, &QTimer::timeout, this, [this] { showLatestFrame(); });

    const pub::AlbumStore& store = pub::Store();
    for (const std::string& name : albrava::ListBackgroundPictures(store.AppDir)) {
        auto* item = new QListWidgetItem(ui::Q(name), Clb1);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
    // With an empty list there is nothing to fill from, so only the colour fill can be chosen.
    RbtnTP->setEnabled(Clb1->count() > 0);
    // Has to come before ApplyFormat, which takes the folder from the text already in EdtOut.
    EdtOut->setText(ui::Q(albrava::NumberedOutputPath(VideosFolder(), albrava::DiscFormat::VCD)));
    ApplyFormat();
    const albrava::ProductionAlbum a = album();
    picCount_ = a.pictures.size();
    // Calculated without synchronisation, so that picSeconds_ holds the pictures' own total.
    // onSyncToggled puts that figure back when the box is unchecked, and tests the music length
    // against the picture count kept here.
    const albrava::Timeline t = albrava::ComputeTimeline(a.pictures, a.songs, false);
    musicSeconds_ = t.musicSeconds;
    picSeconds_ = t.picSeconds;
    setWindowTitle(tr("相册《%1》VCD视频文件制作").arg(ui::Q(a.name)));
    LPicTime->setText(T(kPicTime) + ui::Q(pub::SecondsToText(picSeconds_)));
    LMusTime->setText(T(kMusicTime) + ui::Q(pub::SecondsToText(musicSeconds_)));
}

TFrmMake::~TFrmMake() = default;

// Reads the store anew on each call, so a production takes the album as it is when the button is
// pressed. A caller that passes no list loses the warnings.
albrava::ProductionAlbum TFrmMake::album(std::vector<std::string>* warnings) const {
    std::vector<std::string> ignored;
    return albrava::ProductionAlbumOf(pub::Store(), warnings ? *warnings : ignored);
}

// Shows at most one refusal or one question. NOTES is taken by value because the space warning is
// added to it; with no notes and no warning the run starts without asking.
bool TFrmMake::readyToStart(const albrava::ProductionAlbum& made, const albrava::ProductionSettings& settings,
                            std::vector<std::string> notes) {
    // What the run would only meet after the encode is said now, before anything is written.
    const albrava::SpaceVerdict space = albrava::CheckSpace(
        settings, albrava::ComputeTimeline(made.pictures, made.songs, settings.synchronise));
    std::string refused = albrava::CheckBeforeProduction(made, settings);
    // The space refusal is used only when the first check found nothing, so the user sees a single
    // reason. The folder step below is skipped after either refusal, so these leave no new
    // directory behind.
    if (refused.empty()) refused = space.refused;
    // Last: a missing image folder given as "DIR/" is made here.
    if (refused.empty() && BoxImage->CboxImage->isChecked() && albrava::HasDiscRules(settings.format)) {
        const std::string given = ui::S(BoxImage->EdtImage->text().trimmed());
        refused = albrava::PrepareImageFolder(
            given, albrava::DiscImagePath(settings.format, settings.outputPath, given), made);
    }
    if (!refused.empty()) {
        ui::ShowMessage(this, {T(kFailedCaption), ui::Q(refused), QMessageBox::Warning, QMessageBox::Ok});
        return false;
    }
    if (!space.warning.empty()) notes.push_back(space.warning);
    if (notes.empty()) return true;
    QStringList lines;
    for (const std::string& n : notes) lines << ui::Q(n);
    lines << QString() << T(kStartAnyway);
    return ui::ShowMessage(this, {T(kNoteCaption), lines.join('\n'), QMessageBox::Question,
                                  QMessageBox::Yes | QMessageBox::No}) == QMessageBox::Yes;
}

albrava::DiscFormat TFrmMake::Format() const {
    for (int i = 0; i < 4; ++i)
        if (RbtnFormat[i]->isChecked()) return albrava::kDiscFormats[i];
    // Reached only when no button is checked; the constructor checks the first one, so this is a
    // fallback.
    return albrava::DiscFormat::VCD;
}

// Also answers while another format is chosen: the disabled boxes keep their selection, which is
// back in use when MP4 is chosen again.
albrava::HdShape TFrmMake::HdShape() const {
    albrava::HdShape shape;
    shape.lines = CmbHdSize->currentData().toInt();
    shape.wide = CmbHdAspect->currentData().toBool();
    return shape;
}

// Fits the frame's shape into the panel and centres it. The panel is 233 by 189, a ratio of about
// 1.23. A 1920 by 1080 frame is wider, so w is 233, h is 131.06 rounded to 131, and the top edge
// lies at (189 - 131) / 2 = 29. A 352 by 288 frame is narrower, so h is 189, w is 231 and the left
// edge lies at 1.
QRect TFrmMake::PreviewRect() const {
    const albrava::FormatPreset preset = albrava::PresetFor(Format(), HdShape());
    const int pw = PnlBack->width(), ph = PnlBack->height();
    int w, h;
    if (static_cast<double>(pw) / ph >= static_cast<double>(preset.frameW) / preset.frameH) {
        h = ph;
        w = static_cast<int>(pub::roundHalfEven(static_cast<double>(ph) * preset.frameW / preset.frameH));
    } else {
        w = pw;
        h = static_cast<int>(pub::roundHalfEven(static_cast<double>(pw) * preset.frameH / preset.frameW));
    }
    return QRect((pw - w) / 2, (ph - h) / 2, w, h);
}

// Keeps the folder but replaces the file name with a numbered one for the new format, so a name
// chosen by hand does not survive a change of format, size or aspect. If no numbered name comes
// back, the old text stays.
void TFrmMake::ApplyFormat() {
    const QString folder = folderOf(EdtOut->text());
    const std::string renumbered = albrava::NumberedOutputPath(ui::S(folder), Format());
    if (!renumbered.empty()) EdtOut->setText(ui::Q(renumbered));
    const bool mp4 = Format() == albrava::DiscFormat::MP4;
    CmbHdSize->setEnabled(mp4);
    CmbHdAspect->setEnabled(mp4);
    ImgMpg->setGeometry(PreviewRect());
    // Has to follow setGeometry, because fillPreview makes its pixmap in the label's current size.
    if (RbtnYS->isChecked()) fillPreview(fillColor_);
}

void TFrmMake::fillPreview(const QColor& color) {
    // A pixmap of zero width or height is null and cannot be filled, so each side is at least one
    // pixel.
    QPixmap pm(ImgMpg->size().expandedTo(QSize(1, 1)));
    pm.fill(color);
    // The pixmap already has the label's size. The frames and background pictures do not, which is
    // why showLatestFrame and onBackgroundClicked turn scaling on.
    ImgMpg->setScaledContents(false);
    ImgMpg->setPixmap(pm);
}

void TFrmMake::showLatestFrame() {
    if (!frameWaiting_) return;
    frameWaiting_ = false;
    // The label keeps the old picture until the new one is painted in its place: no empty panel between.
    ImgMpg->setScaledContents(true);
    // The pixmap is independent of latestFrame_, so the next frame can be written there without
    // disturbing the picture on screen.
    ImgMpg->setPixmap(QPixmap::fromImage(latestFrame_));
}

void TFrmMake::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    ImgMpg->setGeometry(PreviewRect());
}

void TFrmMake::ChooseColor() {
    const QColor c = QColorDialog::getColor(fillColor_, this, T(kColorButton));
    // An invalid colour means that the dialog was cancelled; the old colour and the preview stay.
    if (!c.isValid()) return;
    fillColor_ = c;
    fillPreview(c);
}

// With synchronisation on, the pictures last as long as the music, so the picture label shows the
// music's length. Switching it off brings back the pictures' own time.
void TFrmMake::onSyncToggled(bool on) {
    if (!on) {
        LPicTime->setText(T(kPicTime) + ui::Q(pub::SecondsToText(picSeconds_)));
        return;
    }
    if (albrava::CanSynchronise(musicSeconds_, picCount_)) {
        LPicTime->setText(T(kPicTime) + ui::Q(pub::SecondsToText(musicSeconds_)));
        return;
    }
    const QString detail = ui::Q(albrava::MusicNeeded(static_cast<double>(musicSeconds_), picCount_));
    ui::ShowMessage(
        this, {T(kTooShortCaption), T(kTooShort) + "\n" + detail, QMessageBox::Information, QMessageBox::Ok});
    // Without the blocker, unchecking would call this handler again. Nothing needs to be restored,
    // since the label has not been changed on this path.
    QSignalBlocker block(CboxTB);
    CboxTB->setChecked(false);
}

// Shows the clicked picture whatever its check mark says; the mark only decides whether a run may
// use it. A picture that cannot be loaded leaves the preview unchanged.
void TFrmMake::onBackgroundClicked(QListWidgetItem* item) {
    QImage img;
    if (!pic::LoadPictureImage(pub::Store().AppDir + "BackPic/" + ui::S(item->text()), img)) return;
    ImgMpg->setScaledContents(true);
    ImgMpg->setPixmap(QPixmap::fromImage(img));
}

void TFrmMake::ChooseOutputFile() {
    const QString folder = folderOf(EdtOut->text());
    SaveDialog dialog(this, Format());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // SaveDialog asks about overwriting itself. The built-in question would come on top of it, and
    // for the name without the format's extension.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setNameFilters(T(Format() == albrava::DiscFormat::MP4 ? kSaveFilterMp4 : kSaveFilter).split(";;"));
    dialog.setDirectory(folder);
    const std::string preset = albrava::NumberedOutputPath(ui::S(folder), Format());
    if (!preset.empty()) dialog.selectFile(ui::Q(preset));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    // The extension always follows the chosen format, whatever was typed or filtered. The new text
    // also becomes the source of the folder for later numbering.
    EdtOut->setText(withExtension(dialog.selectedFiles().first(), Format()));
}

// Covers what could change the settings during a run. In the synchronisation group only the check
// box is disabled, so the two times stay readable; the start and stop buttons are switched
// separately.
void TFrmMake::enableSettings(bool on) {
    RGOutType->setEnabled(on);
    SpeedButton3->setEnabled(on);
    CboxTB->setEnabled(on);
    GroupAdvanced->setEnabled(on);
    BoxImage->setEnabled(on);
}

// Does not return until the run has ended and its result has been shown. The running_ test is
// needed although SbtnMake is disabled at the start: StopProduction enables the button again while
// the run is still winding down, and a click then arrives here through processEvents.
void TFrmMake::StartProduction() {
    if (running_ || !BoxImage->ConfirmReplace(this, Format())) return;
    const std::string path = pub::trimText(ui::S(EdtOut->text()));

    albrava::ProductionSettings settings;
    settings.format = Format();
    settings.hd = HdShape();
    settings.synchronise = CboxTB->isChecked();
    settings.blur = CboxMH->isChecked();
    settings.outputPath = path;
    // The checked pictures are collected even when the colour fill is chosen; colorFill below
    // decides which of the two is used.
    for (int i = 0; i < Clb1->count(); ++i)
        if (Clb1->item(i)->checkState() == Qt::Checked)
            settings.background.backPics.push_back(pub::Store().AppDir + "BackPic/" +
                                                   ui::S(Clb1->item(i)->text()));
    // With every background unchecked there is nothing to pick from: the colour fills instead.
    settings.background.colorFill = RbtnYS->isChecked() || settings.background.backPics.empty();
    settings.background.red = static_cast<uint8_t>(fillColor_.red());
    settings.background.green = static_cast<uint8_t>(fillColor_.green());
    settings.background.blue = static_cast<uint8_t>(fillColor_.blue());
    std::vector<std::string> notes;
    const albrava::ProductionAlbum made = album(&notes);
    // Both questions come before any button, label or flag is changed, so a refusal can simply
    // return with nothing to undo in the dialog.
    if (!readyToStart(made, settings, notes)) return;
    QString spaceWarning;
    if (!BoxImage->ConfirmSpace(this, made, settings, spaceWarning)) return;
    // Until the run's own check replaces it, the line says the movie will not fit or which disc it needs.
    LCheck->setText(spaceWarning);
    LCheck->setStyleSheet(spaceWarning.isEmpty() ? QString() : QStringLiteral("color: #c0392b"));
    SbtnMake->setEnabled(false);
    SbtnStop->setEnabled(true);
    Lguage->setText(T(kProgressStart));

    enableSettings(false);
    running_ = true;
    // Has to be cleared before the run: a request left over from an earlier stopped run would end
    // this one as soon as the library asks.
    stopRequested_ = false;
    Observer observer(*this);
    // The previous run may have ended with a frame that was never shown; without this the first
    // timer tick would paint it.
    frameWaiting_ = false;
    previewTimer_.start();
    lastResult_ = albrava::RunProduction(made, settings, observer);
    previewTimer_.stop();
    DiscImageBox::Outcome disc;
    if (lastResult_.outcome == albrava::ProductionOutcome::Finished) {
        // running_ is still true here, so the window cannot be closed during this step and the
        // stop button still sets its flag.
        disc = BoxImage->Finish(made, settings, lastResult_, Lguage, stopRequested_);
        LCheck->setText(disc.checkLine);
        // What does not fit a disc stands out from the progress lines.
        LCheck->setStyleSheet(disc.fits ? QString() : QStringLiteral("color: #c0392b"));
    }
    running_ = false;
    enableSettings(true);
    // A stop can come during the encode or during the disc image step after it; both count as
    // stopped for the progress line.
    const bool aborted = lastResult_.outcome == albrava::ProductionOutcome::Aborted || disc.stopped;
    Lguage->setText(T(aborted ? kStopped : kDone));
    LOverTine->setText(T(kRemainingStart));
    SbtnMake->setEnabled(true);
    SbtnStop->setEnabled(false);
    ImgMpg->clear();
    // Trouble with the disc image is reported on its own. The movie was finished before that step,
    // so its result still follows.
    if (!disc.failure.isEmpty())
        ui::ShowMessage(this, {T(kFailedCaption), disc.failure, QMessageBox::Warning, QMessageBox::Ok});
    reportResult(path);
}

// Sorts the run into three endings: failed, stopped with nothing kept, and a file to look at. Only
// the last one offers to open a folder.
void TFrmMake::reportResult(const std::string& path) {
    std::error_code ec;
    // With the error code argument a path that cannot be examined counts as missing instead of
    // throwing. A finished run whose file is missing is then reported as failed.
    const bool exists = std::filesystem::exists(path, ec);
    const albrava::ProductionOutcome outcome = lastResult_.outcome;
    // The kept file in the window's own language; the command line has its own English line.
    const QString kept = lastResult_.partialPath.empty()
                             ? QString()
                             : T(kKeptFile).arg(ui::Q(lastResult_.partialPath)).arg(lastResult_.partialBytes);
    // A failed run is never reported as a finished file, even when part of it was written.
    if (outcome == albrava::ProductionOutcome::Failed ||
        (outcome == albrava::ProductionOutcome::Finished && !exists)) {
        // The run's own detail (English, with internal paths) stays in LastResult, not in front of the user.
        QString text = T(kFailed);
        if (!kept.isEmpty()) text += "\n" + kept;
        ui::ShowMessage(this, {T(kFailedCaption), text, QMessageBox::Information, QMessageBox::Ok});
        return;
    }
    if (outcome == albrava::ProductionOutcome::Aborted && kept.isEmpty()) {
        ui::ShowMessage(this, {T(kFinishedCaption), T(kStopped), QMessageBox::Information, QMessageBox::Ok});
        return;
    }
    const bool aborted = outcome == albrava::ProductionOutcome::Aborted;
    // A stopped run that gets this far has a kept file, because the case without one has returned
    // above.
    const QString text = aborted ? T(kAbortedKept) + "\n" + kept : T(kFinished);
    // After a stop the partial file may lie under another path than the requested one, so the
    // folder opened is taken from partialPath.
    const std::string shown = aborted ? lastResult_.partialPath : path;
    // The text asks for "确定": the button says so.
    if (ui::ShowMessage(this, {T(kFinishedCaption),
                               text,
                               QMessageBox::Information,
                               QMessageBox::Yes | QMessageBox::No,
                               {{QMessageBox::Yes, T(kView)}, {QMessageBox::No, T(kClose)}}}) ==
        QMessageBox::Yes)
        ui::OpenWithDesktop(this, QUrl::fromLocalFile(QFileInfo(ui::Q(shown)).absolutePath()));
}

// Only records the wish. The run ends later, when the library asks abortRequested, and
// StartProduction then resets the buttons and running_.
void TFrmMake::StopProduction() {
    if (!running_) return;
    stopRequested_ = true;
    SbtnMake->setEnabled(true);
    SbtnStop->setEnabled(false);
}

// StartProduction is still on the stack during a run and uses this dialog through its Observer, so
// the window has to stay until it returns.
void TFrmMake::closeEvent(QCloseEvent* event) {
    if (running_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// The Escape key comes here without passing through closeEvent, so the same guard is needed in
// both places.
void TFrmMake::reject() {
    if (running_) return;
    QDialog::reject();
}
