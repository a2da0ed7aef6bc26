// The MPEG video dialog: codec, bit rates and aspect ratio of an MPEG slot.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>

#include "librok/dialogs/qt/dialogs.h"
#include "librok/dialogs/qt/session.h"

namespace rok::dlg {
namespace {

// One row of the codec list. A row's position in kCodecs is also its position in the combo box,
// and `codec` equals that position; fill() relies on this when it uses a codec number as an index.
struct QMPG_CodecItem {
    const char* name;
    int32_t codec;
    int preset;  // index into kDataRates
    // The state the check box takes when the user picks this codec.
    bool highQuality;
};

// A named set of rates in kbit/s. With `cbr` set, the minimum and maximum are still shown, but
// their edits are disabled.
struct QMPG_DataRateItem {
    const char* name;
    bool cbr;
    int32_t bitRate, minimum, maximum;
};

// Links a caption to the number stored in the record; the pop-up menu hands back `aspect` itself,
// not a row index.
struct QMPG_AspectItem {
    const char* name;
    int32_t aspect;
};

// The first two are the MPEG-1 family, offered also while MPEG-2 is off.
constexpr QMPG_CodecItem kCodecs[] = {
    {"MPEG-1", 0, 0, false}, {"VCD", 1, 1, true},  {"MPEG-2", 2, 2, false},
    {"SVCD", 3, 3, false},   {"DVD", 4, 4, false},
};
// The number of leading rows in kCodecs that are offered without MPEG-2, so the MPEG-1 rows must
// stay in front.
constexpr int kMpeg1Codecs = 2;

// The first five rows are addressed by `preset` in kCodecs and must keep their places. The rate
// menu lists the whole table by row index, so rows added at the end show up there without further
// changes.
constexpr QMPG_DataRateItem kDataRates[] = {
    {"MPEG-1 standard", false, 1700, 0, 1856},
    {"VCD standard", true, 1150, 0, 1151},
    {"MPEG-2 standard", false, 4200, 2500, 6000},
    {"SVCD standard", false, 2376, 1982, 2420},
    {"DVD standard", false, 6000, 2500, 8000},
    {"28k modem (3.5 kbytes/s, 28 kbits/s)", false, 28, 0, 28},
    {"56k modem (7 kbytes/s, 56 kbits/s)", false, 56, 0, 56},
    {"ISDN-1x (8 kbytes/s, 64 kbits/s)", false, 64, 0, 64},
    {"ISDN-2x (16 kbytes/s, 128 kbits/s)", false, 128, 0, 128},
    {"DSL (96 kbytes/s, 768 kbits/s)", false, 768, 0, 768},
    {"CDROM-1x (150 kbytes/s, 1200 kbits/s)", false, 1200, 0, 1200},
    {"CDROM-2x (300 kbytes/s, 2400 kbits/s)", false, 2400, 0, 2400},
    {"CDROM-4x (600 kbytes/s, 4800 kbits/s)", false, 4800, 0, 4800},
    {"CDROM-8x (1200 kbytes/s, 9600 kbits/s)", false, 9600, 0, 9600},
    {"CDROM-16x (2400 kbytes/s, 19200 kbits/s)", false, 19200, 0, 19200},
};

constexpr QMPG_AspectItem kAspects[] = {
    {"1:1 Square Pixels (VGA)", 1},
    {"4:3 Standard TV", 2},
    {"16:9 Wide Screen TV", 3},
    {"2.21:1 Cinema Format", 4},
};

// A number outside the table, such as 0, is shown as "?" and stays in the record unless another
// ratio is picked.
QString AspectName(int32_t aspect) {
    for (const QMPG_AspectItem& a : kAspects)
        if (a.aspect == aspect) return Tr(a.name);
    return "?";
}

// Without MPEG-2 its codecs fall back to their MPEG-1 counterparts.
int32_t OfferedCodec(int32_t codec, bool mpeg2) {
    // Without MPEG-2, codec 2 becomes 0, and 3 and 4 become 1. Numbers below 2, negative ones
    // included, and those above 4 come back unchanged; fill() then selects the first row for those
    // out of range.
    if (mpeg2 || codec < kMpeg1Codecs) return codec;
    return codec == 2 ? 0 : codec <= 4 ? 1 : codec;
}

// An unreadable entry counts as -1, which the caller's clamping turns into 0.
int32_t ReadRate(const QLineEdit* edit) {
    // toInt also fails for a number beyond 32 bits, so such an entry is treated like text or an
    // empty edit.
    bool ok = false;
    const int32_t v = edit->text().trimmed().toInt(&ok);
    return ok ? v : -1;
}

// Edits an MpgData through its controls: fill() copies the record in when the form is built, and
// store() copies the controls back. Nothing is written in between, so dropping the form without
// store() is a Cancel. The record is held by reference and must outlive the form.
class MpgForm : public QDialog {
  public:
    explicit MpgForm(MpgData& record) : data_(record) {
        setObjectName("mpg");
        setWindowTitle(Shown(record.title));
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(codecGroup());
        layout->addWidget(rateGroup());
        layout->addWidget(aspectGroup());
        layout->addWidget(OkCancel(this));
        // Comes last because it writes to controls that the three group functions create.
        fill();
    }

