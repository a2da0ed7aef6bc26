// TFrmMain: the main window, with the album list, the picture and song lists, the previews and the
// buttons that start every other window.
#include "app/ui/frm_main.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QKeyEvent>
#include <QSettings>
#include <QShortcut>
#include <QUrl>
#include <QVBoxLayout>

#include "app/picture/picture.h"
#include "app/store/helpers.h"
#include "app/store/pub.h"
#include "app/ui/app_look.h"
#include "app/ui/frm_add_a.h"
#include "app/ui/frm_add_m.h"
#include "app/ui/frm_add_p.h"
#include "app/ui/frm_edit_p.h"
#include "app/ui/frm_make.h"
#include "app/ui/frm_splash.h"
#include "app/ui/qor_mp3_play.h"
#include "app/ui/qor_scroll_text.h"

namespace {
const char* const kCaption = "albrava2009  V9.0";
// QT_TRANSLATE_NOOP only marks these literals for the translation tools and leaves them as they
// are. The lookup happens in T() at the moment of use, because these constants are initialised
// before any translator can be installed.
const char* const kNewAlbum = QT_TRANSLATE_NOOP("TFrmMain", "新建相册");
const char* const kDeleteAlbum = QT_TRANSLATE_NOOP("TFrmMain", "删除相册");
const char* const kPrevHint = QT_TRANSLATE_NOOP("TFrmMain", "浏览上幅图片");
const char* const kNextHint = QT_TRANSLATE_NOOP("TFrmMain", "浏览下幅图片");
const char* const kBeginMake = QT_TRANSLATE_NOOP("TFrmMain", "生成制作");
const char* const kEditPicPage = QT_TRANSLATE_NOOP("TFrmMain", "编辑图片信息");
const char* const kEditMusicPage = QT_TRANSLATE_NOOP("TFrmMain", "编辑音乐信息");
const char* const kUpHint = QT_TRANSLATE_NOOP("TFrmMain", "当前项向前移动");
const char* const kDownHint = QT_TRANSLATE_NOOP("TFrmMain", "当前项向后移动");
const char* const kHelp = QT_TRANSLATE_NOOP("TFrmMain", "帮助");
const char* const kAbout = QT_TRANSLATE_NOOP("TFrmMain", "关于");
const char* const kAsk = QT_TRANSLATE_NOOP("TFrmMain", "提示");
const char* const kMusicFilter = QT_TRANSLATE_NOOP("TFrmMain", "MP3音乐文件(*.mp3)");
// The order is fixed: 0 deletes all, 1 deletes the current entry, 2 edits, 3 adds. buildListArea
// and SetPage pick captions by these indexes, and entry 3 is also the title of the file dialog, so
// kMusicCaptions has to keep the same order.
const char* const kPicCaptions[4] = {
    QT_TRANSLATE_NOOP("TFrmMain", "删除全部图片"), QT_TRANSLATE_NOOP("TFrmMain", "删除当前图片"),
    QT_TRANSLATE_NOOP("TFrmMain", "编辑图片信息"), QT_TRANSLATE_NOOP("TFrmMain", "继续加入图片")};
const char* const kMusicCaptions[4] = {
    QT_TRANSLATE_NOOP("TFrmMain", "删除全部音乐"), QT_TRANSLATE_NOOP("TFrmMain", "删除当前音乐"),
    QT_TRANSLATE_NOOP("TFrmMain", "编辑音乐信息"), QT_TRANSLATE_NOOP("TFrmMain", "继续加入音乐")};
// The program's own picture filter, in the open dialog's "name (patterns)" form.
const char* const kPictureFilters[] = {
    "All (*.jpg *.jpeg *.bmp *.tif *.tiff *.ico *.emf *.wmf *.png *.webp *.heic *.heif)",
    "JPEG Image File (*.jpg)",
    "JPEG Image File (*.jpeg)",
    "Bitmaps (*.bmp)",
    "TIFF Image File (*.tif *.tiff)",
    "Icons (*.ico)",
    "Enhanced Metafiles (*.emf)",
    "Metafiles (*.wmf)",
};

// The text in the language the program speaks.
QString T(const char* s) {
    // The context must be the same "TFrmMain" that the QT_TRANSLATE_NOOP marks use, or the lookup
    // finds nothing. Without a matching translation Qt returns the source text itself.
    return QCoreApplication::translate("TFrmMain", s);
}

QLabel* makeTitle(QWidget* parent, const char* name, bool strong = false) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setMinimumHeight(26);
    l->setContentsMargins(8, 0, 8, 0);
    l->setStyleSheet(
        strong ? "QLabel { background: qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 #3a78c0, stop:1 #235a9a);"
                 " color: white; font-weight: bold; border-radius: 3px; }"
               : "QLabel { background: qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 #f7f9fb, stop:1 #dde4ec);"
                 " border: 1px solid #b9c3cf; border-radius: 3px; }");
    return l;
}

// Builds an empty, read-only table that selects one whole row at a time. Each column is a pair of
// untranslated title and starting width, and column 0 is kept for the state icon. The grid flag
// decides more than the lines: it also switches the column sizing and turns the alternating row
// colours off.
QTableWidget* makeList(QWidget* parent, const char* name,
                       const std::vector<std::pair<const char*, int>>& columns, bool grid) {
    auto* t = new QTableWidget(0, static_cast<int>(columns.size()), parent);
    t->setObjectName(name);
    t->horizontalHeader()->setMinimumSectionSize(16);  // the style's default is wider than the icon column
    QStringList titles;
    for (size_t c = 0; c < columns.size(); ++c) {
        titles << T(columns[c].first);
        t->setColumnWidth(static_cast<int>(c), columns[c].second);
    }
    t->setHorizontalHeaderLabels(titles);
    t->horizontalHeader()->setHighlightSections(false);
    t->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The last column takes the free width; in the picture and song lists the others fit their content.
    t->horizontalHeader()->setStretchLastSection(true);
    // This lasts only in the list without a grid, where column 0 keeps its 22 pixels. With a grid
    // the loop below starts at column 0 too and replaces the mode.
    t->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    // The bound leaves out the last column, which has to stay free to stretch. With five columns,
    // c runs from 0 to 3 and column 4 takes the remaining width.
    if (grid)
        for (int c = 0; c + 1 < t->columnCount(); ++c)
            t->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    t->verticalHeader()->hide();
    t->verticalHeader()->setDefaultSectionSize(22);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setShowGrid(grid);
    t->setWordWrap(false);
    t->setIconSize(QSize(16, 16));
    t->setAlternatingRowColors(!grid);
    return t;
}

