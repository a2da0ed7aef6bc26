// The HAV dialog: one of two compression methods and the key frame interval.
#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <cstdint>
#include <limits>

#include "librok/dialogs/qt/dialogs.h"
#include "librok/dialogs/qt/session.h"

namespace rok::dlg {
namespace {

// The edited interval clamped to 0..2147483647; an entry that is no whole number keeps the old one.
int32_t Interval(const QString& text, int32_t old) {
    // Spaces around the number and one sign are accepted, so " +12 " gives 12, while "1.5", "12 a"
    // and an empty entry do not match and keep the old interval.
    static const QRegularExpression number(R"(^\s*([+-]?)(\d+)\s*$)");
    const QRegularExpressionMatch m = number.match(text);
    if (!m.hasMatch()) return old;
    // The sign is captured apart from the digits, so "-5" becomes 0 however many digits follow it.
    if (m.captured(1) == "-") return 0;
    bool fits = false;
    const qulonglong v = m.captured(2).toULongLong(&fits);  // too many digits: as large as can be
    constexpr int32_t kMost = std::numeric_limits<int32_t>::max();
    // 3000000000 still fits 64 bits but is above kMost, so it becomes 2147483647, as does a number
    // too long for 64 bits.
    return !fits || v > qulonglong(kMost) ? kMost : int32_t(v);
}

}  // namespace

int HavDialog(HavData& data, std::string& why) {
    return Session(why, [&] {
        QDialog dialog;
        dialog.setObjectName("hav");
        dialog.setWindowTitle(Shown(data.title));
        auto* layout = new QVBoxLayout(&dialog);

        auto* group = new QGroupBox(Tr("Compression Method"), &dialog);
        group->setObjectName("method");
        auto* rows = new QVBoxLayout(group);
        auto* methods = new QButtonGroup(&dialog);
        for (int i = 0; i < 2; ++i) {
            auto* b = new QRadioButton(Shown(data.names[size_t(i)]), group);
            b->setObjectName(QString("method%1").arg(i));
            rows->addWidget(b);
            methods->addButton(b, i);
        }
        // The second method is taken only when it alone matches. An unknown codec, or two equal
        // entries in `codecs`, selects the first, so one button is checked from the start and
        // checkedId() below is a valid index.
        QAbstractButton* current =
            methods->button(data.codec == data.codecs[1] && data.codec != data.codecs[0] ? 1 : 0);
        current->setChecked(true);
        current->setFocus();  // the arrow keys move on from the current method
        layout->addWidget(group);

        auto* row = new QHBoxLayout;
        auto* before = new QLabel(Tr("Key frame every"), &dialog);
        auto* edit = new QLineEdit(QString::number(data.keyFrameEvery), &dialog);
        edit->setObjectName("interval");
        // Leaves room for the largest interval that can be stored.
        edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance("2147483647") + 16);
        before->setBuddy(edit);
        row->addWidget(before);
        row->addWidget(edit, 1);
        row->addWidget(new QLabel(Tr("frame(s)"), &dialog));
        layout->addLayout(row);
        layout->addWidget(OkCancel(&dialog));

        // Cancel returns before the record is touched.
        if (!Exec(&dialog)) return 0;
        data.codec = data.codecs[size_t(methods->checkedId())];
        // The record still holds the interval the dialog was opened with, which is what an
        // unreadable entry falls back to.
        data.keyFrameEvery = Interval(edit->text(), data.keyFrameEvery);
        return 1;
    });
}

}  // namespace rok::dlg
