/*
 * Lays out and paints a ruler whose labels depend on the range, the label font and the widget's
 * width. newRange, updateFont and resizeEvent each store their input, raise the recalculation flag
 * and call refreshLabels, which waits until all three inputs have arrived. A layout that succeeds
 * fills three parallel lists (values, texts, boxes) and lowers the flag; only then are the spacers
 * resized and the owner told. paintEvent just reads those lists and draws nothing while the flag
 * is up.
 */
#include "widget_kit/gauge_widget.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QResizeEvent>

#include "widget_kit/value_text.h"

namespace {

// Labels are rounded to this many decimals, so finer steps cannot tell labels apart.
constexpr int LABEL_DECIMALS = 6;
constexpr VL_GaugeWidget::Step FINEST_STEP{1, -LABEL_DECIMALS};
// The list of a step that reaches the maximum is short; this only stops a runaway list.
constexpr std::size_t MAX_LABELS = 10000;

double power_of_ten(int n) {
    // 10^k is exact for the k used here, so dividing by it rounds each step value correctly
    // (0.2, not 2 x 0.1).
    return n >= 0 ? std::pow(10.0, n) : 1.0 / std::pow(10.0, -n);
}

// Nearest, exact halves to even (the default rounding mode).
double round_to_label(double value) { return std::nearbyint(value * 1e6) / 1e6; }

// Numbers the steps in order of size so that they can be compared: {5, -1} gives -1, {1, 0} gives
// 0 and {2, 0} gives 1.
int stepOrder(VL_GaugeWidget::Step step) {
    const int index = step.a == 1 ? 0 : step.a == 2 ? 1 : 2;
    return step.n * 3 + index;
}

}  // namespace

VL_GaugeLabel::VL_GaugeLabel(const QString& value, VL_GaugeWidget* handler) : QLabel(value), handler_(handler) {}

void VL_GaugeLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange && handler_ != nullptr) handler_->updateFont(font());
}

// The template text only sets the width; the label itself starts empty.
VL_GetLabel::VL_GetLabel(const QString& dummyText, QWidget* parent) : QLabel(parent) { setMaxStringValue(dummyText); }

void VL_GetLabel::setMaxStringValue(const QString& maxString) {
    maxString_ = maxString;
    calcWidth();
}

void VL_GetLabel::calcWidth() { setFixedWidth(fontMetrics().horizontalAdvance(maxString_) + 20); }

// The width comes from the font's metrics, so a new font makes the old width stale.
void VL_GetLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) calcWidth();
}

VL_GaugeWidget::VL_GaugeWidget(QWidget* leftSliderSpacer, QWidget* rightSliderSpacer, VL_GaugeOwner* handler,
                               QWidget* parent)
    : QWidget(parent),
      leftSliderSpacer_(leftSliderSpacer),
      rightSliderSpacer_(rightSliderSpacer),
      handler_(handler),
      label_(std::make_unique<VL_GaugeLabel>(QStringLiteral("temp text"), this)) {}

VL_GaugeWidget::~VL_GaugeWidget() = default;

void VL_GaugeWidget::newRange(double minValue, double maxValue, long long, long long, long long) {
    minValue_ = minValue;
    maxValue_ = maxValue;
    hasRangeValues_ = true;
    recalculateLabelsFlag_ = true;
    refreshLabels();
}

void VL_GaugeWidget::updateFont(const QFont& font) {
    hasLabelFont_ = true;
    labelFont_ = font;
    recalculateLabelsFlag_ = true;
    const int h = QFontMetrics(font).height();
    // Halves go to the even number: a font height of 13 gives a tick height of 6 and a gauge
    // height of 19.
    tickHeight_ = static_cast<int>(std::nearbyint(h / 2.0));
    gaugeWindowHeight_ = h + tickHeight_;
    // Equal limits pin the height. Changing them can resize the gauge at once, in which case
    // resizeEvent has already laid the labels out and the refreshLabels call below returns early.
    setMinimumHeight(gaugeWindowHeight_);
    setMaximumHeight(gaugeWindowHeight_);
    refreshLabels();
}