// Fills one row that must already exist, so callers set the row count first. Column 0 gets the
// icon, which shifts the texts by one: cells[0] lands in column 1, cells[3] in column 4. The table
// takes ownership of the items.
void setRow(QTableWidget* t, int row, int icon, const std::vector<std::string>& cells) {
    auto* state = new QTableWidgetItem(ui::StateIcon(icon), QString());
    t->setItem(row, 0, state);
    for (size_t c = 0; c < cells.size(); ++c)
        t->setItem(row, static_cast<int>(c) + 1, new QTableWidgetItem(ui::Q(cells[c])));
}

QToolButton* makeToolButton(QWidget* parent, const char* name, QStyle::StandardPixmap icon,
                            const char* hint) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setIcon(parent->style()->standardIcon(icon));
    // A null hint leaves both the tooltip and the accessible name unset; the three player buttons
    // are made that way.
    if (hint) {
        b->setToolTip(T(hint));
        b->setAccessibleName(T(hint));
    }
    b->setAutoRaise(true);
    return b;
}

QPushButton* makeButton(QWidget* parent, const char* name, const char* caption) {
    auto* b = new QPushButton(T(caption), parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}
}  // namespace

// Returns the selected row, or -1 when nothing is selected. It asks for the selection and not for
// the table's current cell, because a current cell can exist without being selected.
int SelectedRow(const QTableWidget* list) {
    const auto rows = list->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

// Selects a row without telling anyone: the signals of the table and of its selection model are
// both blocked, so onAlbumChanged, onPicChanged and onMusicChanged do not run. Callers must bring
// the store and the view up to date themselves, usually through RefreshView. A row outside the
// list, such as -1, just clears the selection.
void SelectRow(QTableWidget* list, int row) {
    QSignalBlocker block(list);
    QSignalBlocker blockModel(list->selectionModel());
    list->clearSelection();
    if (row >= 0 && row < list->rowCount()) {
        list->setCurrentCell(row, 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // Rows just added have no scroll range yet; lay them out first so the row can come into view.
        list->doItemsLayout();
        list->scrollToItem(list->item(row, 0));
    }
    // The view normally repaints when its selection model reports a change. That signal was
    // blocked above, so the repaint has to be requested here.
    list->viewport()->update();
}

// Builds the file type list for the open dialog from the program's own filters, cut down to what
// Qt's image plugins can read, plus one last entry listing every readable format. The note may be
// null; otherwise it receives the reason for a missing kind, or an empty string when nothing was
// left out.
QStringList PictureOpenFilters(QString* note) {
    const auto readable = QImageReader::supportedImageFormats();
    // One readable metafile format is enough to keep both metafile entries.
    const bool metafiles = readable.contains("emf") || readable.contains("wmf");
    QStringList filters;
    for (const char* f : kPictureFilters) {
        QString filter = T(f);
        if (!metafiles) {
            // The word occurs in both the enhanced and the plain metafile entry, so this one test
            // drops the two of them.
            if (filter.contains("Metafiles")) continue;
            // The leading space belongs to the removed text, so "*.ico *.emf *.wmf *.png" becomes
            // "*.ico *.png" with a single space left between the patterns.
            filter.replace(" *.emf *.wmf", "");
        }
        filters << filter;
    }
    QStringList patterns;
    for (const QByteArray& fmt : readable) patterns << "*." + QString::fromLatin1(fmt);
    patterns.removeDuplicates();
    // Joins the patterns with spaces as the dialog's filter syntax requires: the formats png and
    // jpg give "(*.png *.jpg)".
    filters << T(QT_TRANSLATE_NOOP("TFrmMain", "所有可读取的图片 (%1)")).arg(patterns.join(' '));
    if (note)
        *note = metafiles ? QString()
                          : T(QT_TRANSLATE_NOOP(
                                "TFrmMain", "本系统无法读取图元文件（*.emf、*.wmf），已从文件类型中略去。"));
    return filters;
}

// Builds all widgets first, then the tab order and the connections, and touches the store last.
// SetPage and LoadAlbum both end in RefreshView, which uses widgets from both columns, so neither
// may run before the building is complete.
TFrmMain::TFrmMain(QWidget* parent) : QMainWindow(parent) {
    setObjectName("FrmMain");
    setWindowTitle(T(kCaption));
    // onAdd gets its files only through this callable, so assigning another one changes where the
    // files come from without touching onAdd.
    ChooseFiles = [this](bool music) { return defaultChooseFiles(music); };

    auto* central = new QWidget(this);
    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(8, 8, 8, 4);
    outer->setSpacing(6);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    auto* listHost = new QWidget(central);
    auto* columnHost = new QWidget(central);
    columnHost->setFixedWidth(240);
    buildListArea(listHost);
    buildAlbumColumn(columnHost);
    top->addWidget(listHost, 1);
    top->addWidget(columnHost);
    outer->addLayout(top, 1);
    auto* statusHost = new QWidget(central);
    buildStatusLine(statusHost);
    outer->addWidget(statusHost);
    setCentralWidget(central);

    QSettings settings;
    // The default size applies until closeEvent has saved one under the same key.
    resize(settings.value("mainwindow/size", QSize(800, 567)).toSize());

    // Each call places its second widget right after its first, so the pairs are given in chain
    // order, each starting where the one before ended.
    setTabOrder(LvwA, SbtNewAblm);
    setTabOrder(SbtNewAblm, SbtDelA);
    setTabOrder(SbtDelA, SbtEditpic);
    setTabOrder(SbtEditpic, SbtEditMusic);
    setTabOrder(SbtEditMusic, NotebookList);
    setTabOrder(LvwP, LvwM);
    setTabOrder(LvwM, BtnAddP);
    setTabOrder(BtnAddP, BtnEditP);
    setTabOrder(BtnEditP, BtnDelOP);
    setTabOrder(BtnDelOP, BtnDelAP);
    setTabOrder(BtnDelAP, BtnBeginMake);

    connectHandlers();

    // A failure while opening or reading the store is shown as a message, and the window still
    // comes up. The store must be open before SetPage, whose RefreshView already reads from it and
    // writes the current index back.
    guarded([this] {
        pub::AlbumStore& store = pub::Store();
        store.Open(pub::DefaultAppDir());
        SetPage(0);
        store.LoadInfo("A");
        fillAlbumList();
        // SelectRow is silent, so the album has to be loaded explicitly below. If CurAlbum lies
        // outside the list, nothing is selected and only the view is refreshed.
        if (LvwA->rowCount() > 0) SelectRow(LvwA, store.CurAlbum);
        if (SelectedRow(LvwA) >= 0)
            LoadAlbum(SelectedRow(LvwA));
        else
            RefreshView();
    });
}

TFrmMain::~TFrmMain() = default;

// Builds the right-hand column: the album list, the preview with its browse buttons, and the
// button that starts the making. The pages of NotebookLook must be added in the order picture,
// player, because SetPage uses the same index for this stack and for NotebookList.
void TFrmMain::buildAlbumColumn(QWidget* host) {
    auto* v = new QVBoxLayout(host);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(5);
    PnlAllAblumTile = makeTitle(host, "PnlAllAblumTile", true);
    LvwA = makeList(host, "LvwA", {{"", 22}, {QT_TRANSLATE_NOOP("TFrmMain", "相册名称"), 200}}, false);
    LvwA->setMinimumHeight(120);
    SbtNewAblm = makeButton(host, "SbtNewAblm", kNewAlbum);
    SbtNewAblm->setIcon(ui::StateIcon(2));
    SbtDelA = makeButton(host, "SbtDelA", kDeleteAlbum);
    SbtDelA->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    auto* albumButtons = new QHBoxLayout;
    albumButtons->addWidget(SbtNewAblm);
    albumButtons->addWidget(SbtDelA);

    PnlCurLook = makeTitle(host, "PnlCurLook");
    PnlCurLook->setAlignment(Qt::AlignCenter);
    BtnPP = makeToolButton(host, "BtnPP", QStyle::SP_ArrowBack, kPrevHint);
    BtnNP = makeToolButton(host, "BtnNP", QStyle::SP_ArrowForward, kNextHint);
    auto* lookRow = new QHBoxLayout;
    lookRow->setSpacing(2);
    lookRow->addWidget(BtnPP);
    lookRow->addWidget(PnlCurLook, 1);
    lookRow->addWidget(BtnNP);

    NotebookLook = new QStackedWidget(host);
    NotebookLook->setObjectName("NotebookLook");
    NotebookLook->setFixedHeight(196);
    Image1 = new QLabel(NotebookLook);
    Image1->setObjectName("Image1");
    Image1->setPixmap(ui::EmptyPreviewPicture());
    Image1->setScaledContents(true);
    Image1->setFrameShape(QFrame::StyledPanel);
    // The picture label is a child of Image1 and lies on top of its empty preview image. It is in
    // no layout: fitPreview sets its place, and hiding it lets the background show again.
    ImgPicShow = new QLabel(Image1);
    ImgPicShow->setObjectName("ImgPicShow");
    ImgPicShow->setScaledContents(true);
    ImgPicShow->hide();
    NotebookLook->addWidget(Image1);

    auto* playerPage = new QWidget(NotebookLook);
    auto* pv = new QVBoxLayout(playerPage);
    pv->setContentsMargins(0, 0, 0, 0);
    pv->setSpacing(4);
    QorMp3Play1 = new TQorMp3Play(playerPage);
    QorMp3Play1->setObjectName("QorMp3Play1");
    QorMp3Play1->setMinimumSize(177, 121);
    QorMp3Play1->Pen = QColor(0, 255, 0);
    QorMp3Play1->Peak = Qt::yellow;
    QorMp3Play1->LineWidth = 6;
    QorMp3Play1->LineFallOff = 8;
    pv->addWidget(QorMp3Play1, 1);
    auto* playRow = new QHBoxLayout;
    SbtPlay = makeToolButton(playerPage, "SbtPlay", QStyle::SP_MediaPlay, nullptr);
    SbtPause = makeToolButton(playerPage, "SbtPause", QStyle::SP_MediaPause, nullptr);
    SbtStop = makeToolButton(playerPage, "SbtStop", QStyle::SP_MediaStop, nullptr);
    bsSkinTrackBar1 = new QSlider(Qt::Horizontal, playerPage);
    bsSkinTrackBar1->setObjectName("bsSkinTrackBar1");
    // This range is only a start; OnProgress sets a new maximum from the size of the song.
    bsSkinTrackBar1->setRange(0, 100);
    playRow->addWidget(SbtPlay);
    playRow->addWidget(SbtPause);
    playRow->addWidget(SbtStop);
    playRow->addWidget(bsSkinTrackBar1, 1);
    pv->addLayout(playRow);
    // Becomes index 1, the music page.
    NotebookLook->addWidget(playerPage);

    BtnBeginMake = makeButton(host, "BtnBeginMake", kBeginMake);
    BtnBeginMake->setMinimumHeight(38);
    BtnBeginMake->setIcon(style()->standardIcon(QStyle::SP_DriveDVDIcon));
    BtnBeginMake->setIconSize(QSize(22, 22));
    QFont f = BtnBeginMake->font();
    f.setBold(true);
    // Scales the style's own size, so a 10 point font becomes 11.5 points.
    f.setPointSizeF(f.pointSizeF() * 1.15);
    BtnBeginMake->setFont(f);

    v->addWidget(PnlAllAblumTile);
    v->addWidget(LvwA, 1);
    v->addLayout(albumButtons);
    v->addSpacing(4);
    v->addLayout(lookRow);
    v->addWidget(NotebookLook);
    v->addWidget(BtnBeginMake);
}

// Builds the left-hand side: the page buttons, the list title with the move buttons, the two lists
// in a stack, and the row of action buttons that both pages share.
void TFrmMain::buildListArea(QWidget* host) {
    auto* v = new QVBoxLayout(host);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(5);
    PnlCurAblmTile = makeTitle(host, "PnlCurAblmTile", true);
    SbtEditpic = new QToolButton(host);
    SbtEditpic->setObjectName("SbtEditpic");
    SbtEditpic->setText(T(kEditPicPage));
    SbtEditMusic = new QToolButton(host);
    SbtEditMusic->setObjectName("SbtEditMusic");
    SbtEditMusic->setText(T(kEditMusicPage));
    auto* pages = new QButtonGroup(host);
    // The counter serves as both icon index and button id: SbtEditpic gets 0 and SbtEditMusic gets
    // 1. The ids are handed to SetPage as page numbers, so the order of the loop matters.
    int number = 0;
    for (QToolButton* b : {SbtEditpic, SbtEditMusic}) {
        b->setCheckable(true);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setIcon(ui::StateIcon(number));
        b->setMinimumHeight(28);
        b->setMinimumWidth(120);
        pages->addButton(b, number++);
    }
    pages->setExclusive(true);
    // idClicked comes only from a click. SetPage calls setChecked itself, which does not emit it,
    // so there is no loop back into SetPage.
    connect(pages, &QButtonGroup::idClicked, this, [this](int id) { SetPage(id); });
    auto* pageRow = new QHBoxLayout;
    pageRow->setSpacing(4);
    pageRow->addWidget(SbtEditpic);
    pageRow->addWidget(SbtEditMusic);
    pageRow->addStretch();

    PnlListTile = makeTitle(host, "PnlListTile");
    BtnUP = makeToolButton(host, "BtnUP", QStyle::SP_ArrowUp, kUpHint);
    BtnDP = makeToolButton(host, "BtnDP", QStyle::SP_ArrowDown, kDownHint);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(2);
    titleRow->addWidget(PnlListTile, 1);
    titleRow->addWidget(BtnUP);
    titleRow->addWidget(BtnDP);

    NotebookList = new QStackedWidget(host);
    NotebookList->setObjectName("NotebookList");
    LvwP = makeList(NotebookList, "LvwP",
                    {{"", 20},
                     {QT_TRANSLATE_NOOP("TFrmMain", "停留时间"), 60},
                     {QT_TRANSLATE_NOOP("TFrmMain", "过渡效果"), 100},
                     {QT_TRANSLATE_NOOP("TFrmMain", "图片题目"), 250},
                     {QT_TRANSLATE_NOOP("TFrmMain", "备注"), 100}},
                    true);
    LvwM = makeList(NotebookList, "LvwM",
                    {{"", 20},
                     {QT_TRANSLATE_NOOP("TFrmMain", "播放时间"), 60},
                     {QT_TRANSLATE_NOOP("TFrmMain", "歌曲名称"), 120},
                     {QT_TRANSLATE_NOOP("TFrmMain", "歌手信息"), 100},
                     {QT_TRANSLATE_NOOP("TFrmMain", "备注信息"), 230}},
                    true);
    // The picture list keeps its selection visible without focus.
    QPalette keep = LvwP->palette();
    keep.setColor(QPalette::Inactive, QPalette::Highlight, keep.color(QPalette::Active, QPalette::Highlight));
    keep.setColor(QPalette::Inactive, QPalette::HighlightedText,
                  keep.color(QPalette::Active, QPalette::HighlightedText));
    LvwP->setPalette(keep);
    // The order makes pictures page 0 and songs page 1, the numbers that page_ and SetPage work
    // with.
    NotebookList->addWidget(LvwP);
    NotebookList->addWidget(LvwM);

    // The picture captions are only the first state; SetPage exchanges them whenever the page
    // changes.
    BtnDelAP = makeButton(host, "BtnDelAP", kPicCaptions[0]);
    BtnDelOP = makeButton(host, "BtnDelOP", kPicCaptions[1]);
    BtnEditP = makeButton(host, "BtnEditP", kPicCaptions[2]);
    BtnAddP = makeButton(host, "BtnAddP", kPicCaptions[3]);
    BtnAddP->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BtnDelAP);
    buttons->addWidget(BtnDelOP);
    buttons->addStretch();
    buttons->addWidget(BtnEditP);
    buttons->addWidget(BtnAddP);

    v->addWidget(PnlCurAblmTile);
    v->addLayout(pageRow);
    v->addLayout(titleRow);
    v->addWidget(NotebookList, 1);
    v->addLayout(buttons);
}

void TFrmMain::buildStatusLine(QWidget* host) {
    auto* h = new QHBoxLayout(host);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(4);
    PnlHelp = makeButton(host, "PnlHelp", kHelp);
    PnlHelp->setFlat(true);
    PnlHelp->setIcon(style()->standardIcon(QStyle::SP_DialogHelpButton));
    PnlReg = makeButton(host, "PnlReg", kAbout);
    PnlReg->setFlat(true);
    PnlReg->setIcon(style()->standardIcon(QStyle::SP_MessageBoxInformation));
    CST1 = new TQorScrollText(host);
    CST1->setObjectName("CST1");
    CST1->setFixedHeight(25);
    CST1->SetTransparent(true);
    QPalette pal = CST1->palette();
    pal.setColor(QPalette::WindowText, QColor(30, 36, 44));
    CST1->setPalette(pal);
    // A size of -1 asks for the default point size. The pixel size set below then replaces it,
    // which keeps the text at 12 pixels inside the fixed height of 25 whatever the screen's
    // resolution.
    CST1->setFont(QFont(QStringLiteral("宋体"), -1));
    QFont f = CST1->font();
    f.setPixelSize(12);
    CST1->setFont(f);
    auto* frame = new QFrame(host);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Sunken);
    auto* fl = new QHBoxLayout(frame);
    fl->setContentsMargins(2, 0, 2, 0);
    fl->addWidget(CST1);
    h->addWidget(PnlHelp);
    h->addWidget(frame, 1);
    h->addWidget(PnlReg);
    CST1->SetQorScrollText(ui::GreetingText());
}

