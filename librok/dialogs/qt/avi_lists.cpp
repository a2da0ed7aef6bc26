/*
 * Builds the widgets the AVI dialogs share and ties list rows to entries of the dialog records.
 * Each row stores its record index under kIndexRole; CurrentIndex and SelectIndex translate
 * through it, so callers never depend on row positions. MakeAviFrame lays out the window and hands
 * back an empty left column for the caller to fill with lists and a count line. Widgets are
 * created with a Qt parent, which deletes them.
 */
#include "librok/dialogs/qt/avi_lists.h"

#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QPixmap>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "librok/dialogs/qt/dialogs.h"
#include "librok/dialogs/qt/session.h"

namespace rok::dlg {
namespace {

// A dot in the fit's colour with a mark: a tick for exact, a dot for accepted, a bar for unsupported
// input and a cross for a codec that only decodes.
QPixmap FitPixmap(Fit fit) {
    const int size = 16;
    QPixmap p(size, size);
    // A new pixmap starts with undefined content, so it is cleared before anything is drawn.
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    const QColor colour = fit == Fit::Exact         ? QColor(46, 160, 67)
                          : fit == Fit::Accepted    ? QColor(52, 120, 210)
                          : fit == Fit::Unsupported ? QColor(225, 150, 30)
                                                    : QColor(150, 150, 150);
    g.setPen(colour.darker(130));
    g.setBrush(colour);
    // The circle spans 1.5 to 14.5 in both directions, which centres it on (8, 8) and keeps its
    // outline inside the 16 pixels.
    g.drawEllipse(QRectF(1.5, 1.5, size - 3, size - 3));
    g.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The brush matters only for the accepted mark, a filled ellipse; the other marks are drawn
    // with the pen alone.
    g.setBrush(Qt::white);
    switch (fit) {
        case Fit::Exact:
            g.drawPolyline(QPolygonF({QPointF(4.5, 8.5), QPointF(7, 11), QPointF(11.5, 5.5)}));
            break;
        case Fit::Accepted:
            g.drawEllipse(QPointF(8, 8), 1.5, 1.5);
            break;
        case Fit::Unsupported:
            g.drawLine(QPointF(5, 8), QPointF(11, 8));
            break;
        case Fit::DecoderOnly:
            g.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
            g.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
            break;
    }
    return p;
}

// Spreads the list's width over its columns by their shares whenever the list is resized.
class Proportions : public QObject {
  public:
    // The tree is the parent and so deletes this object with itself. The filter sits on the
    // viewport because that is the area the columns share.
    Proportions(QTreeWidget* tree, std::vector<int> percent) : QObject(tree), tree_(tree), percent_(percent) {
        tree->viewport()->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Resize) {
            const int width = tree_->viewport()->width();
            // The last column is left out because the header stretches it over the remainder. With
            // shares 55, 27 and 14 and a width of 700, the first two get 385 and 189 and the last
            // takes the other 126. Multiplying before dividing keeps the integer share from
            // becoming zero.
            for (size_t i = 0; i + 1 < percent_.size(); ++i)
                tree_->header()->resizeSection(int(i), width * percent_[i] / 100);
        }
        // Returning false lets the tree handle the event as usual.
        return false;
    }

  private:
    QTreeWidget* tree_;
    std::vector<int> percent_;
};

}  // namespace

QIcon FitIcon(Fit fit) {
    return QIcon(FitPixmap(fit));
}

QTreeWidget* CodecTree(QWidget* parent, const char* name, const std::vector<Column>& columns, int minWidth) {
    auto* tree = new QTreeWidget(parent);
    tree->setObjectName(name);
    tree->setRootIsDecorated(false);
    tree->setUniformRowHeights(true);
    tree->setAllColumnsShowFocus(true);
    // One selected row at most, which is what CurrentIndex relies on to give a single answer.
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setMinimumWidth(minWidth);
    QStringList captions;
    std::vector<int> percent;
    for (const Column& c : columns) {
        captions << Tr(c.caption);
        percent.push_back(c.percent);
    }
    tree->setHeaderLabels(captions);
    tree->header()->setStretchLastSection(true);
    // No pointer is kept: the object registers itself with the tree in its constructor and the
    // tree owns it.
    new Proportions(tree, percent);
    return tree;
}

