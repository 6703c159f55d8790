/*
 * Holds what the horizontal slider boxes have in common: building the layout, turning slider
 * positions into real values and texts, checking typed entries and showing read-backs. A derived
 * box calls beginFrame first, because it creates the spacers that addSliderRow places and sets the
 * number type that formatting depends on. The grid set by setGrid is the shared reference for
 * conversion, range checks, tooltips and refusal records. A typed text goes through acceptedValue,
 * and a value set by the program goes through moveHandle, which updates field and slider together.
 */
#include "widget_kit/slider_control_base.h"

#include <algorithm>
#include <cmath>

#include <QDoubleValidator>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

#include "widget_kit/set_field.h"
#include "widget_kit/value_text.h"
#include "widget_kit/vl_line_edit.h"
#include "widget_kit/vl_slider.h"

namespace {
// The Get label's own name, kept beside the name that carries its value.
constexpr const char* READ_BACK_NAME = "vl_read_back_name";
}  // namespace

std::optional<int> SliderDecimals::checked(const char* logger) const {
    // The lambda is generic, so the type held in the variant selects the slider_decimals overload.
    return std::visit([logger](auto decimals) { return slider_decimals(decimals, logger); }, value_);
}

// The width given is the box's preferred one; it takes more where its texts need more. The
// height given is the most it asks for: a page laid out by width (wrapped labels) counts the
// asked height as needed room, and would scroll a window that has the room for the box.
VL_SliderControlBase::VL_SliderControlBase(const QString& labelText, int width, int height, QWidget* parent)
    : QGroupBox(parent), preferred_(width, height) {
    setTitle(labelText);
}

// With a preferred 300 by 120, a minimum of 260 by 90 and a group box hint 100 high, this gives
// 300 by 100. The minimum wins in both directions when the content needs more.
QSize VL_SliderControlBase::sizeHint() const {
    const QSize needed = minimumSizeHint();
    const int natural = std::min(preferred_.height(), QGroupBox::sizeHint().height());
    return {std::max(preferred_.width(), needed.width()), std::max(needed.height(), natural)};
}

// The decimals come from the precision source when there is one and it returns a number; otherwise
// the present decimals stay in force for the new range.
void VL_SliderControlBase::set_bounds(const std::pair<double, double>& range) {
    int precision = decimals_;
    if (precisionSource_) {
        if (const std::optional<int> given = precisionSource_()) precision = *given;
    }
    newRange(range.first, range.second, precision);
}

double VL_SliderControlBase::_slider2realValue(int sliderValue) const {
    const double value = grid_.toReal(sliderValue);
    // Truncation goes towards zero: 2.9 becomes 2 and -2.9 becomes -2.
    return sliderType_ == SliderType::Integer ? std::trunc(value) : value;
}

QString VL_SliderControlBase::formatRealValue(double value) const {
    return vl_value_text::formatRealValue(value, sliderType_ == SliderType::Integer ? 0 : decimals_);
}

int VL_SliderControlBase::maxStringLengthIntegerPart(double value) {
    return vl_value_text::maxStringLengthIntegerPart(value);
}

void VL_SliderControlBase::setLineEditValue(double value, QLineEdit* lineEdit) {
    const QString text = formatRealValue(value);
    // Cursor and old length must be read before setText, which moves the cursor to the end. Going
    // from "9.99" to "10.00" with the cursor at 1 puts it at 2, still just before the decimal
    // point.
    int cursor = lineEdit->cursorPosition();
    const qsizetype present = lineEdit->text().size();
    if (text.size() > present) ++cursor;
    else if (text.size() < present) --cursor;
    lineEdit->setText(text);
    // The clamp keeps the cursor inside the new text, for example when it stood at 0 and the text
    // became shorter.
    lineEdit->setCursorPosition(std::clamp(cursor, 0, static_cast<int>(text.size())));
}

// The layout is installed on the box itself, so this runs once per box. The spacers stay out of
// the layout until addSliderRow places them on either side of the slider.
QVBoxLayout* VL_SliderControlBase::beginFrame(int decimals, const QString& unitText) {
    sliderType_ = decimals == 0 ? SliderType::Integer : SliderType::Float;
    unitText_ = unitText;
    sliderValueChangedBlockFlag_ = false;

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(1);
    leftSpacer_ = new QWidget(this);
    leftSpacer_->setFixedSize(1, 10);
    rightSpacer_ = new QWidget(this);
    rightSpacer_->setFixedSize(1, 10);
    return layout;
}

VL_Slider* VL_SliderControlBase::makeSlider(const QString& name, double pageStep, int scrollWheelStep,
                                            int keyCtrlMultiplier) {
    auto* slider = new VL_Slider(Qt::Horizontal, scrollWheelStep, keyCtrlMultiplier, this);
    slider->setAccessibleName(name);
    setup_slider_steps(*slider, pageStep);
    return slider;
}

void VL_SliderControlBase::addSliderRow(QVBoxLayout* layout, QWidget* slider) {
    auto* row = new QHBoxLayout;
    row->addWidget(leftSpacer_);
    row->addWidget(slider);
    row->addWidget(rightSpacer_);
    layout->addLayout(row);
    // The gauge is handed both spacers, so they have to exist by now; it stands in the row below
    // them.
    gauge_ = new VL_GaugeWidget(leftSpacer_, rightSpacer_, this, this);
    layout->addWidget(gauge_);
}

