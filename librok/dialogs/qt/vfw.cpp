// The AVI video dialog: the compressors for the slot's frames, the chosen one's settings and its buttons.
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <climits>
#include <algorithm>

#include "librok/dialogs/qt/avi_lists.h"
#include "librok/dialogs/qt/dialogs.h"
#include "librok/dialogs/qt/session.h"

namespace rok::dlg {
namespace {

// The lowest byte is the first character: 0x44495658 reads "XVID". A zero byte becomes a space, so
// the text is four characters long for every code.
QString FourCCText(int32_t fourcc) {
    QString s;
    for (int i = 0; i < 4; ++i) {
        const char c = char(uint32_t(fourcc) >> (8 * i));
        s += QChar::fromLatin1(c ? c : ' ');
    }
    return s;
}

// Ignores case, so "xvid" matches "XVID", and a zero byte equals a space because both go through
// FourCCText.
bool SameFourCC(int32_t a, int32_t b) {
    return FourCCText(a).toLower() == FourCCText(b).toLower();
}

// An entry that can compress gives, for example, "640 x 480, 24 bits", with "(exact)" added for an
// exact fit; the other two cases show the reason in place of a size.
QString OutputText(const VfwEntry& e) {
    if (e.fit == Fit::DecoderOnly) return Tr("decoder only");
    if (e.fit == Fit::Unsupported) return Tr("unsupported input");
    QString s = QString("%1 x %2, %3 ").arg(e.width).arg(e.height).arg(e.depth) + Tr("bits");
    if (e.fit == Fit::Exact) s += " (" + Tr("exact") + ")";
    return s;
}

// Builds one line of the list; Scanning is given this function to turn entries into rows.
QTreeWidgetItem* Row(const VfwEntry& e, int index) {
    auto* item = new QTreeWidgetItem;
    item->setText(0, Shown(e.name));
    item->setIcon(0, FitIcon(e.fit));
    item->setText(1, OutputText(e));
    item->setText(2, FourCCText(e.fourcc));
    // Padded to eight digits, and unsigned so that a code with the top bit set does not print as
    // negative.
    item->setText(3, QString("%1").arg(uint32_t(e.fourcc), 8, 16, QChar('0')).toUpper());
    item->setData(0, kFitRole, int(e.fit));
    // Ties the row to its place in the entries, which the shown texts alone could not do.
    item->setData(0, kIndexRole, index);
    return item;
}

// A check box that switches an edit, with the unit after it, in one row of the grid.
QSpinBox* CheckedEdit(QDialog* dialog, QGridLayout* grid, int row, QCheckBox* box, const char* name,
                      const char* unit, int32_t value) {
    auto* edit = new QSpinBox(dialog);
    edit->setObjectName(name);
    // The range comes before the value, as a spin box starts with a maximum of 99 and would cut
    // 300 down to it.
    edit->setRange(0, INT_MAX);
    edit->setValue(value);
    edit->setMinimumWidth(110);
    // 0 stands for "off" in the record, so the box starts checked only for a positive value;
    // VfwDialog writes 0 back when it is unchecked.
    box->setChecked(value > 0);
    grid->addWidget(box, row, 0);
    grid->addWidget(edit, row, 1);
    grid->addWidget(new QLabel(Tr(unit), dialog), row, 2);
    return edit;
}

}  // namespace

// The handlers below capture local variables by reference. That holds because Exec blocks until
// the dialog is closed, so the locals exist for as long as the handlers can run. The slot's
// settings are written back only after OK.
int VfwDialog(VfwData& data, std::string& why) {
    return Session(why, [&] {
        QDialog dialog;
        dialog.setObjectName("vfw");
        const AviFrame frame = MakeAviFrame(&dialog, "AVI Video Encoder Parameters", "Input Resolution",
                                            data.inputText, true, data.comments);
        QVBoxLayout* left = frame.left;
        QTreeWidget* tree =
            CodecTree(&dialog, "codecs",
                      {{"Codec Name", 40}, {"Output Resolution", 30}, {"FourCC", 12}, {"Hex Code", 15}}, 620);
        tree->setMinimumHeight(260);
        left->addWidget(tree, 1);
        QLabel* count = CountLine(&dialog, left);
        auto* name = new QLabel(&dialog);
        name->setObjectName("codecName");
        QFont bold = name->font();
        bold.setBold(true);
        name->setFont(bold);
        left->addWidget(name);

        auto* settings = new QGridLayout;
        auto* qualityLabel = new QLabel(&dialog);
        qualityLabel->setObjectName("qualityLabel");
        auto* quality = new QSlider(Qt::Horizontal, &dialog);
        quality->setObjectName("quality");
        quality->setRange(0, 100);
        quality->setPageStep(10);
        // A stored quality outside 0 to 100 is brought into the slider's range.
        quality->setValue(std::clamp(data.quality, 0, 100));
        const auto showQuality = [&, qualityLabel](int v) {
            qualityLabel->setText(Tr("Video Quality") + ": " + QString::number(v) + "%");
        };
        // Called by hand because the value was set before the signal is connected, so the label
        // would otherwise stay empty until the slider moves.
        showQuality(quality->value());
        QObject::connect(quality, &QSlider::valueChanged, &dialog, showQuality);
        settings->addWidget(qualityLabel, 0, 0);
        settings->addWidget(quality, 0, 1, 1, 3);
        auto* keyOn = new QCheckBox(Tr("Key Frame Every"), &dialog);
        keyOn->setObjectName("keyFramesOn");
        QSpinBox* keyEdit =
            CheckedEdit(&dialog, settings, 1, keyOn, "keyFrames", "frame(s)", data.keyFrameEvery);
        auto* rateOn = new QCheckBox(Tr("Data Rate"), &dialog);
        rateOn->setObjectName("dataRateOn");
        QSpinBox* rateEdit =
            CheckedEdit(&dialog, settings, 2, rateOn, "dataRate", "kilobytes/s", data.dataRate);
        settings->setColumnStretch(3, 1);
        left->addLayout(settings);
        const CodecButtons& buttons = frame.buttons;

        // The controls follow the selected compressor's flags.
        const auto follow = [&] {
            const int i = CurrentIndex(tree);
            // No selection, or an index past the end of the entries, gives a null entry; every
            // control below is then disabled and the name line says that no codec was found.
            const VfwEntry* e =
                i >= 0 && size_t(i) < data.entries.size() ? &data.entries[size_t(i)] : nullptr;
            name->setText(e ? Shown(e->name) : Tr("No compatible codec can be found."));
            quality->setEnabled(e && e->quality);
            qualityLabel->setEnabled(e && e->quality);
            keyOn->setEnabled(e && e->keyFrames);
            // The edit needs both the compressor's support and its own check box, which is why a
            // toggle of the box runs this function too.
            keyEdit->setEnabled(e && e->keyFrames && keyOn->isChecked());
            rateOn->setEnabled(e && e->dataRate);
            rateEdit->setEnabled(e && e->dataRate && rateOn->isChecked());
            buttons.configure->setEnabled(e && e->configure);
            buttons.about->setEnabled(e && e->about);
        };
        // Three signals lead to the same function, which works out all states afresh, so their
        // order does not matter.
        QObject::connect(tree, &QTreeWidget::itemSelectionChanged, &dialog, follow);
        QObject::connect(keyOn, &QCheckBox::toggled, &dialog, follow);
        QObject::connect(rateOn, &QCheckBox::toggled, &dialog, follow);

        // Builds the list; `keep` is the FourCC to select again, else the slot's.
        const auto rescan = [&](int32_t keep) {
            Scanning(count, tree, data.entries, data.scan, Row);
            // Falls back to the first entry when no FourCC matches, and to -1 when the list is
            // empty.
            int pick = data.entries.empty() ? -1 : 0;
            for (size_t i = 0; i < data.entries.size(); ++i)
                if (SameFourCC(data.entries[i].fourcc, keep)) {
                    // The first match wins when several entries share a FourCC.
                    pick = int(i);
                    break;
                }
            // When SelectIndex returns false, follow is run directly, so that the name and the
            // enabled controls still fit the new list.
            if (!SelectIndex(tree, pick)) follow();
        };
        ConnectCodecButtons(&dialog, buttons, tree, data.entries, data.configure, data.about);
        QObject::connect(buttons.defaults, &QPushButton::clicked, &dialog, [&] {
            QMessageBox ask(
                QMessageBox::Question, Tr("AVI Video Encoder Parameters"),
                Tr("Do you want to reload system default settings (it will affect all AVI codecs)?"),
                QMessageBox::NoButton, &dialog);
            ask.setObjectName("ask");
            QPushButton* yes = ask.addButton(Tr("Yes"), QMessageBox::YesRole);
            yes->setObjectName("yes");
            ask.addButton(Tr("No"), QMessageBox::NoRole)->setObjectName("no");
            ask.exec();
            // Closing the question in any way other than Yes changes nothing.
            if (ask.clickedButton() != yes) return;
            const int i = CurrentIndex(tree);
            // The FourCC is taken before the reload, because after a new scan the same index may
            // belong to another compressor. Without a selection the slot's own codec is used.
            const int32_t keep = i >= 0 ? data.entries[size_t(i)].fourcc : data.codec;
            if (data.systemDefaults) data.systemDefaults();
            // Runs even when there is no systemDefaults callback, so Yes always rebuilds the list.
            rescan(keep);
        });

        // Gives the controls a first state before the list has been scanned, as no selection
        // signal has come yet.
        follow();
        // The list is built once the dialog is on screen, so "Scanning codecs..." can be seen.
        QTimer::singleShot(0, &dialog, [&] { rescan(data.codec); });
        if (!Exec(&dialog)) return 0;
        // The result is an index into data.entries, so it is meaningful only with the entries of
        // the last scan.
        data.selected = CurrentIndex(tree);
        data.quality = quality->value();
        // An unchecked box stores 0 whatever number its edit still shows; opening the dialog again
        // then leaves the box unchecked.
        data.keyFrameEvery = keyOn->isChecked() ? keyEdit->value() : 0;
        data.dataRate = rateOn->isChecked() ? rateEdit->value() : 0;
        return 1;
    });
}

}  // namespace rok::dlg
