// The production dialog's disc part: the image choice, then the check line and the image after a run.
#include "app/ui/disc_image_box.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QStringList>

#include "app/check/disc_check.h"
#include "app/check/disc_image.h"
#include "app/production/estimate.h"
#include "app/ui/app_look.h"

namespace {
const char* const kMakeImage = QT_TRANSLATE_NOOP("DiscImageBox", "制作光盘映像");
const char* const kImageHint = QT_TRANSLATE_NOOP(
    "DiscImageBox",
    "DVD 生成 ISO 映像，VCD/SVCD 生成 BIN/CUE 映像，每张图片一个章节（图片过多时每几张一个）");
const char* const kReplace = QT_TRANSLATE_NOOP("DiscImageBox", "光盘映像已经存在，是否要覆盖？");
const char* const kReplaceCaption = QT_TRANSLATE_NOOP("DiscImageBox", "文件保存");
const char* const kFailedCaption = QT_TRANSLATE_NOOP("DiscImageBox", "错误");
const char* const kFailed = QT_TRANSLATE_NOOP("DiscImageBox", "光盘映像制作失败：%1");
const char* const kMade = QT_TRANSLATE_NOOP("DiscImageBox", "光盘映像：%1");
const char* const kTooBig = QT_TRANSLATE_NOOP("DiscImageBox", "视频超出光盘容量，无法制作光盘映像：%1");

QString T(const char* s) {
    return QCoreApplication::translate("DiscImageBox", s);
}

// The last lines of the programs' output: where they say what went wrong.
QString lastLines(const std::string& log, int count) {
    // Blank lines are dropped before counting, so the count goes to lines with text: 20 lines and
    // a count of 12 keep the last 12.
    QStringList lines = ui::Q(log).split('\n', Qt::SkipEmptyParts);
    if (lines.size() > count) lines = lines.mid(lines.size() - count);
    return lines.join('\n');
}

// Shows each image step in the dialog's progress line, keeping the window alive meanwhile.
class StepLine : public albrava::DiscImageObserver {
  public:
    StepLine(QLabel* line, const bool& stop) : line_(line), stop_(stop) {}
    void imageStep(int step, int steps, const std::string& what) override {
        // The step text is filled in last, so a percent sign followed by a digit inside it is not
        // taken for a place marker.
        line_->setText(QStringLiteral("%1/%2 %3").arg(step).arg(steps).arg(ui::Q(what)));
        // Slots can run inside this call, while the image is still being made, so they must not
        // destroy the label or the dialog it belongs to.
        QCoreApplication::processEvents();
    }
    bool abortRequested() override {
        // Pending clicks are handled first, so a stop pressed just now is already seen in the
        // value returned.
        QCoreApplication::processEvents();
        return stop_;
    }

  private:
    QLabel* line_;
    // A reference and not a copy: the flag changes while the image is being made, and a copy would
    // keep its value from the start. Flag and label belong to the caller and must outlive this
    // object.
    const bool& stop_;
};
}  // namespace

DiscImageBox::DiscImageBox(QWidget* parent) : QWidget(parent) {
    CboxImage = new QCheckBox(T(kMakeImage), this);
    CboxImage->setObjectName("CboxImage");
    CboxImage->setToolTip(T(kImageHint));
    EdtImage = new QLineEdit(this);
    EdtImage->setObjectName("EdtImage");
    EdtImage->setEnabled(false);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(CboxImage);
    row->addWidget(EdtImage, 1);
    connect(CboxImage, &QCheckBox::toggled, EdtImage, &QLineEdit::setEnabled);
    // textEdited fires for the user's typing and not for setText, so the path that Follow fills in
    // does not count as edited.
    connect(EdtImage, &QLineEdit::textEdited, this, [this] { edited_ = true; });
}

void DiscImageBox::Follow(albrava::DiscFormat format, const QString& output) {
    const bool disc = albrava::HasDiscRules(format);
    setVisible(disc);
    // A hidden box must not stay checked, or it would still ask for an image the user can no
    // longer see or refuse.
    if (!disc) CboxImage->setChecked(false);
    // Once the user has typed a path, a new format or output file leaves it alone.
    if (edited_ || !disc) return;
    EdtImage->setText(ui::Q(albrava::DiscImagePath(format, ui::S(output), "")));
}