// Ties the widgets to the handlers once. Most button handlers call guarded themselves, while the
// three selection handlers do not and are wrapped here, because an exception must not travel
// through Qt's event loop.
void TFrmMain::connectHandlers() {
    connect(LvwA, &QTableWidget::itemSelectionChanged, this,
            [this] { guarded([this] { onAlbumChanged(); }); });
    connect(LvwP, &QTableWidget::itemSelectionChanged, this, [this] { guarded([this] { onPicChanged(); }); });
    connect(LvwM, &QTableWidget::itemSelectionChanged, this,
            [this] { guarded([this] { onMusicChanged(); }); });
    // The press that begins a double click has already selected the row, so CurPic is set by the
    // time onEditPicture checks it.
    connect(LvwP, &QTableWidget::cellDoubleClicked, this, [this] { onEditPicture(); });
    connect(SbtNewAblm, &QPushButton::clicked, this, [this] { onNewAlbum(); });
    connect(SbtDelA, &QPushButton::clicked, this, [this] { onDeleteAlbum(); });
    connect(BtnUP, &QToolButton::clicked, this, [this] { onMove(true); });
    connect(BtnDP, &QToolButton::clicked, this, [this] { onMove(false); });
    connect(BtnPP, &QToolButton::clicked, this, [this] { onBrowse(true); });
    connect(BtnNP, &QToolButton::clicked, this, [this] { onBrowse(false); });
    connect(BtnDelAP, &QPushButton::clicked, this, [this] { onDeleteAll(); });
    connect(BtnDelOP, &QPushButton::clicked, this, [this] { onDeleteOne(); });
    connect(BtnEditP, &QPushButton::clicked, this, [this] { onEditPicture(); });
    connect(BtnAddP, &QPushButton::clicked, this, [this] { onAdd(); });
    connect(BtnBeginMake, &QPushButton::clicked, this, [this] { onBeginMake(); });
    connect(SbtPlay, &QToolButton::clicked, QorMp3Play1, &TQorMp3Play::Play);
    connect(SbtPause, &QToolButton::clicked, QorMp3Play1, &TQorMp3Play::Pause);
    connect(SbtStop, &QToolButton::clicked, QorMp3Play1, &TQorMp3Play::Stop);
    // Dragging is a pair of steps: pressing the handle begins the seek, and releasing it ends the
    // seek with the slider value converted to a byte position in the file.
    connect(bsSkinTrackBar1, &QSlider::sliderPressed, QorMp3Play1, &TQorMp3Play::BeginSeek);
    connect(bsSkinTrackBar1, &QSlider::sliderReleased, this, [this] {
        QorMp3Play1->EndSeek(TrackBarToBytes(bsSkinTrackBar1->value(), QorMp3Play1->FileSize()));
    });
    QorMp3Play1->OnProgress = [this](QObject*, int64_t max, int64_t pos, const QString&) {
        // The maximum goes first because a slider clamps its value to its range; with the old
        // maximum a larger position would be cut off. Both numbers are scaled by the same total.
        // Setting them from code emits neither sliderPressed nor sliderReleased, so progress never
        // starts a seek.
        bsSkinTrackBar1->setMaximum(BytesToTrackBar(max, max));
        bsSkinTrackBar1->setValue(BytesToTrackBar(pos, max));
    };
    connect(PnlHelp, &QPushButton::clicked, this,
            [this] { ui::OpenWithDesktop(this, QUrl(ui::HelpAddress())); });
    connect(PnlReg, &QPushButton::clicked, this, [this] {
        // The window is created at the first click and kept, so later clicks show the same one
        // again. Its parent is the main window, which also owns it.
        if (!splash_) {
            splash_ = new TForm1login(this, false);
        }
        splash_->exec();
    });
    // Delete removes the current entry by the usual rules of its list.
    for (QTableWidget* list : {LvwA, LvwP, LvwM}) list->installEventFilter(this);
    // The preview area gets its size from the layouts only after the window is shown; fit again then.
    Image1->installEventFilter(this);
    auto* newAlbum = new QShortcut(QKeySequence::New, this);
    connect(newAlbum, &QShortcut::activated, this, [this] { onNewAlbum(); });
}

