#pragma once

#include <optional>
#include <utility>

#include <QDoubleSpinBox>
#include <QSpinBox>

// Spin boxes that take only a number they can show: plain decimal notation with a point (no
// locale, no digit grouping, no exponent), within the box's range and with at most its
// decimals. Qt's own boxes drop the keys they cannot use, so "1e-3" arrives as "13" and "2.5"
// in a whole-number box as "25"; these boxes keep every key, and when the operator finishes
// (Enter, leaving the box, an arrow step) a text they cannot take is refused as a whole: the
// box shows its last value again, turns red and one WARNING names the box (its accessible
// name), the text and what it takes, for example
//   "Temperature: 14.9 refused, allowed 15.0 to 35.0 °C with at most 2 decimals".
// The value changes when typing is finished, never from a half-typed text. Enter on a refused
// text is used up by the box, so it does not also press a dialog's default button. Red clears
// with the next value the box takes. The tooltip states the range as it is when shown.
//
// `Box` is QSpinBox (whole numbers) or QDoubleSpinBox; use the two names below.
template <typename Box>
class VL_StrictBox : public Box {
public:
    using Value = decltype(std::declval<const Box&>().value());

    explicit VL_StrictBox(QWidget* parent = nullptr);

    // The last finished text was refused and the box has not taken a value since.
    bool isRefused() const { return refused_; }
    // "Allowed: 15.0 to 35.0 °C, at most 2 decimals." / "Allowed: 0 to 65535, whole numbers."
    QString rangeText() const;

    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
    Value valueFromText(const QString& text) const override;
    QString textFromValue(Value value) const override;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int boxDecimals() const;
    // "15.0 to 35.0 °C"
    QString boundsText() const;
    // The number the text (prefix and suffix included) stands for, if the box takes it.
    std::optional<double> accepted(const QString& input) const;
    void refuse(const QString& input);
    void setRefused(bool refused);

    bool refused_ = false;
    // Set while the box is hidden (a dialog cancelled): a half-typed text is dropped unreported.
    bool quiet_ = false;
    int refusals_ = 0;
};

using VL_StrictSpinBox = VL_StrictBox<QSpinBox>;
using VL_StrictDoubleSpinBox = VL_StrictBox<QDoubleSpinBox>;

extern template class VL_StrictBox<QSpinBox>;
extern template class VL_StrictBox<QDoubleSpinBox>;