// The same row for a box whose sliders come in a layout of their own; the row takes ownership of
// that layout.
void VL_SliderControlBase::addSliderRow(QVBoxLayout* layout, QLayout* sliders) {
    auto* row = new QHBoxLayout;
    row->addWidget(leftSpacer_);
    row->addLayout(sliders);
    row->addWidget(rightSpacer_);
    layout->addLayout(row);
    gauge_ = new VL_GaugeWidget(leftSpacer_, rightSpacer_, this, this);
    layout->addWidget(gauge_);
}

void VL_SliderControlBase::addSetGet(QHBoxLayout* row, std::optional<int> fieldDecimals, const QString& fieldName,
                                     const QString& labelName, VL_LineEdit*& field, VL_GetLabel*& label) {
    row->addWidget(new QLabel(QStringLiteral("Set:"), this));
    // Without fieldDecimals the field is built by the constructor that takes no decimals. Field
    // and label are returned through the reference parameters, with this box as their parent.
    field = fieldDecimals ? new VL_LineEdit(QStringLiteral("888"), *fieldDecimals, this)
                          : new VL_LineEdit(QStringLiteral("888"), this);
    // Named with the control's title, so assistive technology tells the controls apart.
    field->setAccessibleName(title() + QLatin1Char(' ') + fieldName);
    row->addWidget(field);
    row->addWidget(new QLabel(QStringLiteral("Get:"), this));
    label = new VL_GetLabel(QStringLiteral("888"), this);
    // showValue reads the bare name from this property. The accessible name cannot serve for that,
    // since each read-back overwrites it with name and value. Both are copies of the title as it
    // is now, so a later setTitle does not reach them.
    label->setProperty(READ_BACK_NAME, title() + QLatin1Char(' ') + labelName);
    label->setAccessibleName(title() + QLatin1Char(' ') + labelName);
    label->setIndent(7);
    row->addWidget(label);
}

void VL_SliderControlBase::setGrid(double minValue, double maxValue, int decimals) {
    decimals_ = decimals;
    grid_ = SliderGrid(minValue, maxValue, decimals);
}

// Returns a number just for a complete entry within the range and decimals. With 10 to 50 and 2
// decimals, "12.5" passes, while "5", "12.345" and an empty text give nullopt.
std::optional<double> VL_SliderControlBase::acceptedValue(const QString& text) const {
    QDoubleValidator validator(grid_.minValue, grid_.maxValue, decimals_);
    QLocale locale = QLocale::c();
    // The C locale fixes the point as decimal sign whatever the system's language, and group
    // separators are refused, so "1,000" is not taken for a thousand.
    locale.setNumberOptions(QLocale::RejectGroupSeparator);
    validator.setLocale(locale);
    // Standard notation keeps out exponents such as "1e1".
    validator.setNotation(QDoubleValidator::StandardNotation);
    // validate takes its text by non-const reference, so it gets a copy and the caller's text is
    // parsed unchanged.
    QString probe = text;
    int position = 0;
    if (validator.validate(probe, position) != QValidator::Acceptable) return std::nullopt;
    return vl_value_text::parseNumber(text);
}

void VL_SliderControlBase::setLineEditValid(VL_LineEdit* lineEdit, bool& flag, bool valid) {
    // The flag is the caller's record of what the field shows. Returning early when nothing
    // changed spares setting the style sheet again, which makes Qt restyle the widget.
    if (valid == flag) return;
    lineEdit->setStyleSheet(valid ? QString() : QStringLiteral("background-color: red"));
    flag = valid;
}

void VL_SliderControlBase::moveHandle(double value, QLineEdit* lineEdit, VL_Slider* slider) {
    // Written as a negated test so that NaN, which fails every comparison, is turned away along
    // with values outside the range.
    if (!(grid_.minValue <= value && value <= grid_.maxValue)) return;
    // QSlider emits valueChanged from within setValue, so the block has to be up before the slider
    // moves and may be lifted only afterwards.
    sliderValueChangedBlock();
    setLineEditValue(value, lineEdit);
    slider->setValue(real2SliderValue(value));
    sliderValueChangedUnBlock();
}

// Uses the same format as the Set field, so both texts carry the same number of decimals.
void VL_SliderControlBase::showValue(VL_GetLabel* label, double value) {
    vl_set_field::showReadBack(label, label->property(READ_BACK_NAME).toString(),
                               formatRealValue(value) + QLatin1Char(' ') + unitText_);
}

QString VL_SliderControlBase::fieldToolTip() const {
    return vl_set_field::rangeToolTip(grid_.minValue, grid_.maxValue, decimals_, unitText_);
}

void VL_SliderControlBase::reportRefused(const char* logger, const QString& control, const QString& text) const {
    vl_set_field::reportRefused(logger, control, text, grid_.minValue, grid_.maxValue, decimals_, unitText_);
}

void VL_SliderControlBase::fitTexts(double minValue, double maxValue, std::initializer_list<VL_LineEdit*> fields,
                                    std::initializer_list<VL_GetLabel*> labels) {
    // One pattern serves fields and labels, so they have room for any value of the range. Labels
    // also get the space and unit that showValue appends.
    const QString pattern =
        vl_value_text::widestText(minValue, maxValue, sliderType_ == SliderType::Float ? decimals_ : 0);
    for (VL_LineEdit* field : fields) field->setMaxStringValue(pattern);
    for (VL_GetLabel* label : labels) label->setMaxStringValue(pattern + QLatin1Char(' ') + unitText_);
    // Tells the surrounding layout that the size hints may have changed, so it asks for them
    // again.
    updateGeometry();
}
