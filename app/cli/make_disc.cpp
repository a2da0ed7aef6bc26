// The disc steps of `albrava make`: the compliance check of the produced movie, then its disc image.
#include "app/cli/make_disc.h"

#include <cstdio>
#include <filesystem>

#include "app/check/disc_check.h"
#include "app/check/disc_image.h"
#include "app/cli/cli.h"
#include "app/production/estimate.h"
#include "app/production/preflight.h"

namespace cli {
namespace {

// The image steps as one bar on a terminal, one line each elsewhere.
class ImageSteps : public albrava::DiscImageObserver {
  public:
    // Keeps a reference to stop, not a copy, so the function must outlive this object.
    ImageSteps(bool terminal, const std::function<bool()>& stop) : terminal_(terminal), stop_(stop) {}
    // Ends the bar's line when the object goes out of scope, which is why CheckAndImage keeps it
    // in a block of its own.
    ~ImageSteps() override {
        if (drawn_) std::fputc('\n', stderr);
    }
    ImageSteps(const ImageSteps&) = delete;
    ImageSteps& operator=(const ImageSteps&) = delete;

    // Steps count from 1, and the bar shows the steps already done: step 3 of 4 gives 2 * 30 / 4 =
    // 15 cells, and step 1 an empty bar. steps must be at least 1, since it is the divisor.
    void imageStep(int step, int steps, const std::string& what) override {
        const int width = 30, filled = (step - 1) * width / steps;
        if (terminal_)
            std::fprintf(stderr, "\r[%s%s] %d/%d %s   ", std::string(filled, '#').c_str(),
                         std::string(width - filled, '.').c_str(), step, steps, what.c_str());
        else
            std::fprintf(stderr, "%d/%d %s\n", step, steps, what.c_str());
        std::fflush(stderr);
        drawn_ = terminal_;
    }
    // Calling an empty std::function would throw, so one that is not set means no stop.
    bool abortRequested() override { return stop_ && stop_(); }

  private:
    bool terminal_;
    const std::function<bool()>& stop_;
    bool drawn_ = false;
};

}  // namespace

// Has three results: nullopt when no image was asked for, a path when it can be made, and an empty
// string with why filled when it is refused. A caller must therefore look at why before using the
// path.
std::optional<std::string> PlanDiscImage(const albrava::ProductionAlbum& album,
                                         const albrava::ProductionSettings& settings,
                                         const std::optional<std::string>& given, bool force,
                                         std::string& why) {
    if (!given) return std::nullopt;
    if (!albrava::HasDiscRules(settings.format)) {
        why = "--image needs --format vcd, svcd or dvd";
        return std::string();
    }
    const std::string path = albrava::DiscImagePath(settings.format, settings.outputPath, *given);
    // A format may need several files, such as .bin and .cue; one that exists is enough to refuse
    // without --force.
    for (const std::string& f : albrava::DiscImageFiles(settings.format, path))
        if (std::filesystem::exists(f) && !force) {
            why = f + " exists; use --force to replace it";
            return std::string();
        }
    // Comes last because it may create a folder; a refusal above leaves the disk as it was.
    why = albrava::PrepareImageFolder(*given, path, album);
    if (!why.empty()) return std::string();
    return path;
}

bool CheckDiscSpaceAhead(const albrava::ProductionSettings& settings, const albrava::Timeline& timeline,
                         bool image, std::string& why) {
    const albrava::DiscSpace space = albrava::DiscSpaceAhead(settings.format, settings.ntsc, timeline);
    if (space.line.empty()) return true;
    // Refuses only when the movie certainly does not fit and an image was requested. Without
    // --image the same text is just a warning, since the MPEG file can still be made.
    if (!space.fits && space.certain && image) {
        why = space.line;
        return false;
    }
    std::fprintf(stderr, "albrava make: %s: %s\n", space.fits ? "note" : "warning", space.line.c_str());
    return true;
}

// Appends to summary whatever the outcome, so the caller can print what is known even when the
// returned code reports a failure.
int CheckAndImage(const albrava::ProductionAlbum& album, const albrava::ProductionSettings& settings,
                  const std::optional<albrava::DiscCheckReport>& checked, const albrava::Timeline& timeline,
                  const std::optional<std::string>& image, bool terminal, const std::function<bool()>& stop,
                  std::string& summary) {
    if (!checked) return ExitOk;
    const albrava::DiscCheckReport& report = *checked;
    summary += "  " + albrava::DiscCheckVerdict(report) + "\n";
    for (const std::string& n : report.notes) summary += "    " + n + "\n";
    // A movie with faults gets no image. The faults go into the summary, while stderr gets the
    // one-line verdict.
    if (!report.Fits()) {
        for (const std::string& f : report.faults) summary += "    " + f + "\n";
        return Fail("make", albrava::DiscCheckVerdict(report));
    }
    if (!image) return ExitOk;
    // The fields are filled by position, so their order must match the struct.
    albrava::DiscImageRequest request{
        settings.format, settings.ntsc, settings.outputPath, album.name, albrava::PictureStarts(timeline),
        *image};
    albrava::DiscImageResult made;
    {
        // The block ends the bar's line before the log or an error is written to stderr.
        ImageSteps steps(terminal, stop);
        made = albrava::MakeDiscImage(request, steps);
    }
    if (!made.ok) {
        // The programs' own words tell why; they are shown only when something went wrong.
        if (!made.log.empty()) std::fputs(made.log.c_str(), stderr);
        return Fail("make", made.message);
    }
    for (const std::string& f : made.files) summary += "  image: " + f + "\n";
    // Plans the marks from the same number of picture starts that the image was requested with, so
    // the text belongs to this image.
    summary += "  " +
               albrava::DiscMarksText(settings.format,
                                      albrava::PlanDiscMarks(settings.format, request.pictureStarts.size())) +
               "\n";
    return ExitOk;
}

}  // namespace cli
