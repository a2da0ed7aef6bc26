// The AVI information texts: seven edits, written back only when closed with OK.
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "librok/dialogs/qt/dialogs.h"
#include "librok/dialogs/qt/session.h"

namespace rok::dlg {

bool CommentsDialog(QWidget* parent, Comments& comments) {
    // In the order of Comments::texts; the edits are named after their information tags.
    static constexpr const char* kCaptions[7] = {"Name",    "Artist",  "Copyright", "Engineer",
                                                 "Subject", "Product", "Comment"};
    static constexpr const char* kTags[7] = {"INAM", "IART", "ICOP", "IENG", "ISBJ", "IPRD", "ICMT"};
    QDialog dialog(parent);
    dialog.setObjectName("comments");
    dialog.setWindowTitle(Tr("Avi Comments"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    QLineEdit* edits[7];
    for (size_t i = 0; i < 7; ++i) {
        edits[i] = new QLineEdit(Shown(comments.texts[i]), &dialog);
        edits[i]->setObjectName(kTags[i]);
        edits[i]->setMaxLength(255);
        edits[i]->setMinimumWidth(320);
        form->addRow(Tr(kCaptions[i]), edits[i]);
    }
    layout->addLayout(form);
    layout->addWidget(OkCancel(&dialog));
    if (!Exec(&dialog)) return false;
    for (size_t i = 0; i < 7; ++i) comments.texts[i] = edits[i]->text().toStdString();
    return true;
}

}  // namespace rok::dlg
