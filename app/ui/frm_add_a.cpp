// TFrmAddA: names and creates new albums; stays open so that several can be made in a row.
#include "app/ui/frm_add_a.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "app/store/pub.h"
#include "app/ui/app_look.h"

namespace {
// QT_TRANSLATE_NOOP only marks a string for the translation tools; the lookup happens later, in T.
// The context "TFrmAddA" must be the same in both places or the translation is not found.
const char* const kCaption = QT_TRANSLATE_NOOP("TFrmAddA", "添加相册");
const char* const kHeading = QT_TRANSLATE_NOOP("TFrmAddA", "创建新的相册");
const char* const kNoAlbums = QT_TRANSLATE_NOOP("TFrmAddA", "系统已有相册列表(暂无)：");
const char* const kInputLabel = QT_TRANSLATE_NOOP("TFrmAddA", "输入新建相册名称：");
const char* const kCreate = QT_TRANSLATE_NOOP("TFrmAddA", "创建");
const char* const kClose = QT_TRANSLATE_NOOP("TFrmAddA", "退出");
const char* const kNotice = QT_TRANSLATE_NOOP("TFrmAddA", " 提示：");
const char* const kNeedName = QT_TRANSLATE_NOOP("TFrmAddA", " 提示：请输入新的相册名称!");
const char* const kExists = QT_TRANSLATE_NOOP("TFrmAddA", " 提示：现输入的相册名称已存在,创建无效!");
const char* const kUnusable =
    QT_TRANSLATE_NOOP("TFrmAddA", " 提示：现输入的相册名称不能用作文件夹名称,创建无效!");
const char* const kCanCreate =
    QT_TRANSLATE_NOOP("TFrmAddA", " 提示：当前已经输入的相册名称系统还没有,可以创建!");
const QString kForbidden = QStringLiteral("\\/:*?|\"<>");

// The text in the language the program speaks.
QString T(const char* s) {
    return QCoreApplication::translate("TFrmAddA", s);
}

QString countText(int n) {
    return T(QT_TRANSLATE_NOOP("TFrmAddA", "系统已有相册列表(共%1个)：")).arg(n);
}
}  // namespace

QString FilterAlbumName(const QString& text) {
    QString out;
    for (QChar c : text)
        if (!kForbidden.contains(c)) out += c;
    return out;
}

TFrmAddA::TFrmAddA(QWidget* parent) : QDialog(parent) {
    setObjectName("FrmAddA");
    setWindowTitle(T(kCaption));
    // Closing only hides the dialog; whoever created it still owns it and can read AlbumCreated()
    // afterwards.
    setAttribute(Qt::WA_DeleteOnClose, false);
    Panel5 = new QLabel(T(kHeading), this);
    Panel5->setObjectName("Panel5");
    QFont bold = Panel5->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.15);
    Panel5->setFont(bold);
    Lab = new QLabel(this);
    Lab->setObjectName("Lab");
    Lst = new QListWidget(this);
    Lst->setObjectName("Lst");
    Lst->setMinimumHeight(150);
    Label1 = new QLabel(T(kInputLabel), this);
    Edt = new QLineEdit(this);
    Edt->setObjectName("Edt");
    // Counts UTF-16 units, not bytes: 90 Chinese characters take 270 bytes in UTF-8, so this alone
    // does not bound the length of the folder name.
    Edt->setMaxLength(90);
    Label1->setBuddy(Edt);
    BtnAdd = new QPushButton(T(kCreate), this);
    BtnAdd->setObjectName("BtnAdd");
    BtnClose = new QPushButton(T(kClose), this);
    BtnClose->setObjectName("BtnClose");
    // In a QDialog an auto-default button can be pressed by Enter from elsewhere; with this off,
    // Enter in Edt is handled by eventFilter alone.
    BtnAdd->setAutoDefault(false);
    BtnClose->setAutoDefault(false);
    PnlNotice = new QLabel(T(kNotice), this);
    PnlNotice->setObjectName("PnlNotice");
    PnlNotice->setFrameShape(QFrame::StyledPanel);
    PnlNotice->setFrameShadow(QFrame::Sunken);
    PnlNotice->setMinimumHeight(24);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->addWidget(Panel5);
    layout->addWidget(Lab);
    layout->addWidget(Lst);
    layout->addWidget(Label1);
    auto* row = new QHBoxLayout;
    row->addWidget(Edt, 1);
    row->addWidget(BtnAdd);
    row->addWidget(BtnClose);
    layout->addLayout(row);
    layout->addWidget(PnlNotice);
    setFixedSize(420, 340);

    setTabOrder(Edt, BtnAdd);
    setTabOrder(BtnAdd, BtnClose);
    setTabOrder(BtnClose, Lst);

    Lst->clear();
    const pub::AlbumStore& store = pub::Store();
    for (const std::string& name : store.AlbumRows()) Lst->addItem(ui::Q(name));
    if (Lst->count() == 0)
        Lab->setText(T(kNoAlbums));
    else
        updateCountLabel();
    // Done before the signals are connected, so onTextChanged does not run yet and the notice
    // stays neutral until the user types.
    Edt->clear();
    BtnAdd->setEnabled(false);

    connect(Edt, &QLineEdit::textChanged, this, &TFrmAddA::onTextChanged);
    connect(BtnAdd, &QPushButton::clicked, this, &TFrmAddA::onAdd);
    connect(BtnClose, &QPushButton::clicked, this, &QDialog::close);
    Edt->installEventFilter(this);
}