    // What the controls say; librok clamps the rates and applies CBR.
    void store() {
        // The combo box lists kCodecs in order from the first row, so its index fits the table
        // even when only two rows are offered. An index of -1, meaning no selection, is taken as
        // the first row.
        data_.codec = kCodecs[std::max(codec_->currentIndex(), 0)].codec;
        data_.highQuality = highQuality_->isChecked();
        data_.cbr = cbr_->isChecked();
        data_.bitRate = ReadRate(bitRate_);
        data_.maxBitRate = ReadRate(maxRate_);
        data_.minBitRate = ReadRate(minRate_);
        // Taken from the member, as the label holds only the name.
        data_.aspect = aspect_;
    }

  private:
    QGroupBox* codecGroup() {
        auto* group = new QGroupBox(Tr("Codec"), this);
        auto* row = new QHBoxLayout(group);
        codec_ = new QComboBox(group);
        codec_->setObjectName("codec");
        highQuality_ = new QCheckBox(Tr("&High Quality and Compatibility"), group);
        highQuality_->setObjectName("highQuality");
        row->addWidget(codec_);
        row->addWidget(highQuality_, 1);
        // `activated` fires for the user's choice and not for setCurrentIndex(), so fill() can
        // select the codec without overwriting the record's own rates. Picking "DVD" clears the
        // check box and shows variable 6000 with limits 2500 and 8000, as far as `largest` allows.
        connect(codec_, &QComboBox::activated, this, [this](int i) {
            if (i < 0) return;
            highQuality_->setChecked(kCodecs[i].highQuality);
            applyPreset(kDataRates[kCodecs[i].preset]);
        });
        return group;
    }

    // Adds a caption, an edit and the unit as a new row below those already in the grid, so the
    // order of the calls is the order on screen.
    QLineEdit* rateEdit(QGroupBox* group, QGridLayout* grid, const char* caption, const char* name) {
        auto* edit = new QLineEdit(group);
        edit->setObjectName(name);
        edit->setAlignment(Qt::AlignRight);
        edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QString(12, '0')));
        auto* label = new QLabel(Tr(caption), group);
        label->setBuddy(edit);
        const int r = grid->rowCount();
        grid->addWidget(label, r, 0);
        grid->addWidget(edit, r, 1);
        grid->addWidget(new QLabel(Tr("kbit/s"), group), r, 2);
        return edit;
    }

    QGroupBox* rateGroup() {
        auto* group = new QGroupBox(Tr("Bit Rate"), this);
        auto* row = new QHBoxLayout(group);
        auto* left = new QVBoxLayout;
        auto* pick = new QPushButton(Tr("Pick..."), group);
        pick->setObjectName("pickRate");
        // A push button in a dialog otherwise becomes the default while it has the focus, and
        // Enter would open the menu instead of pressing OK.
        pick->setAutoDefault(false);
        cbr_ = new QRadioButton(Tr("&CBR - Constant bit rate"), group);
        cbr_->setObjectName("cbr");
        vbr_ = new QRadioButton(Tr("&VBR - Variable bit rate"), group);
        vbr_->setObjectName("vbr");
        // Makes the two modes exclusive: checking one unchecks the other.
        auto* mode = new QButtonGroup(group);
        mode->addButton(cbr_);
        mode->addButton(vbr_);
        left->addWidget(pick, 0, Qt::AlignLeft);
        left->addWidget(cbr_);
        left->addWidget(vbr_);
        left->addStretch();
        auto* grid = new QGridLayout;
        grid->setColumnStretch(1, 1);
        bitRate_ = rateEdit(group, grid, "Bit Rate", "bitRate");
        maxRate_ = rateEdit(group, grid, "Max", "maxRate");
        minRate_ = rateEdit(group, grid, "Min", "minRate");
        row->addLayout(left);
        row->addSpacing(12);
        row->addLayout(grid, 1);
        // Watching one button is enough, because choosing CBR switches VBR off and so toggles it
        // too. The limits have a meaning only for a variable rate.
        connect(vbr_, &QRadioButton::toggled, this, [this](bool on) {
            maxRate_->setEnabled(on);
            minRate_->setEnabled(on);
        });
        connect(pick, &QPushButton::clicked, this, [this, pick] {
            std::vector<PopupItem> items;
            for (size_t i = 0; i < std::size(kDataRates); ++i)
                items.push_back({Tr(kDataRates[i].name), int32_t(i)});
            // The menu values are row indexes from 0 up, so -1 can stand for a menu closed without
            // a choice.
            const int32_t i = PopupDisplay(pick, items, -1);
            if (i >= 0) applyPreset(kDataRates[i]);
        });
        return group;
    }