// Gives the smallest 1-2-5 step not below f: for 30, n is 1 and p is 10, so 10 and 20 are too
// small and the result is {5, 1}; 70 becomes {1, 2}. f must be positive and finite because of the
// logarithm, which recalculateLabels checks first.
VL_GaugeWidget::Step VL_GaugeWidget::createStepFromFloat(double f) {
    const int n = static_cast<int>(std::floor(std::log10(f)));
    const double p = power_of_ten(n);
    if (f <= p) return {1, n};
    if (f <= 2 * p) return {2, n};
    if (f <= 5 * p) return {5, n};
    return {1, n + 1};
}

// The exponent changes only between 1 and 5: below {1, 0} comes {5, -1}, that is 0.5 after 1.
// biggerStep is the exact inverse.
VL_GaugeWidget::Step VL_GaugeWidget::smallerStep(Step step) {
    switch (step.a) {
        case 1: return {5, step.n - 1};
        case 2: return {1, step.n};
        default: return {2, step.n};
    }
}

VL_GaugeWidget::Step VL_GaugeWidget::biggerStep(Step step) {
    switch (step.a) {
        case 1: return {2, step.n};
        case 2: return {5, step.n};
        default: return {1, step.n + 1};
    }
}

double VL_GaugeWidget::step2Float(Step step) {
    return step.n >= 0 ? step.a * power_of_ten(step.n) : step.a / std::pow(10.0, -step.n);
}

std::vector<double> VL_GaugeWidget::createLabelList(Step step) const {
    const double s = step2Float(step);
    std::vector<double> labels{round_to_label(std::floor(minValue_ / s) * s)};
    // Stops at the first label that is not below the maximum: 3 to 12 at step 5 gives 0, 5, 10,
    // 15. Each label is added to the rounded one before it, so the binary errors of steps such as
    // 0.1 do not pile up.
    while (labels.back() < maxValue_ && labels.size() < MAX_LABELS) {
        const double next = round_to_label(labels.back() + s);
        if (!(next > labels.back())) break;  // beyond the 6 decimals of a label: no progress
        labels.push_back(next);
    }
    return labels;
}

QString VL_GaugeWidget::labelText(double value, Step step) {
    if (step2Float(step) >= 1.0) return QString::number(static_cast<long long>(std::llround(value)));
    return vl_value_text::shortestText(value);
}

std::vector<VL_GaugeWidget::Box> VL_GaugeWidget::getBoundingBoxesOfLabels(const std::vector<QString>& labels,
                                                                          int totalWidth, int labelSpace) const {
    const QFontMetrics metrics(labelFont_);
    std::vector<int> widths;
    widths.reserve(labels.size());
    for (const QString& text : labels) widths.push_back(metrics.boundingRect(text).width());

    const std::size_t count = labels.size();
    std::vector<Box> boxes;
    if (count == 0) return boxes;
    boxes.reserve(count);
    // The outer labels keep offsetLabel_ pixels from the edges and the centres are spread evenly
    // between them. With a width of 400, outer labels 30 wide and five labels, the centres run
    // from 20 to 380, 90 apart.
    const double first = offsetLabel_ + widths.front() / 2.0;
    const double last = totalWidth - offsetLabel_ - widths.back() / 2.0;
    const double spacing = count > 1 ? (last - first) / static_cast<double>(count - 1) : 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double centre = first + static_cast<double>(i) * spacing;
        const int left = static_cast<int>(std::nearbyint(centre - widths[i] / 2.0));
        boxes.emplace_back(left, left + widths[i]);
    }
    // One or two labels are accepted without a gap check, so a step coarse enough to leave two
    // always ends the search in recalculateLabels.
    if (count <= 2) return boxes;
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (boxes[i + 1].first - boxes[i].second < labelSpace) return {};
    }
    return boxes;
}

