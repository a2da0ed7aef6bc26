// The one-value dialog: a slider with a spin box that shows its value with the record's decimals.
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <cmath>

#include "librok/dialogs/qt/dialogs.h"
#include "librok/dialogs/qt/session.h"

namespace rok::dlg {
namespace {

// The slider counts in steps of the last decimal shown.
int Ticks(double value, double scale) {
    // With two decimals, 0.29 * 100 is slightly below 29 in floating point, and lround still gives
    // 29 where a plain cast would give 28. The clamp comes first so that the result fits an int.
    return int(std::lround(std::clamp(value * scale, double(INT_MIN), double(INT_MAX))));
}

}  // namespace

int OneDialog(OneData& data, std::string& why) {
    return Session(why, [&] {
        // The clamped count sets the scale too, so spin box, slider and end labels agree: 2
        // decimals give a scale of 100.
        const int decimals = std::clamp(data.decimals, 0, 6);
        const double scale = std::pow(10.0, decimals);
        QDialog dialog;
        dialog.setObjectName("one");
        dialog.setWindowTitle(Shown(data.title));
        auto* layout = new QVBoxLayout(&dialog);
        auto* group = new QGroupBox(Shown(data.title), &dialog);
        group->setObjectName("title");
        auto* grid = new QGridLayout(group);

        auto* spin = new QDoubleSpinBox(group);
        spin->setObjectName("value");
        // Set before the range and value, since the spin box rounds both to its current number of
        // decimals.
        spin->setDecimals(decimals);
        spin->setRange(data.minimum, data.maximum);
        spin->setSingleStep(data.smallStep);
        spin->setValue(data.value);

        auto* slider = new QSlider(Qt::Horizontal, group);
        slider->setObjectName("slider");
        slider->setRange(Ticks(data.minimum, scale), Ticks(data.maximum, scale));
        // A step smaller than one tick would round to 0 and the slider could not move by keys.
        slider->setSingleStep(std::max(1, Ticks(data.smallStep, scale)));
        // The lower bound of 1 also keeps the division below from dividing by zero.
        slider->setPageStep(std::max(1, Ticks(data.largeStep, scale)));
        slider->setTickPosition(QSlider::TicksBelow);
        // A tick every large step, or every few of them so that the ticks stay apart.
        const int steps = (slider->maximum() - slider->minimum()) / slider->pageStep();
        // Rounds up so that about 20 intervals at most are drawn: a range of 1000 with a page step
        // of 10 has 100 steps, (100 + 19) / 20 is 5, and a tick is drawn every 50.
        slider->setTickInterval(slider->pageStep() * std::max(1, (steps + 19) / 20));
        slider->setMinimumWidth(260);
        // Read back from the spin box, which has already limited and rounded the record's value.
        slider->setValue(Ticks(spin->value(), scale));
        // Slider and spin box update each other. The echo ends because both signal only real
        // changes: at scale 100, tick 250 gives 2.5, which gives tick 250 again.
        QObject::connect(slider, &QSlider::valueChanged, spin, [=](int v) { spin->setValue(v / scale); });
        QObject::connect(spin, &QDoubleSpinBox::valueChanged, slider,
                         [=](double v) { slider->setValue(Ticks(v, scale)); });

        grid->addWidget(slider, 0, 0, 1, 2);
        grid->addWidget(spin, 0, 2);
        if (!data.unit.empty()) {
            auto* unit = new QLabel(Shown(data.unit), group);
            unit->setObjectName("unit");
            grid->addWidget(unit, 0, 3);
        }
        auto* low = new QLabel(QString::number(data.minimum, 'f', decimals), group);
        low->setObjectName("minimum");
        auto* high = new QLabel(QString::number(data.maximum, 'f', decimals), group);
        high->setObjectName("maximum");
        high->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(low, 1, 0);
        grid->addWidget(high, 1, 1);
        grid->setColumnStretch(0, 1);
        grid->setColumnStretch(1, 1);

        layout->addWidget(group);
        layout->addWidget(OkCancel(&dialog));
        slider->setFocus();
        if (!Exec(&dialog)) return 0;
        // The spin box holds the value in the record's own unit, so no scaling back is needed.
        data.value = spin->value();
        return 1;
    });
}

}  // namespace rok::dlg
