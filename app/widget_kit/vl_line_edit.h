#pragma once

#include <optional>

#include <QLineEdit>

// The kit's "Set:" field. Its width fits a template text; the wheel steps the digit left of
// the text cursor.
//
// Tune form (no decimals given): a wheel step reports the stepped number through wheelStepped;
// the owning control sets it as its value and hands the field's number on to its owner.
// Range form (decimals given): the field rewrites its own text and reports editingFinished,
// so the owning control validates and applies it as if it had been typed.
class VL_LineEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit VL_LineEdit(const QString& dummyText, QWidget* parent = nullptr);
    VL_LineEdit(const QString& dummyText, int decimals, QWidget* parent = nullptr);

    void setMaxStringValue(const QString& maxString);
    void calcWidth();
    const QString& maxString() const { return maxString_; }
    // Range form only: the value as the range control writes it.
    QString formatRealValue(double value) const;
    const std::optional<int>& decimals() const { return decimals_; }

    // Place value of the digit left of the cursor: 10^(p - c) left of the point at p,
    // 10^(p - c + 1) right of it. A text without a point counts as having it at its end.
    static double wheelStep(const QString& text, int cursor);
    // The number a field shows, or nothing when its text is not a finite number.
    static std::optional<double> numberOf(const QString& text);

Q_SIGNALS:
    // Tune form: the number one wheel step gives, before anything shows it.
    void wheelStepped(double value);

protected:
    void changeEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QString maxString_;
    std::optional<int> decimals_;
};
