#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <utility>
#include <variant>

#include <QGroupBox>
#include <QString>

#include "widget_kit/gauge_widget.h"
#include "widget_kit/slider_grid.h"

class QHBoxLayout;
class QLayout;
class QLineEdit;
class QVBoxLayout;
class VL_LineEdit;
class VL_Slider;

// The decimals a slider control is built with, as its owner gives them: a whole number, or a
// real number that must be whole.
class SliderDecimals {
public:
    SliderDecimals(int decimals) : value_(decimals) {}        // NOLINT: either form is a count
    SliderDecimals(double decimals) : value_(decimals) {}     // NOLINT
    // The count, or nothing after logging the refusal at ERROR under `logger` (see
    // slider_decimals).
    std::optional<int> checked(const char* logger) const;

private:
    std::variant<int, double> value_;
};

// What the single-value and the two-handle slider controls share: a titled box whose slider row sits between two spacers over a gauge, Set fields and Get labels under it,
// and the grid of slider positions over the range with its number texts.
class VL_SliderControlBase : public QGroupBox, public VL_GaugeOwner {
    Q_OBJECT

public:
    enum class SliderType { Integer, Float };
    // The decimals set_bounds uses; nothing keeps the present ones.
    using PrecisionSource = std::function<std::optional<int>()>;

    // A new range over the given decimals. Without blockUpdatingSliderValue the slider handlers
    // run at once, as after a move.
    virtual void newRange(double minValue, double maxValue, int decimals, bool blockUpdatingSliderValue = false) = 0;
    std::pair<double, double> bounds() const { return {grid_.minValue, grid_.maxValue}; }
    // New range with the decimals the precision source gives (the loaded calibration's), the
    // present decimals when it gives none.
    void set_bounds(const std::pair<double, double>& range);
    void setPrecisionSource(PrecisionSource source) { precisionSource_ = std::move(source); }

    // The real value of a slider position (whole for an integer slider).
    double _slider2realValue(int sliderValue) const;
    int real2SliderValue(double value) const { return grid_.toSlider(value); }
    QString formatRealValue(double value) const;
    static int maxStringLengthIntegerPart(double value);
    // Writes the value into a Set field, keeping the text cursor over the same digit.
    void setLineEditValue(double value, QLineEdit* lineEdit);

    void sliderValueChangedBlock() { sliderValueChangedBlockFlag_ = true; }
    void sliderValueChangedUnBlock() { sliderValueChangedBlockFlag_ = false; }

    SliderType sliderType() const { return sliderType_; }
    const QString& unitText() const { return unitText_; }
    bool sliderValueChangedBlockFlag() const { return sliderValueChangedBlockFlag_; }
    double minValue() const { return grid_.minValue; }
    double maxValue() const { return grid_.maxValue; }
    int decimals() const { return decimals_; }
    double stepValue() const { return grid_.stepValue; }
    long long scale() const { return grid_.scale; }
    long long scaledMinValue() const { return grid_.scaledMinValue; }
    long long scaledMaxValue() const { return grid_.scaledMaxValue; }
    int sliderMinValue() const { return grid_.sliderMinValue; }
    int sliderMaxValue() const { return grid_.sliderMaxValue; }
    QWidget* leftSpacer() const { return leftSpacer_; }
    QWidget* rightSpacer() const { return rightSpacer_; }
    VL_GaugeWidget* gauge() const { return gauge_; }

    // The width the box is built with, or more where its texts need more; the height its
    // content needs, at most the height it is built with where the content allows.
    QSize sizeHint() const override;

protected:
    VL_SliderControlBase(const QString& labelText, int width, int height, QWidget* parent);

    // Starts the box's content: the slider type and unit, the box's layout and the two spacers.
    QVBoxLayout* beginFrame(int decimals, const QString& unitText);
    // A horizontal slider of the kit with the given accessible name and the kit's first steps.
    VL_Slider* makeSlider(const QString& name, double pageStep, int scrollWheelStep, int keyCtrlMultiplier);
    // The slider row (the sliders between the spacers) and the gauge under it.
    void addSliderRow(QVBoxLayout* layout, QWidget* slider);
    void addSliderRow(QVBoxLayout* layout, QLayout* sliders);
    // "Set:", a field, "Get:", a label, appended to the row. A field with decimals is of the
    // range form (see VL_LineEdit).
    void addSetGet(QHBoxLayout* row, std::optional<int> fieldDecimals, const QString& fieldName,
                   const QString& labelName, VL_LineEdit*& field, VL_GetLabel*& label);
    // Takes the decimals and the grid of a new range.
    // The Set fields' tooltip: range, unit and decimals of the present grid.
    QString fieldToolTip() const;
    // One WARNING naming the control, the refused text and the allowed range.
    void reportRefused(const char* logger, const QString& control, const QString& text) const;
    void setGrid(double minValue, double maxValue, int decimals);

    // The typed number when the text is a number of the range with at most the decimals.
    std::optional<double> acceptedValue(const QString& text) const;
    // Red background for an invalid field; `flag` keeps the state shown.
    static void setLineEditValid(VL_LineEdit* lineEdit, bool& flag, bool valid);
    // Moves one handle to the value without running its handler; values outside the range are
    // ignored.
    void moveHandle(double value, QLineEdit* lineEdit, VL_Slider* slider);
    // "<value> <unit>" in a Get label.
    void showValue(VL_GetLabel* label, double value);
    // Sizes fields and labels for the widest value between the two gauge labels.
    void fitTexts(double minValue, double maxValue, std::initializer_list<VL_LineEdit*> fields,
                  std::initializer_list<VL_GetLabel*> labels);

private:
    QSize preferred_;
    PrecisionSource precisionSource_;
    SliderType sliderType_ = SliderType::Float;
    QString unitText_;
    bool sliderValueChangedBlockFlag_ = false;
    SliderGrid grid_;
    int decimals_ = 0;
    QWidget* leftSpacer_ = nullptr;
    QWidget* rightSpacer_ = nullptr;
    VL_GaugeWidget* gauge_ = nullptr;
};
