// transition-frames: renders the steps of one transition effect, or a contact sheet of all 105.
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QStringList>

#include <cstdio>
#include <optional>
#include <vector>

#include "app/transitions/effects.h"
#include "platform/random.h"

namespace {

// Renders transition effects between two pictures, either as one PNG per step or as a sheet
// showing each effect at five stages. main() parses the options, loads both pictures at the same
// size, seeds the random generator and then hands over to writeFrames() or writeSheet(). Both go
// through play(), which applies the steps in turn to one working picture. Bad arguments exit with
// 2, unreadable pictures and failed writes with 1.
const char* const Usage =
    "usage: transition-frames --from A --to B --size WxH --effect N [--progress 2,4,...,100] --out DIR\n"
    "       transition-frames --from A --to B --size WxH --sheet FILE\n"
    "options: --seed S fixes the random generator (shred and speckle effects)\n";

// Empty strings and zeros mean "not given", which parse() relies on for its final checks. The seed
// is optional instead, because 0 is a valid seed.
struct Options {
    QString from, to, out, sheet;
    int width = 0, height = 0, effect = 0;
    std::vector<int> progress;
    std::optional<uint32_t> seed;
};

// Returns 1 so that callers can report and exit in one statement.
int fail(const QString& message) {
    std::fprintf(stderr, "transition-frames: %s\n", qPrintable(message));
    return 1;
}

// On failure value is overwritten with 0, so callers must test the result before using it.
bool parseInt(const QString& text, int& value) {
    bool ok = false;
    value = text.toInt(&ok);
    return ok;
}

// Returns an error text, empty when the options are complete.
QString parse(const QStringList& args, Options& o) {
    for (int i = 1; i < args.size(); ++i) {
        const QString& key = args[i];
        // Every option takes a value, so a lone last word gets this message even if it is unknown.
        if (i + 1 >= args.size()) return QString("%1 needs a value").arg(key);
        const QString value = args[++i];
        if (key == "--from") {
            o.from = value;
        } else if (key == "--to") {
            o.to = value;
        } else if (key == "--out") {
            o.out = value;
        } else if (key == "--sheet") {
            o.sheet = value;
        } else if (key == "--size") {
            const QStringList wh = value.split('x');
            if (wh.size() != 2 || !parseInt(wh[0], o.width) || !parseInt(wh[1], o.height) || o.width < 1 ||
                o.height < 1 || o.width > 8192 || o.height > 8192)
                return QString("bad size \"%1\", expected WxH").arg(value);
        } else if (key == "--effect") {
            if (!parseInt(value, o.effect) || !FindEffect(o.effect))
                return QString("bad effect \"%1\", expected 1 to %2").arg(value).arg(EffectCount);
        } else if (key == "--progress") {
            // Values keep the order given, and a repeated --progress appends to the list. An empty
            // part, as in "2,,4", is rejected.
            for (const QString& part : value.split(',')) {
                int p = 0;
                if (!parseInt(part, p) || p < 1 || p > 100)
                    return QString("bad progress \"%1\", expected values 1 to 100").arg(part);
                o.progress.push_back(p);
            }
        } else if (key == "--seed") {
            int s = 0;
            if (!parseInt(value, s)) return QString("bad seed \"%1\"").arg(value);
            // Negative seeds wrap around: -1 becomes 4294967295.
            o.seed = uint32_t(s);
        } else {
            return QString("unknown option %1").arg(key);
        }
    }
    // Checking the width is enough, as --size accepts only a pair in which both are at least 1.
    if (o.from.isEmpty() || o.to.isEmpty() || o.width == 0) return "--from, --to and --size are required";
    if (o.sheet.isEmpty() && (o.effect == 0 || o.out.isEmpty())) return "give --effect and --out, or --sheet";
    if (o.progress.empty())
        for (int p = 2; p <= 100; p += 2) o.progress.push_back(p);
    return {};
}

// The picture at W x H in 24 bits; a picture already at that size is used as it is.
std::optional<QImage> load(const QString& path, int w, int h) {
    QImage image(path);
    if (image.isNull()) return std::nullopt;
    if (image.width() != w || image.height() != h)
        image = image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Puts the bytes in blue, green, red order, whatever the file's own format was.
    return image.convertToFormat(QImage::Format_BGR888);
}

// Borrows the image's pixels, so the result is valid only while the image lives and is not
// reassigned. The image is non-const because bits() first detaches it from any shared copy. The
// row stride is passed along since QImage pads rows to 4 bytes: a width of 5 takes 16 bytes, not
// 15.
Bitmap24 view(QImage& image) {
    return Bitmap24{image.width(), image.height(), image.bytesPerLine(), image.bits()};
}

// Runs the steps of one effect; `frame` sees Dst after each one.
template <class F>
void play(int effect, const QImage& from, QImage& to, const std::vector<int>& steps, F frame) {
    // A deep copy keeps the source picture intact, so writeSheet() can start each effect from it
    // again.
    QImage dst = from.copy();
    const TRect r{0, 0, dst.width(), dst.height()};
    for (int p : steps) {
        // Each step draws over what the previous one left in dst. The effect number must be one
        // that FindEffect() knows, as its result is used unchecked here.
        FindEffect(effect)->Proc(view(dst), view(to), r, 5, p);
        frame(p, dst);
    }
}

int writeFrames(const Options& o, const QImage& from, QImage& to) {
    if (!QDir().mkpath(o.out)) return fail(QString("cannot create %1").arg(o.out));
    // A failed write is reported but does not stop the remaining frames; it only turns the exit
    // code to 1.
    bool ok = true;
    play(o.effect, from, to, o.progress, [&](int p, const QImage& dst) {
        // Files are named after the progress value, not a running index, so a repeated value
        // overwrites its earlier frame.
        const QString name = QDir(o.out).filePath(QString("%1.png").arg(p));
        if (!dst.save(name, "PNG")) {
            ok = false;
            fail(QString("cannot write %1").arg(name));
        }
    });
    return ok ? 0 : 1;
}

int writeSheet(const Options& o, const QImage& from, QImage& to) {
    const int shown[] = {20, 40, 60, 80, 100};
    const int columns = 3, gap = 6, w = o.width, h = o.height;
    // Five pictures, each followed by a gap, plus three more gaps to set the strips apart: with w
    // = 100 that is 5 * 106 + 18 = 548.
    const int stripWidth = 5 * (w + gap) + 3 * gap;
    // Rounds up, so a partly filled last row still gets its space: 105 effects in 3 columns take
    // 35 rows.
    const int rows = (EffectCount + columns - 1) / columns;
    QImage sheet(columns * stripWidth, rows * (h + gap), QImage::Format_RGB888);
    sheet.fill(QColor(40, 40, 40));
    QPainter painter(&sheet);
    QFont font = painter.font();
    font.setPixelSize(std::max(10, h / 8));
    font.setBold(true);
    painter.setFont(font);
    // All 50 steps run although five are shown, because later steps build on earlier ones. Values
    // in shown must be ascending and occur here, or slot would stop advancing.
    std::vector<int> steps;
    for (int p = 2; p <= 100; p += 2) steps.push_back(p);
    for (int n = 1; n <= EffectCount; ++n) {
        // Effects fill the sheet row by row: n = 5 lands in the second column of the second row.
        const int x0 = ((n - 1) % columns) * stripWidth, y0 = ((n - 1) / columns) * (h + gap);
        int slot = 0;
        play(n, from, to, steps, [&](int p, const QImage& dst) {
            if (slot < 5 && p == shown[slot]) {
                const QPoint at(x0 + slot * (w + gap), y0);
                painter.drawImage(at, dst.convertToFormat(QImage::Format_RGB888));
                const QString label = QString::number(n);
                const QRect box = painter.fontMetrics().boundingRect(label).adjusted(-3, -1, 3, 1);
                // Only the size of the text box is used, since its own origin is relative to the
                // text baseline.
                painter.fillRect(QRect(at, box.size()), Qt::black);
                painter.setPen(Qt::yellow);
                painter.drawText(QRect(at, box.size()), Qt::AlignCenter, label);
                ++slot;
            }
        });
    }
    painter.end();
    if (!sheet.save(o.sheet)) return fail(QString("cannot write %1").arg(o.sheet));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Has to come before QGuiApplication, which picks its platform plugin when constructed.
    // Offscreen lets the tool run without a display, and a value already set is respected.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    Options o;
    const QString error = parse(app.arguments(), o);
    if (!error.isEmpty()) {
        fail(error);
        std::fputs(Usage, stderr);
        return 2;
    }
    auto from = load(o.from, o.width, o.height);
    if (!from) return fail(QString("cannot read picture %1").arg(o.from));
    auto to = load(o.to, o.width, o.height);
    if (!to) return fail(QString("cannot read picture %1").arg(o.to));
    // Seeded once for the whole run; play() does not reseed between effects.
    if (o.seed)
        SetRandSeed(*o.seed);
    else
        Randomize();
    // --sheet wins when both modes are given; --effect, --progress and --out then have no
    // influence.
    return o.sheet.isEmpty() ? writeFrames(o, *from, *to) : writeSheet(o, *from, *to);
}