    QGroupBox* aspectGroup() {
        auto* group = new QGroupBox(Tr("Aspect Ratio"), this);
        auto* row = new QHBoxLayout(group);
        auto* pick = new QPushButton(Tr("Pick..."), group);
        pick->setObjectName("pickAspect");
        pick->setAutoDefault(false);
        aspectName_ = new QLabel(group);
        aspectName_->setObjectName("aspectName");
        row->addWidget(pick);
        row->addWidget(aspectName_, 1);
        connect(pick, &QPushButton::clicked, this, [this, pick] {
            std::vector<PopupItem> items;
            for (const QMPG_AspectItem& a : kAspects) items.push_back({Tr(a.name), a.aspect});
            // The values here are the aspect numbers 1 to 4, so -1 cannot be mistaken for one of
            // them.
            const int32_t a = PopupDisplay(pick, items, -1);
            if (a >= 0) showAspect(a);
        });
        return group;
    }

    void fill() {
        // The number of rows offered also bounds the selection below.
        const int offered = data_.mpeg2 ? int(std::size(kCodecs)) : kMpeg1Codecs;
        for (int i = 0; i < offered; ++i) codec_->addItem(Tr(kCodecs[i].name));
        const int32_t codec = OfferedCodec(data_.codec, data_.mpeg2);
        // With codec 4 and MPEG-2 off, OfferedCodec gives 1 and "VCD" is selected. The check box
        // and the rates still come from the record, since no preset is applied here.
        codec_->setCurrentIndex(codec >= 0 && codec < offered ? codec : 0);
        highQuality_->setChecked(data_.highQuality);
        showRates(data_.cbr, data_.bitRate, data_.minBitRate, data_.maxBitRate);
        showAspect(data_.aspect);
    }

    // Goes through showRates(), so a preset is limited by the record's `largest` just like the
    // stored rates.
    void applyPreset(const QMPG_DataRateItem& p) { showRates(p.cbr, p.bitRate, p.minimum, p.maximum); }

    // Shows a mode and its three rates, for the record as well as for a preset.
    void showRates(bool cbr, int32_t bitRate, int32_t minimum, int32_t maximum) {
        const auto shown = [this](int32_t v) {
            // Each rate is held within 0 to `largest`. With `largest` 5000 the DVD preset shows
            // 5000, 2500 and 5000. The inner max keeps the upper bound from falling below 0, which
            // std::clamp requires.
            return QString::number(std::clamp(v, 0, std::max(data_.largest, 0)));
        };
        (cbr ? cbr_ : vbr_)->setChecked(true);
        // Set here as well as in the toggled handler: when the form opens with CBR, the VBR button
        // was never on, so no signal comes to disable the limits.
        maxRate_->setEnabled(!cbr);
        minRate_->setEnabled(!cbr);
        bitRate_->setText(shown(bitRate));
        maxRate_->setText(shown(maximum));
        minRate_->setText(shown(minimum));
    }

    // Keeps the number for store() and the label in step; aspect changes should come through here.
    void showAspect(int32_t aspect) {
        aspect_ = aspect;
        aspectName_->setText(AspectName(aspect));
    }

    // Read by fill() and showRates(), written only by store().
    MpgData& data_;
    QComboBox* codec_ = nullptr;
    QCheckBox* highQuality_ = nullptr;
    QRadioButton *cbr_ = nullptr, *vbr_ = nullptr;
    QLineEdit *bitRate_ = nullptr, *maxRate_ = nullptr, *minRate_ = nullptr;
    QLabel* aspectName_ = nullptr;
    int32_t aspect_ = 0;
};

}  // namespace

int MpgDialog(MpgData& data, std::string& why) {
    return Session(why, [&] {
        // The form is built inside the callback because a widget needs the running application
        // that Session provides.
        MpgForm form(data);
        if (!Exec(&form)) return 0;
        form.store();
        return 1;
    });
}

}  // namespace rok::dlg