bool DiscImageBox::ConfirmReplace(QWidget* parent, albrava::DiscFormat format) const {
    // Without an image to make there is nothing to replace, so the production may go on.
    if (!CboxImage->isChecked() || !albrava::HasDiscRules(format)) return true;
    const std::string path = albrava::DiscImagePath(format, "", ui::S(EdtImage->text().trimmed()));
    // An image can consist of several files, such as BIN and CUE. The first one found asks the
    // question, and that answer stands for the whole set.
    for (const std::string& f : albrava::DiscImageFiles(format, path))
        if (QFileInfo::exists(ui::Q(f)))
            return ui::ShowMessage(parent, {T(kReplaceCaption), T(kReplace), QMessageBox::Question,
                                            QMessageBox::Yes | QMessageBox::No}) == QMessageBox::Yes;
    return true;
}

bool DiscImageBox::ConfirmSpace(QWidget* parent, const albrava::ProductionAlbum& album,
                                const albrava::ProductionSettings& settings, QString& warning) const {
    // Cleared first, so the caller never sees an old warning, whichever way the function returns.
    warning.clear();
    if (!albrava::HasDiscRules(settings.format)) return true;
    const albrava::DiscSpace space =
        albrava::DiscSpaceAhead(settings.format, settings.ntsc,
                                albrava::ComputeTimeline(album.pictures, album.songs, settings.synchronise));
    // Refuses just when the overflow is certain and an image is wanted. In the other cases the
    // production goes on, and the line, if there is one, goes back to the caller as a warning.
    if (!space.fits && space.certain && CboxImage->isChecked()) {
        ui::ShowMessage(parent, {T(kFailedCaption), T(kTooBig).arg(ui::Q(space.line)), QMessageBox::Warning,
                                 QMessageBox::Ok});
        return false;
    }
    warning = ui::Q(space.line);
    // The line continues a sentence on the command line; here it stands alone.
    if (!warning.isEmpty()) warning[0] = warning[0].toUpper();
    return true;
}

DiscImageBox::Outcome DiscImageBox::Finish(const albrava::ProductionAlbum& album,
                                           const albrava::ProductionSettings& settings,
                                           const albrava::ProductionResult& result, QLabel* stepLine,
                                           const bool& stop) {
    Outcome out;
    if (!albrava::HasDiscRules(settings.format)) return out;
    // Reads the finished video at the output path, so the production must have ended before this
    // is called.
    const albrava::DiscCheckReport report =
        albrava::CheckDiscFile(settings.outputPath, settings.format, settings.ntsc);
    QStringList lines{ui::Q(albrava::DiscCheckVerdict(report))};
    for (const std::string& f : report.faults) lines << ui::Q(f);
    for (const std::string& n : report.notes) lines << ui::Q(n);
    out.checkLine = lines.join('\n');
    out.fits = report.Fits();
    // No image is tried for a video that does not fit; the check line, already filled in, carries
    // the faults.
    if (!out.fits || !CboxImage->isChecked()) return out;
    const albrava::DiscImageRequest request{
        settings.format,
        settings.ntsc,
        settings.outputPath,
        album.name,
        albrava::PictureStarts(result.timeline),
        albrava::DiscImagePath(settings.format, settings.outputPath, ui::S(EdtImage->text().trimmed()))};
    StepLine steps(stepLine, stop);
    // Runs on this thread and returns when the image is done, failed or stopped. Until then the
    // window is kept alive by the observer's calls.
    const albrava::DiscImageResult made = albrava::MakeDiscImage(request, steps);
    // Kept apart from the failure text: a stopped run that is not ok sets both, so the caller can
    // tell the user's own stop from an error.
    out.stopped = made.aborted;
    if (!made.ok) {
        out.failure = T(kFailed).arg(ui::Q(made.message));
        const QString words = lastLines(made.log, 12);
        // The program output goes below the message after an empty line, and is left out when the
        // log has no text.
        if (!words.isEmpty()) out.failure += "\n\n" + words;
    } else {
        // Added to the check result instead of replacing it, so the verdict and its notes stay
        // above the image path and the chapter text.
        out.checkLine +=
            "\n" + T(kMade).arg(ui::Q(request.image)) + "\n" +
            ui::Q(albrava::DiscMarksText(
                settings.format, albrava::PlanDiscMarks(settings.format, request.pictureStarts.size())));
    }
    return out;
}