// Watches the three lists for the Delete key and Image1 for a new size. Returning true consumes
// the key; a resize is passed on so that the label still handles it.
bool TFrmMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Image1 && event->type() == QEvent::Resize) fitPreview();
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        if (watched == LvwA) {
            // Needs no check here, since onDeleteAlbum returns by itself when no album is
            // selected.
            onDeleteAlbum();
            return true;
        }
        if (watched == currentList()) {
            // The key obeys the same condition as the button, which RefreshView enables only with
            // a selected row. It is consumed in both cases, so the table never sees it.
            if (BtnDelOP->isEnabled()) onDeleteOne();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// Runs an action and turns a std::exception into an error message; other exception types pass
// through. Nothing is rolled back: steps done before the throw stay done and the rest are skipped,
// including a RefreshView at the end. A return inside the action leaves only the action, not the
// calling method.
void TFrmMain::guarded(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        ui::ShowError(this, QString::fromStdString(e.what()));
    }
}

// Rebuilds the list from the store. Row i is the album with index i, and the other methods use row
// numbers directly as store indexes, so the list must not be sorted or filtered on its own. The
// selection is lost, and callers set it again with SelectRow.
void TFrmMain::fillAlbumList() {
    QSignalBlocker block(LvwA);
    LvwA->setRowCount(0);
    const auto rows = pub::Store().AlbumRows();
    // The rows must exist before setRow puts items into them.
    LvwA->setRowCount(static_cast<int>(rows.size()));
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) setRow(LvwA, i, 2, {rows[i]});
}

