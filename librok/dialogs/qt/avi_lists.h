// The pieces the two AVI dialogs share: the codec lists with their fit icons and proportional columns, the
// line under a list that counts it, and the row of codec buttons.
#pragma once

#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QString>
#include <QTreeWidget>
#include <functional>
#include <vector>

#include "librok/dialogs/dialog_api.h"

class QDialog;
class QVBoxLayout;

namespace rok::dlg {

// Each entry's fit and its index in the record are kept on its row.
constexpr int kFitRole = Qt::UserRole, kIndexRole = Qt::UserRole + 1;

QIcon FitIcon(Fit fit);

struct Column {
    const char* caption;
    int percent;  // of the list's width, kept while the list is resized
};
QTreeWidget* CodecTree(QWidget* parent, const char* name, const std::vector<Column>& columns, int minWidth);
// The record index of the current row, -1 when none.
int CurrentIndex(const QTreeWidget* tree);
// Makes the row of that record index current; false when there is none.
bool SelectIndex(QTreeWidget* tree, int index);

// The line under a list that counts it.
QLabel* CountLine(QWidget* parent, QVBoxLayout* column);
// "Scanning codecs..." while `scan` runs (painted at once, the dialog being on screen), then the count.
void Scanning(QLabel* count, const std::function<int()>& scan);
// Rebuilds the entries with `scan` and the list's rows with `row`.
template <class Entry>
void Scanning(QLabel* count, QTreeWidget* tree, std::vector<Entry>& entries,
              const std::function<std::vector<Entry>()>& scan, QTreeWidgetItem* (*row)(const Entry&, int)) {
    {
        // The rows name entries by index: none may be current while the entries change.
        const QSignalBlocker quiet(tree);
        tree->clear();
    }
    Scanning(count, [&] {
        if (scan) entries = scan();
        const QSignalBlocker quiet(tree);
        for (size_t i = 0; i < entries.size(); ++i) tree->addTopLevelItem(row(entries[i], int(i)));
        return int(entries.size());
    });
}

// "Configure...", "About..." and, for the video dialog, "System Defaults...", then "AVI Comments...".
struct CodecButtons {
    QPushButton *configure = nullptr, *about = nullptr, *defaults = nullptr, *comments = nullptr;
};

// An AVI dialog's frame: the input line on top, the codec buttons on the right, OK and Cancel below; the
// dialog fills `left`.
struct AviFrame {
    QVBoxLayout* left = nullptr;
    CodecButtons buttons;
};
AviFrame MakeAviFrame(QDialog* dialog, const char* title, const char* inputCaption,
                      const std::string& inputText, bool withDefaults, Comments& comments);

// "Configure..." and "About..." act on the entry of the list's current row.
template <class Entry>
void ConnectCodecButtons(QDialog* dialog, const CodecButtons& b, QTreeWidget* tree,
                         std::vector<Entry>& entries, const std::function<bool(Entry&)>& configure,
                         const std::function<void(const Entry&)>& about) {
    QObject::connect(b.configure, &QPushButton::clicked, dialog, [tree, &entries, &configure] {
        const int i = CurrentIndex(tree);
        if (i >= 0 && size_t(i) < entries.size() && configure) configure(entries[size_t(i)]);
    });
    QObject::connect(b.about, &QPushButton::clicked, dialog, [tree, &entries, &about] {
        const int i = CurrentIndex(tree);
        if (i >= 0 && size_t(i) < entries.size() && about) about(entries[size_t(i)]);
    });
}

}  // namespace rok::dlg
