// The AVI audio dialog: the sound codecs for the input, the chosen one's best formats and its buttons.
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdlib>

#include "librok/dialogs/qt/avi_lists.h"
#include "librok/dialogs/qt/dialogs.h"
#include "librok/dialogs/qt/session.h"

namespace rok::dlg {
namespace {

QTreeWidgetItem* CodecRow(const AcmEntry& e, int index) {
    auto* item = new QTreeWidgetItem;
    item->setText(0, Shown(e.name));
    item->setIcon(0, FitIcon(e.fit));
    // For a codec that cannot take the input, the reason takes the place of the output format.
    item->setText(1, e.fit == Fit::DecoderOnly   ? Tr("decoder only")
                     : e.fit == Fit::Unsupported ? Tr("unsupported input")
                                                 : Shown(e.outputText));
    // At least two hex digits, padded with zero: tag 1 reads "01 hex" and tag 85 reads "55 hex".
    // Only the digits are put in upper case.
    item->setText(2, QString("%1").arg(uint32_t(e.tag), 2, 16, QChar('0')).toUpper() + " hex");
    item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    item->setData(0, kFitRole, int(e.fit));
    item->setData(0, kIndexRole, index);
    return item;
}

QTreeWidgetItem* FormatRow(const AcmFormatEntry& f, int index) {
    auto* item = new QTreeWidgetItem;
    // Widened to 64 bits before the multiplication so a large rate cannot overflow. Both columns
    // round down: 22050 bytes a second show as 176 kbit/s and 22 kB/s.
    item->setText(0, QString::number(int64_t(f.avgBytesPerSec) * 8 / 1000) + " " + Tr("kbit/s"));
    item->setText(1, QString::number(f.avgBytesPerSec / 1000) + " " + Tr("kB/s"));
    item->setToolTip(0, Shown(f.text));
    item->setData(0, kIndexRole, index);
    return item;
}

// The format whose bit rate is nearest the slot's; -1 for none.
int Nearest(const std::vector<AcmFormatEntry>& formats, int64_t bitsPerSec) {
    int best = -1;
    int64_t distance = 0;
    for (size_t i = 0; i < formats.size(); ++i) {
        const int64_t d = std::llabs(int64_t(formats[i].avgBytesPerSec) * 8 - bitsPerSec);
        // The strict comparison keeps the earlier format on a tie. For 128000 bits a second,
        // formats of 12000 and 20000 bytes a second are both 32000 away, so index 0 wins.
        if (best < 0 || d < distance) best = int(i), distance = d;
    }
    return best;
}

}  // namespace

int AcmDialog(AcmData& data, std::string& why) {
    return Session(why, [&] {
        QDialog dialog;
        dialog.setObjectName("acm");
        const AviFrame frame = MakeAviFrame(&dialog, "AVI Audio Encoder Parameters", "Input Format",
                                            data.inputText, false, data.comments);
        QTreeWidget* codecs = CodecTree(&dialog, "codecs",
                                        {{"Codec Name", 55}, {"Output Format", 27}, {"Format Tag", 14}}, 760);
        codecs->setMinimumHeight(180);
        frame.left->addWidget(codecs, 1);
        QLabel* count = CountLine(&dialog, frame.left);
        QTreeWidget* formats = CodecTree(&dialog, "formats", {{"Bit Rate", 50}, {"Byte Rate", 50}}, 240);
        formats->setMinimumHeight(180);
        frame.left->addWidget(formats, 1);
        const CodecButtons& buttons = frame.buttons;

        // Brings the format list and the buttons in line with the current codec row. With no
        // current row the list is left empty and both buttons are disabled.
        const auto follow = [&] {
            const int i = CurrentIndex(codecs);
            const AcmEntry* e =
                i >= 0 && size_t(i) < data.entries.size() ? &data.entries[size_t(i)] : nullptr;
            formats->clear();
            if (e) {
                for (size_t k = 0; k < e->best.size(); ++k)
                    formats->addTopLevelItem(FormatRow(e->best[k], int(k)));
                // An entry without formats gives -1 here, which matches no row, so nothing is
                // selected.
                SelectIndex(formats, Nearest(e->best, data.bitsPerSec));
            }
            buttons.configure->setEnabled(e && e->configure);
            buttons.about->setEnabled(e && e->about);
        };
        // The handler holds references to locals of this lambda, which live until Exec has
        // returned.
        QObject::connect(codecs, &QTreeWidget::itemSelectionChanged, &dialog, follow);
        ConnectCodecButtons(&dialog, buttons, codecs, data.entries, data.configure, data.about);

        // No rows exist yet, so this first call disables both buttons until the scan has filled
        // the list.
        follow();
        // The list is built once the dialog is on screen, so "Scanning codecs..." can be seen.
        QTimer::singleShot(0, &dialog, [&] {
            Scanning(count, codecs, data.entries, data.scan, CodecRow);
            // The first codec is the fallback when none matches the slot; an empty list gives -1.
            // A match needs both driver and tag, and the first one found wins.
            int pick = data.entries.empty() ? -1 : 0;
            for (size_t i = 0; i < data.entries.size(); ++i)
                if (data.entries[i].driver == data.driver && data.entries[i].tag == data.tag) {
                    pick = int(i);
                    break;
                }
            // Selecting a row emits itemSelectionChanged, which runs `follow`. When there is no
            // row to select no signal comes, so it is called directly.
            if (!SelectIndex(codecs, pick)) follow();
        });
        // Cancel leaves `selected` and `format` as they were, though the scan may already have
        // replaced the entries.
        if (!Exec(&dialog)) return 0;
        data.selected = CurrentIndex(codecs);
        // The format index has meaning only within the selected entry, so without a codec it is -1
        // as well.
        data.format = data.selected >= 0 ? CurrentIndex(formats) : -1;
        return 1;
    });
}

}  // namespace rok::dlg