// Works like fillAlbumList for the pictures of the selected album: the row number is the picture's
// index in the store, and the caller restores the selection.
void TFrmMain::fillPicList() {
    QSignalBlocker block(LvwP);
    LvwP->setRowCount(0);
    const auto rows = pub::Store().PicRows();
    LvwP->setRowCount(static_cast<int>(rows.size()));
    for (int i = 0; i < static_cast<int>(rows.size()); ++i)
        setRow(LvwP, i, 0, {rows[i].stayTime, rows[i].effect, rows[i].title, rows[i].remark});
}

void TFrmMain::fillMusicList() {
    QSignalBlocker block(LvwM);
    LvwM->setRowCount(0);
    const auto rows = pub::Store().MusicRows();
    LvwM->setRowCount(static_cast<int>(rows.size()));
    for (int i = 0; i < static_cast<int>(rows.size()); ++i)
        setRow(LvwM, i, 1, {rows[i].playTime, rows[i].songName, rows[i].singer, rows[i].remark});
}

// Loads the picture into preview_ and shows it. Because preview_ is emptied first, an empty path
// leaves no old picture behind: fitPreview finds a null image and hides the label.
void TFrmMain::showPicture(int index) {
    preview_ = QImage();
    const std::string path = pub::Store().PicPath(index);
    if (!path.empty()) pic::LoadPictureImage(path, preview_);
    ImgPicShow->setPixmap(QPixmap::fromImage(preview_));
    fitPreview();
}