void VL_GaugeWidget::recalculateLabels() {
    if (width() < minimumGaugeWidth || height() < minimumGaugeHeight) return;
    const double span = maxValue_ - minValue_;
    // Written as a negation so that NaN is refused too. The flag stays up, and the next change
    // tries again.
    if (!(span > 0.0) || !std::isfinite(span)) return;

    const auto texts_of = [](const std::vector<double>& values, Step step) {
        std::vector<QString> texts;
        texts.reserve(values.size());
        for (double v : values) texts.push_back(labelText(v, step));
        return texts;
    };

    // Starts near the span and refines until there are at least 10 labels or the finest step is
    // reached. For 0 to 100 the steps 100, 50, 20 and 10 give 2, 3, 6 and 11 labels, so it stops
    // at 10. Pixel widths play no part yet.
    Step step = createStepFromFloat(span);
    std::vector<double> values = createLabelList(step);
    while (values.size() < 10 && stepOrder(step) > stepOrder(FINEST_STEP)) {
        step = smallerStep(step);
        values = createLabelList(step);
    }
    std::vector<QString> texts = texts_of(values, step);
    std::vector<Box> boxes = getBoundingBoxesOfLabels(texts, width(), labelSpace);
    // Two labels always fit; the bound only guards against ranges near the end of the doubles.
    while (boxes.empty() && step.n < 300) {
        // Coarsens until the labels fit: if 0 to 100 is too crowded at 10, step 20 is tried with
        // six labels. The texts are rebuilt as well, since their format depends on the step.
        step = biggerStep(step);
        values = createLabelList(step);
        texts = texts_of(values, step);
        boxes = getBoundingBoxesOfLabels(texts, width(), labelSpace);
    }
    if (boxes.empty()) return;
    // The lists are replaced together, and only once a step fits, so an index means the same label
    // in all three.
    labelsValues_ = std::move(values);
    labelsTexts_ = std::move(texts);
    labelsBoundingBoxes_ = std::move(boxes);
    recalculateLabelsFlag_ = false;
    ++recalculationCount_;
}

void VL_GaugeWidget::updateSliderSpaces() {
    // A single label would make ln - l0 zero in the division below.
    if (labelsValues_.size() < 2) return;
    const double l0 = labelsValues_.front();
    const double ln = labelsValues_.back();
    const double x0 = (labelsBoundingBoxes_.front().first + labelsBoundingBoxes_.front().second) / 2.0;
    const double xn = (labelsBoundingBoxes_.back().first + labelsBoundingBoxes_.back().second) / 2.0;
    // Maps a value linearly between the outer label centres. With labels 0 to 10 centred at 20 and
    // 380 in a width of 400, a minimum of 2.5 lies at 110 and a maximum of 7.5 at 290, so the
    // spacers become 108 and 110 wide.
    const auto position = [&](double value) { return x0 + (value - l0) / (ln - l0) * (xn - x0); };
    const auto spacer_width = [](double w) { return w < 1.0 ? 1 : static_cast<int>(w); };
    if (leftSliderSpacer_ != nullptr) leftSliderSpacer_->setFixedWidth(spacer_width(position(minValue_) - 2.0));
    if (rightSliderSpacer_ != nullptr) rightSliderSpacer_->setFixedWidth(spacer_width(width() - position(maxValue_)));
}

void VL_GaugeWidget::refreshLabels() {
    // Before its first resize event the gauge has a made-up size; the labels wait for the real one.
    if (!sized_ || !recalculateLabelsFlag_ || !hasLabelFont_ || !hasRangeValues_) return;
    recalculateLabels();
    update();
    // A flag still up means that no layout was found; the spacers and the owner then keep their
    // earlier values.
    if (recalculateLabelsFlag_) return;
    // Both calls resize widgets of the owner and so lay its rows out again; that is why they come
    // only after a change, never from painting (a layout pass repaints the gauge).
    updateSliderSpaces();
    if (handler_ != nullptr) handler_->setMinAndMaxValues(labelsValues_.front(), labelsValues_.back());
}

void VL_GaugeWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    sized_ = true;
    recalculateLabelsFlag_ = true;
    refreshLabels();
}

void VL_GaugeWidget::paintEvent(QPaintEvent*) {
    if (!hasLabelFont_ || !hasRangeValues_ || recalculateLabelsFlag_) return;

    QPainter painter(this);
    painter.setFont(labelFont_);
    for (std::size_t i = 0; i < labelsValues_.size(); ++i) {
        const auto [left, right] = labelsBoundingBoxes_[i];
        const int x = static_cast<int>(std::nearbyint((left + right) / 2.0));
        painter.drawLine(x, 0, x, 5);
        // The rectangle is slightly wider than the measured text: a box from 100 to 130 is drawn
        // from 98 with width 35.
        painter.drawText(QRect(left - 2, 4, right - left + 5, 20), Qt::AlignCenter, labelsTexts_[i]);
    }
}
