// The shared body of the picture and music import dialogs: progress, cancel and the import loop.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "app/store/pub.h"

class TImportDialog : public QDialog {
    Q_OBJECT
  public:
    // `import` runs one store import with the given progress callback.
    using ImportFn =
        std::function<pub::ImportResult(const std::vector<std::string>&, const pub::ImportProgress&)>;

    TImportDialog(QWidget* parent, const QString& caption, const QStringList& paths, ImportFn import);
    ~TImportDialog() override;

    QLabel* Label1;
    QLabel* Label2;
    QProgressBar* ProgressBar1;
    QPushButton* Button1;
    QTimer Timer1;

    bool Started() const { return started_; }
    const pub::ImportResult& Result() const { return result_; }
    // Shows the dialog modally until the import has run; returns the started flag.
    bool Run();

  signals:
    // On the window's thread, before file i (1-based) of k is imported.
    void fileStarted(int i, int k, const QString& path);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

  private:
    void startImport();
    void showFile(int i, int k, const QString& path);
    void display(int i, int k, const QString& path);
    void finishImport();

    QStringList paths_;
    ImportFn import_;
    std::thread worker_;
    std::atomic<bool> cancel_{false};
    bool started_ = false;
    bool running_ = false;
    bool done_ = false;
    pub::ImportResult result_;
    QString error_;
};