// Places the picture over the preview area using the sizes of both. It runs after each load and
// again whenever Image1 changes its size, and it works from preview_, so a resize does not read
// the file again.
void TFrmMain::fitPreview() {
    pub::FitRect r;
    if (preview_.isNull() ||
        !pub::FitImage(preview_.width(), preview_.height(), Image1->width(), Image1->height(), r)) {
        ImgPicShow->hide();
        return;
    }
    // The rectangle is in Image1's coordinates, as the label is its child. The label scales its
    // contents, so the shape of this rectangle decides the proportions of the picture.
    ImgPicShow->setGeometry(r.left, r.top, r.width, r.height);
    ImgPicShow->show();
}

// Makes an album the store's selected one and shows its pictures and songs. SelectAlbum has to
// come before the counts, rows and current indexes are read, since they belong to the selected
// album. Without any album both lists stay empty and only the view is refreshed.
void TFrmMain::LoadAlbum(int index) {
    pub::AlbumStore& store = pub::Store();
    LvwP->setRowCount(0);
    LvwM->setRowCount(0);
    if (store.AlbumCount() > 0) {
        store.SelectAlbum(index);
        if (store.PicCount() > 0) fillPicList();
        if (store.MusicCount() > 0) fillMusicList();
        if (LvwP->rowCount() > 0) SelectRow(LvwP, store.CurPic);
        if (LvwM->rowCount() > 0) SelectRow(LvwM, store.CurMusic);
        // Done on either page, because RefreshView loads the picture only while the picture page
        // is in front.
        if (SelectedRow(LvwP) >= 0) showPicture(SelectedRow(LvwP));
    }
    RefreshView();
}

// Derives the titles, button states, preview and player file from the list in front, and writes
// its selected row back to the store as CurPic or CurMusic. SelectRow and the fill methods emit no
// signals, so this has to be called after them. It leaves the current index of the other page
// alone.
void TFrmMain::RefreshView() {
    pub::AlbumStore& store = pub::Store();
    QTableWidget* list = currentList();
    const int n = list->rowCount();
    const int i = SelectedRow(list);
    if (page_ == 1) {
        store.CurMusic = i;
        if (n == 0) {
            PnlListTile->setText(tr("当前相册全部音乐列表 [暂无音乐]"));
            PnlCurLook->setText(tr("音乐视听[暂无]"));
        } else {
            PnlListTile->setText(tr("当前相册全部音乐列表 [共%1张音乐]").arg(n));
            // Rows count from 0 and the text from 1, so row 0 is shown as number 1.
            PnlCurLook->setText(tr("音乐视听[第%1张]").arg(i + 1));
            // Without a selected song the old name stays, which is why methods that empty the list
            // or change the album clear playerFileName_ themselves.
            if (i >= 0) playerFileName_ = ui::Q(store.MusicPath(i));
        }
    } else {
        store.CurPic = i;
        if (n == 0) {
            PnlListTile->setText(tr("当前相册全部图片列表 [暂无图片]"));
            PnlCurLook->setText(tr("图片预览[暂无]"));
        } else {
            PnlListTile->setText(tr("当前相册全部图片列表 [共%1张图片]").arg(n));
            PnlCurLook->setText(tr("图片预览[第%1张]").arg(i + 1));
            if (i >= 0) showPicture(i);
        }
    }
    for (QWidget* b : {static_cast<QWidget*>(BtnUP), static_cast<QWidget*>(BtnPP),
                       static_cast<QWidget*>(BtnDP), static_cast<QWidget*>(BtnNP)})
        b->setEnabled(true);
    // True on the last row and also for an empty list, where i is -1 and n - 1 is -1 too. With
    // three rows, row 2 disables down and next, while row 0 leaves them on.
    if (i == n - 1) {
        BtnDP->setEnabled(false);
        BtnNP->setEnabled(false);
    }
    // Covers the first row and no selection at all, so an empty list ends up with all four buttons
    // disabled.
    if (i < 1) {
        BtnUP->setEnabled(false);
        BtnPP->setEnabled(false);
    }
    BtnDelOP->setEnabled(i >= 0);
    BtnDelAP->setEnabled(n > 0);
    // Both lists follow the count of the page in front. The hidden one gets its proper state when
    // SetPage brings it forward and refreshes again.
    LvwM->setEnabled(n > 0);
    LvwP->setEnabled(n > 0);
    BtnEditP->setEnabled(n > 0);
    BtnAddP->setEnabled(store.CurAlbum >= 0);
    // Refreshing happens often, so the player is given a file only when the name has really
    // changed.
    if (QorMp3Play1->FileName() != playerFileName_) QorMp3Play1->SetFileName(playerFileName_);
    // A song can be in the list while its file is gone; the controls then stay disabled.
    const bool playable = !playerFileName_.isEmpty() && QFileInfo::exists(playerFileName_);
    for (QWidget* w : {static_cast<QWidget*>(SbtPlay), static_cast<QWidget*>(SbtPause),
                       static_cast<QWidget*>(SbtStop), static_cast<QWidget*>(bsSkinTrackBar1)})
        w->setEnabled(playable);
    SbtDelA->setEnabled(false);
    if (LvwA->rowCount() > 0) {
        PnlAllAblumTile->setText(tr("现有相册列表[共%1个]").arg(LvwA->rowCount()));
        SbtDelA->setEnabled(SelectedRow(LvwA) >= 0);
    } else {
        PnlAllAblumTile->setText(tr("现有相册列表[暂无]"));
    }
    // CurAlbum is used as an index into Albums below, so both ends of the range are checked first;
    // -1 means no album.
    if (store.CurAlbum >= 0 && store.CurAlbum < store.AlbumCount())
        PnlCurAblmTile->setText(tr("编辑相册《%1》中的图片与音乐")
                                    .arg(ui::Q(pub::trimText(store.Albums[store.CurAlbum].AlbumName()))));
    else
        PnlCurAblmTile->clear();
    // Depends on both lists and not on the page shown: making needs at least one picture and one
    // song.
    BtnBeginMake->setEnabled(LvwP->rowCount() > 0 && LvwM->rowCount() > 0);
}