int CurrentIndex(const QTreeWidget* tree) {
    const QTreeWidgetItem* item = tree->currentItem();
    // Qt tracks the current item apart from the selection, so a current row that is not selected
    // counts as none.
    return item && item->isSelected() ? item->data(0, kIndexRole).toInt() : -1;
}

bool SelectIndex(QTreeWidget* tree, int index) {
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tree->topLevelItem(i);
        if (item->data(0, kIndexRole).toInt() != index) continue;
        tree->setCurrentItem(item);
        // Selected explicitly as well, since CurrentIndex accepts only a row that is both current
        // and selected.
        item->setSelected(true);
        tree->scrollToItem(item);
        return true;
    }
    return false;
}

QLabel* CountLine(QWidget* parent, QVBoxLayout* column) {
    auto* count = new QLabel(parent);
    count->setObjectName("count");
    column->addWidget(count);
    return count;
}

void Scanning(QLabel* count, const std::function<int()>& scan) {
    count->setText(Tr("Scanning codecs..."));
    // The scan blocks the event loop, so a merely scheduled update would not be painted until it
    // was over; repaint draws the text at once.
    count->repaint();
    // Qt stacks override cursors, so this one needs exactly one matching restore.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int n = scan();
    QApplication::restoreOverrideCursor();
    count->setText(QString::number(n) + " " + Tr("codecs in the list"));
}

namespace {

CodecButtons AddCodecButtons(QWidget* parent, QBoxLayout* column, bool withDefaults, Comments& comments) {
    // Buttons appear in the column in the order of these calls, and each gets an object name by
    // which it can be found.
    const auto button = [&](const char* caption, const char* name) {
        auto* b = new QPushButton(Tr(caption), parent);
        b->setObjectName(name);
        b->setAutoDefault(false);  // Enter stays with OK
        column->addWidget(b);
        return b;
    };
    CodecButtons b;
    b.configure = button("Configure...", "configure");
    b.about = button("About...", "about");
    // Without this button `defaults` stays null, so a caller must know it asked for it before
    // connecting to it.
    if (withDefaults) b.defaults = button("System Defaults...", "defaults");
    column->addSpacing(12);
    b.comments = button("AVI Comments...", "comments");
    // The comments are captured by reference, so the record must live as long as the button can be
    // clicked. With `parent` as context the connection ends when the parent is destroyed.
    QObject::connect(b.comments, &QPushButton::clicked, parent,
                     [parent, &comments] { CommentsDialog(parent, comments); });
    column->addStretch(1);
    return b;
}

}  // namespace

// The nested layouts start without a parent and are taken over as they are added, ending under the
// dialog's own layout. The stretch factors give spare width to the left column and spare height to
// the body, so the lists grow while the buttons, the input line and the OK row keep their size.
AviFrame MakeAviFrame(QDialog* dialog, const char* title, const char* inputCaption,
                      const std::string& inputText, bool withDefaults, Comments& comments) {
    dialog->setWindowTitle(Tr(title));
    auto* layout = new QVBoxLayout(dialog);
    auto* input = new QLabel(Tr(inputCaption) + ":  " + Shown(inputText), dialog);
    input->setObjectName("input");
    layout->addWidget(input);
    auto* body = new QHBoxLayout;
    AviFrame f;
    f.left = new QVBoxLayout;
    body->addLayout(f.left, 1);
    auto* right = new QVBoxLayout;
    f.buttons = AddCodecButtons(dialog, right, withDefaults, comments);
    body->addLayout(right);
    layout->addLayout(body, 1);
    layout->addWidget(OkCancel(dialog));
    return f;
}

}  // namespace rok::dlg
