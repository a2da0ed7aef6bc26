// The shared body of the picture and music import dialogs: progress, cancel and the import loop.
#include "app/ui/import_dialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/ui/app_look.h"

namespace {
const char* const kProgressText = QT_TRANSLATE_NOOP("TImportDialog", "正在导入文件：");
const char* const kCancel = QT_TRANSLATE_NOOP("TImportDialog", "取消");
const char* const kSkippedCaption = QT_TRANSLATE_NOOP("TImportDialog", "提示");
const char* const kSkippedText = QT_TRANSLATE_NOOP("TImportDialog", "以下文件无法导入，已跳过：");

// The text in the language the program speaks.
QString T(const char* s) {
    return QCoreApplication::translate("TImportDialog", s);
}
}  // namespace

TImportDialog::TImportDialog(QWidget* parent, const QString& caption, const QStringList& paths,
                             ImportFn import)
    : QDialog(parent), paths_(paths), import_(std::move(import)) {
    setWindowTitle(caption);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                   Qt::WindowTitleHint);
    Label1 = new QLabel(T(kProgressText), this);
    Label1->setObjectName("Label1");
    Label2 = new QLabel(this);
    Label2->setObjectName("Label2");
    Label2->setFixedWidth(380);
    Label2->setTextFormat(Qt::PlainText);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setFixedWidth(380);
    ProgressBar1->setValue(0);
    Button1 = new QPushButton(T(kCancel), this);
    Button1->setObjectName("Button1");
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, [this] { cancel_ = true; });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(8);
    layout->addWidget(Label1);
    layout->addWidget(Label2);
    layout->addWidget(ProgressBar1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Until the import begins, the dialog already names the first file rather than a placeholder.
    if (!paths_.isEmpty()) display(1, static_cast<int>(paths_.size()), paths_.first());

    Timer1.setInterval(1000);
    Timer1.setSingleShot(false);
    connect(&Timer1, &QTimer::timeout, this, &TImportDialog::startImport);
}

TImportDialog::~TImportDialog() {
    if (worker_.joinable()) worker_.join();
}

bool TImportDialog::Run() {
    started_ = false;
    Timer1.start();
    exec();
    return started_;
}

void TImportDialog::startImport() {
    Timer1.stop();
    if (running_ || done_) return;
    running_ = true;
    ProgressBar1->setMaximum(static_cast<int>(paths_.size()));
    std::vector<std::string> sources;
    for (const QString& p : paths_) sources.push_back(ui::S(p));
    // The store's import runs beside the window's thread so that the dialog keeps painting and
    // answering "取消" while a large picture converts. The window's thread does not touch the store
    // meanwhile: the dialog is modal and refuses to close until the worker is done. librok serialises
    // the worker's calls with any the window's thread makes; the worker waits for the window's thread
    // only in `progress`, between library calls, so neither can hold the library while waiting.
    worker_ = std::thread([this, sources = std::move(sources)] {
        pub::ImportProgress progress = [this](int index, int count, const std::string& path) {
            started_ = true;
            if (cancel_) return false;
            // Blocking: the labels show file i before its import begins, and a cancel clicked while
            // they show is seen before the next file.
            QMetaObject::invokeMethod(
                this, [this, index, count, p = ui::Q(path)] { showFile(index + 1, count, p); },
                Qt::BlockingQueuedConnection);
            return true;
        };
        try {
            result_ = import_(sources, progress);
        } catch (const std::exception& e) {
            error_ = QString::fromStdString(e.what());
        }
        QMetaObject::invokeMethod(
            this, [this] { finishImport(); }, Qt::QueuedConnection);
    });
}

void TImportDialog::showFile(int i, int k, const QString& path) {
    display(i, k, path);
    emit fileStarted(i, k, path);
}

void TImportDialog::display(int i, int k, const QString& path) {
    ProgressBar1->setMaximum(k);
    ProgressBar1->setValue(i);
    Label1->setText(T(kProgressText) + tr("（%1/%2）").arg(i).arg(k));
    Label2->setText(Label2->fontMetrics().elidedText(path, Qt::ElideMiddle, Label2->width()));
    Label2->setToolTip(path);
}

void TImportDialog::finishImport() {
    if (worker_.joinable()) worker_.join();
    running_ = false;
    done_ = true;
    if (!error_.isEmpty()) ui::ShowError(this, error_);
    if (!result_.skipped.empty()) {
        QString text = T(kSkippedText);
        for (const pub::SkippedFile& s : result_.skipped)
            text += tr("\n%1（%2）").arg(QFileInfo(ui::Q(s.path)).fileName(), ui::Q(s.reason));
        ui::ShowMessage(this, {T(kSkippedCaption), text, QMessageBox::Information, QMessageBox::Ok});
    }
    accept();
}

void TImportDialog::closeEvent(QCloseEvent* event) {
    // The loop closes the dialog itself; the close box acts like "取消".
    if (!done_) {
        cancel_ = true;
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TImportDialog::reject() {
    if (!done_) {
        cancel_ = true;
        return;
    }
    QDialog::reject();
}