// Switches both stacks, the page buttons and the captions together. Any number other than 1 means
// the picture page. RefreshView comes last because it reads page_ to choose between songs and
// pictures.
void TFrmMain::SetPage(int page) {
    page_ = page == 1 ? 1 : 0;
    (page_ == 1 ? SbtEditMusic : SbtEditpic)->setChecked(true);
    NotebookList->setCurrentIndex(page_);
    NotebookLook->setCurrentIndex(page_);
    const char* const* captions = page_ == 1 ? kMusicCaptions : kPicCaptions;
    BtnEditP->setVisible(page_ == 0);
    BtnDelAP->setText(T(captions[0]));
    BtnDelOP->setText(T(captions[1]));
    BtnEditP->setText(T(captions[2]));
    BtnAddP->setText(T(captions[3]));
    RefreshView();
}

// Runs when the user picks another album. A change that leaves no row selected is ignored, so the
// previous state stands.
void TFrmMain::onAlbumChanged() {
    const int row = SelectedRow(LvwA);
    if (LvwA->rowCount() == 0 || row < 0) return;
    pub::AlbumStore& store = pub::Store();
    store.CurAlbum = row;
    store.CurPic = store.CurMusic = -1;
    // The song and picture of the old album must go before the new one is loaded. RefreshView
    // replaces them only if the new album has an entry selected, so an empty album would otherwise
    // keep showing the old ones.
    playerFileName_.clear();
    preview_ = QImage();
    ImgPicShow->clear();
    ImgPicShow->hide();
    LoadAlbum(row);
    RefreshView();
}

void TFrmMain::onPicChanged() {
    const int row = SelectedRow(LvwP);
    if (LvwP->rowCount() == 0 || row < 0) return;
    pub::Store().CurPic = row;
    showPicture(row);
    RefreshView();
}

void TFrmMain::onMusicChanged() {
    const int row = SelectedRow(LvwM);
    if (LvwM->rowCount() == 0 || row < 0) return;
    pub::Store().CurMusic = row;
    // RefreshView passes this name on to the player.
    playerFileName_ = ui::Q(pub::Store().MusicPath(row));
    RefreshView();
}

// Moves the current entry one way in the store and then follows it in the list. A negative result
// means there is no new row, and the list stays as it is. Otherwise the list is refilled in the
// new order and row j is selected.
void TFrmMain::onMove(bool up) {
    guarded([&] {
        pub::AlbumStore& store = pub::Store();
        QTableWidget* list = currentList();
        const int j =
            page_ == 1 ? store.MoveMusic(SelectedRow(list), up) : store.MovePic(SelectedRow(list), up);
        if (j >= 0) {
            page_ == 1 ? fillMusicList() : fillPicList();
            SelectRow(list, j);
        }
        RefreshView();
    });
}

// Unlike onMove this changes only the selection and not the order, so the list is not refilled.
// SelectRow is silent; RefreshView does what the selection handlers would have done, storing the
// index and showing the picture or choosing the song.
void TFrmMain::onBrowse(bool previous) {
    guarded([&] {
        pub::AlbumStore& store = pub::Store();
        QTableWidget* list = currentList();
        const int j = page_ == 1 ? store.BrowseMusic(SelectedRow(list), previous)
                                 : store.BrowsePic(SelectedRow(list), previous);
        if (j >= 0) SelectRow(list, j);
        RefreshView();
    });
}

void TFrmMain::onDeleteAll() {
    guarded([&] {
        pub::AlbumStore& store = pub::Store();
        const std::string question =
            page_ == 1 ? store.DeleteAllMusicQuestion() : store.DeleteAllPicsQuestion();
        // Closing the box without an answer counts as no. The answer goes to the store, and the
        // list is emptied only if the store reports that it deleted.
        const bool yes = ui::ShowMessage(this, {T(kAsk), ui::Q(question), QMessageBox::Question,
                                                QMessageBox::Yes | QMessageBox::No}) == QMessageBox::Yes;
        if (page_ == 1) {
            if (store.DeleteAllMusic(yes)) {
                LvwM->setRowCount(0);
                playerFileName_.clear();
            }
        } else if (store.DeleteAllPics(yes)) {
            LvwP->setRowCount(0);
            preview_ = QImage();
            ImgPicShow->hide();
        }
        RefreshView();
    });
}

// Deletes the selected entry without asking. The store returns the row to select next, and a
// negative one means that none is left to select.
void TFrmMain::onDeleteOne() {
    guarded([&] {
        pub::AlbumStore& store = pub::Store();
        QTableWidget* list = currentList();
        const int k = SelectedRow(list);
        if (k < 0) return;
        const int cur = page_ == 1 ? store.DeleteMusic(k) : store.DeletePic(k);
        page_ == 1 ? fillMusicList() : fillPicList();
        SelectRow(list, cur);
        // RefreshView does not touch the preview of an empty list, so the deleted picture has to
        // be taken away here; the song name below is cleared for the same reason.
        if (page_ == 0 && cur < 0) {
            preview_ = QImage();
            ImgPicShow->hide();
        }
        if (page_ == 1 && cur < 0) playerFileName_.clear();
        RefreshView();
    });
}

