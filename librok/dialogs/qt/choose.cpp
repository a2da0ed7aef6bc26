// The choose dialog: one radio button per option, the title as the window's caption.
#include <QButtonGroup>
#include <QFontMetrics>
#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "librok/dialogs/qt/dialogs.h"
#include "librok/dialogs/qt/session.h"

namespace rok::dlg {

int ChooseDialog(ChooseData& data, std::string& why) {
    return Session(why, [&] {
        const int count = std::clamp(data.count, 1, 16);
        QDialog dialog;
        dialog.setObjectName("choose");
        dialog.setWindowTitle(Shown(data.title));
        auto* layout = new QVBoxLayout(&dialog);
        auto* group = new QGroupBox(&dialog);
        group->setObjectName("options");
        auto* rows = new QVBoxLayout(group);
        auto* buttons = new QButtonGroup(&dialog);
        int widest = 0, selected = -1;
        for (int i = 0; i < count; ++i) {
            auto* b = new QRadioButton(Shown(data.options[size_t(i)]), group);
            b->setObjectName(QString("option%1").arg(i));
            rows->addWidget(b);
            buttons->addButton(b, i);
            widest = std::max(widest, b->fontMetrics().horizontalAdvance(b->text()));
            if (selected < 0 && data.values[size_t(i)] == data.value) selected = i;
        }
        QAbstractButton* current = buttons->button(std::max(selected, 0));
        current->setChecked(true);
        current->setFocus();  // the arrow keys move on from the current option
        // As wide as the longest option and 50 more; for more than two options, 20 a row and 26 more.
        group->setMinimumWidth(widest + 50);
        if (count > 2) group->setMinimumHeight(20 * count + 26);
        layout->addWidget(group);
        layout->addWidget(OkCancel(&dialog));
        if (!Exec(&dialog)) return 0;
        data.value = data.values[size_t(buttons->checkedId())];
        return 1;
    });
}

}  // namespace rok::dlg