void TFrmAddA::updateCountLabel() {
    Lab->setText(countText(Lst->count()));
}

// Selects the last album, and puts the focus in the name edit so typing can start at once.
void TFrmAddA::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (Lst->count() > 0) {
        Lst->setCurrentRow(Lst->count() - 1);
        Lst->scrollToItem(Lst->currentItem());
    }
    Edt->setFocus();
}

bool TFrmAddA::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Edt && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Enter creates the album only when the button would; the key is consumed either way
            // and never reaches the dialog.
            if (BtnAdd->isEnabled()) BtnAdd->click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFrmAddA::onTextChanged() {
    // Typed and pasted text alike lose the characters a folder name cannot hold.
    const QString filtered = FilterAlbumName(Edt->text());
    if (filtered != Edt->text()) {
        // setText moves the cursor to the end, so its place is worked out first. With "ab/c" and
        // the cursor at 3, one character goes and the cursor lands at 2, still between b and c.
        int cursor = Edt->cursorPosition() - (Edt->text().size() - filtered.size());
        Edt->setText(filtered);  // re-enters once with the clean text
        Edt->setCursorPosition(std::max(0, cursor));
        return;
    }
    // Trimmed the same way as in onAdd, so the name checked here is the name created there.
    const std::string t = pub::trimText(ui::S(filtered));
    const std::string& appDir = pub::Store().AppDir;
    struct stat st;
    const char* notice = kCanCreate;
    // The order matters: an empty name would make lstat look at AppDir itself. AppDir and the name
    // are joined without a separator, so AppDir has to end with one. lstat does not follow links,
    // so a file or a dangling link of that name counts as taken too.
    if (t.empty())
        notice = kNeedName;
    else if (lstat((appDir + t).c_str(), &st) == 0)
        notice = kExists;
    else if (!pub::CheckAlbumName(t, appDir).empty())
        notice = kUnusable;
    PnlNotice->setText(T(notice));
    PnlNotice->setToolTip(notice == kUnusable ? ui::Q(pub::CheckAlbumName(t, appDir)) : QString());
    // Compares pointers, not texts: notice always holds one of the constants above, and only
    // kCanCreate opens the button.
    BtnAdd->setEnabled(notice == kCanCreate);
}

void TFrmAddA::onAdd() {
    const std::string name = pub::trimText(ui::S(Edt->text()));
    try {
        pub::Store().CreateAlbum(name);
    } catch (const std::exception& e) {
        ui::ShowError(this, QString::fromStdString(e.what()));
        // The typed name stays, and is checked again because the disk may have changed since the
        // last keystroke, for instance when the folder has appeared meanwhile.
        onTextChanged();
        return;
    }
    created_ = true;
    Lst->addItem(ui::Q(name));
    Lst->setCurrentRow(Lst->count() - 1);
    Lst->scrollToItem(Lst->currentItem());
    updateCountLabel();
    // Clearing emits textChanged, so onTextChanged runs and the notice asks for the next name.
    Edt->clear();
    BtnAdd->setEnabled(false);
    Edt->setFocus();
}