QStringList TFrmMain::defaultChooseFiles(bool music) {
    QFileDialog dialog(this);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    // The tooltips below are set on widgets inside Qt's own dialog. A native dialog has no such
    // children to find.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (music) {
        dialog.setWindowTitle(T(kMusicCaptions[3]));
        dialog.setNameFilter(T(kMusicFilter));
    } else {
        QString note;
        dialog.setWindowTitle(T(kPicCaptions[3]));
        dialog.setNameFilters(PictureOpenFilters(&note));
        // The label stays short; why a kind is missing is told on hovering it.
        if (!note.isEmpty())
            for (QWidget* w : {static_cast<QWidget*>(dialog.findChild<QLabel*>("fileTypeLabel")),
                               static_cast<QWidget*>(dialog.findChild<QComboBox*>("fileTypeCombo"))})
                if (w) w->setToolTip(note);
    }
    // Cancelling gives an empty list, which onAdd takes as nothing to do.
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles();
}

// Imports the chosen files into the current album and selects the last row, then refreshes.
// Without an album, or without chosen files, it returns before changing anything.
void TFrmMain::onAdd() {
    guarded([&] {
        pub::AlbumStore& store = pub::Store();
        if (store.CurAlbum < 0) return;
        const bool music = page_ == 1;
        const QStringList files = ChooseFiles(music);
        if (files.isEmpty()) return;
        if (music) {
            ImportMusicFiles(this, files);
            fillMusicList();
            SelectRow(LvwM, LvwM->rowCount() - 1);
        } else {
            ImportPictureFiles(this, files);
            fillPicList();
            if (LvwP->rowCount() > 0) SelectRow(LvwP, LvwP->rowCount() - 1);
        }
        // Paints at once, so the refilled list is visible before RefreshView loads the selected
        // picture.
        repaint();
        RefreshView();
    });
}

void TFrmMain::onEditPicture() {
    pub::AlbumStore& store = pub::Store();
    // Goes by the store's index and not by the list, and checks it against the number of pictures
    // because a button click or a double click can both lead here.
    if (store.CurPic < 0 || store.CurPic >= store.PicCount()) return;
    guarded([&] {
        TFrmEditP editor(this, LvwP);
        editor.exec();
        // The editor rewrites the records it changed and may have moved on; show them as they are now.
        fillPicList();
        // Keeps the index inside the refilled list: with CurPic 4 and three rows, row 2 is
        // selected. With no rows the result is -1, which clears the selection.
        SelectRow(LvwP, std::min(store.CurPic, LvwP->rowCount() - 1));
        RefreshView();
    });
}

// After the dialog has created an album, the album data is read again and the last row is taken as
// the new one. Nothing changes when the dialog ends without creating one.
void TFrmMain::onNewAlbum() {
    guarded([&] {
        TFrmAddA dialog(this);
        dialog.exec();
        if (!dialog.AlbumCreated()) return;
        pub::AlbumStore& store = pub::Store();
        store.LoadInfo("A");
        fillAlbumList();
        SelectRow(LvwA, LvwA->rowCount() - 1);
        const int row = SelectedRow(LvwA);
        // SelectRow does not trigger onAlbumChanged, so the index is stored and the old song and
        // picture are cleared by hand before loading.
        store.CurAlbum = row;
        if (row >= 0) {
            playerFileName_.clear();
            preview_ = QImage();
            ImgPicShow->hide();
            LoadAlbum(row);
        } else {
            RefreshView();
        }
    });
}

// Asks first only if the album holds something: 3 pictures and no songs use the second text, and
// an empty album is deleted without a question. The view is then rebuilt around the album that the
// store names as current.
void TFrmMain::onDeleteAlbum() {
    pub::AlbumStore& store = pub::Store();
    if (store.CurAlbum < 0 || SelectedRow(LvwA) < 0) return;
    const int p = store.PicCount(), m = store.MusicCount();
    QString question;
    if (p > 0 && m > 0)
        question = tr("当前相册已有%1张图片和%2首音乐，确定要删除本相册吗？").arg(p).arg(m);
    else if (p > 0)
        question = tr("当前相册已有%1张图片，确定要删除本相册吗？").arg(p);
    else if (m > 0)
        question = tr("当前相册已有%1首音乐，确定要删除本相册吗？").arg(m);
    if (!question.isEmpty() &&
        ui::ShowMessage(this, {T(kAsk), question, QMessageBox::Information,
                               QMessageBox::Yes | QMessageBox::No}) != QMessageBox::Yes)
        return;
    // Set only after the question, so the user does not answer under a wait cursor. guarded
    // catches a failed deletion, so the matching restore at the end is still reached.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    guarded([&] {
        store.DeleteAlbum();
        fillAlbumList();
        SelectRow(LvwA, store.CurAlbum);
        playerFileName_.clear();
        preview_ = QImage();
        ImgPicShow->hide();
        if (SelectedRow(LvwA) >= 0) {
            LoadAlbum(SelectedRow(LvwA));
        } else {
            LvwP->setRowCount(0);
            LvwM->setRowCount(0);
        }
    });
    // Guarded on its own so that titles and buttons are brought up to date even when the deletion
    // above stopped halfway.
    guarded([&] { RefreshView(); });
    QApplication::restoreOverrideCursor();
}

void TFrmMain::onBeginMake() {
    // The button's state holds the rule from RefreshView, at least one picture and one song, and
    // testing it here applies that rule to any call.
    if (!BtnBeginMake->isEnabled()) return;
    TFrmMake dialog(this);
    dialog.exec();
}

// Saves the window's size, without its position, for the constructor to read at the next start.
void TFrmMain::closeEvent(QCloseEvent* event) {
    QSettings settings;
    settings.setValue("mainwindow/size", size());
    QMainWindow::closeEvent(event);
}
