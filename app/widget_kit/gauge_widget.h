#pragma once

#include <memory>
#include <utility>
#include <vector>

#include <QFont>
#include <QLabel>
#include <QString>
#include <QWidget>

class VL_GaugeWidget;

// What a gauge needs of the control that owns it: each time the labels were worked out anew it
// reports the first and the last label value, from which the control sizes its Set and Get
// fields.
class VL_GaugeOwner {
public:
    virtual ~VL_GaugeOwner() = default;
    virtual void setMinAndMaxValues(double minValue, double maxValue) = 0;

protected:
    VL_GaugeOwner() = default;
};

// Hidden font probe. The application style sheet selects it by its class name and gives it
// the ruler font; every font change is handed to the gauge.
class VL_GaugeLabel : public QLabel {
    Q_OBJECT

public:
    VL_GaugeLabel(const QString& value, VL_GaugeWidget* handler);

protected:
    void changeEvent(QEvent* event) override;

private:
    VL_GaugeWidget* handler_;
};

// The "Get:" read-back label: as wide as its template text in its own font, plus 20 pixels.
class VL_GetLabel : public QLabel {
    Q_OBJECT

public:
    explicit VL_GetLabel(const QString& dummyText, QWidget* parent = nullptr);

    void setMaxStringValue(const QString& maxString);
    void calcWidth();
    const QString& maxString() const { return maxString_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    QString maxString_;
};

// The ruler under a flexible-range slider: ticks and labels at 1-2-5 steps that reach at or
// beyond both range ends. It also shifts and shortens the slider (through the two spacers of
// the owner's slider row) so that the slider's ends sit over the range ends on the ruler.
//
// The labels, the spacers and the owner's report are worked out only when the range, the font or
// the size changed (from the first resize event on, when the gauge has its real size); painting
// only draws the stored labels. Resizing the spacers and the owner's fields lays the owner out
// again, which repaints the gauge: done from painting, that was a repaint loop.
class VL_GaugeWidget : public QWidget {
    Q_OBJECT

public:
    // A ruler step a x 10^n with a one of 1, 2, 5.
    struct Step {
        int a;
        int n;
        bool operator==(const Step&) const = default;
    };
    using Box = std::pair<int, int>;  // left, right (pixels)

    static constexpr int labelSpace = 15;
    static constexpr int minimumGaugeWidth = 100;
    static constexpr int minimumGaugeHeight = 10;

    // The spacers and the owner are not owned; they must outlive the gauge.
    VL_GaugeWidget(QWidget* leftSliderSpacer, QWidget* rightSliderSpacer, VL_GaugeOwner* handler,
                   QWidget* parent = nullptr);
    ~VL_GaugeWidget() override;

    // The three grid arguments are the owner's slider grid; the ruler does not use them.
    void newRange(double minValue, double maxValue, long long scaledMinValue = 0, long long scaledMaxValue = 0,
                  long long scale = 1);
    void updateFont(const QFont& font);

    static Step createStepFromFloat(double f);
    static Step smallerStep(Step step);
    static Step biggerStep(Step step);
    static double step2Float(Step step);

    // Label values for a step: from the largest multiple at or below the minimum up to the
    // first multiple at or above the maximum, each rounded to 6 decimal places.
    std::vector<double> createLabelList(Step step) const;
    // Label text: whole numbers for whole steps, the shortest round-trip decimal otherwise.
    static QString labelText(double value, Step step);
    // Boxes of the labels spread over totalWidth, or an empty list when more than two labels
    // come closer than labelSpace.
    std::vector<Box> getBoundingBoxesOfLabels(const std::vector<QString>& labels, int totalWidth,
                                              int labelSpace) const;
    // Chooses the step and lays the labels out; leaves the recalculation pending when the gauge
    // is too small or the range is empty.
    void recalculateLabels();
    // The spacer widths for the stored labels (the left one ends 2 pixels before the minimum's
    // ruler position, the right one spans from the maximum's to the right edge).
    void updateSliderSpaces();

    bool hasLabelFont() const { return hasLabelFont_; }
    bool hasRangeValues() const { return hasRangeValues_; }
    bool recalculateLabelsFlag() const { return recalculateLabelsFlag_; }
    const QFont& labelFont() const { return labelFont_; }
    int tickHeight() const { return tickHeight_; }
    int gaugeWindowHeight() const { return gaugeWindowHeight_; }
    double minValue() const { return minValue_; }
    double maxValue() const { return maxValue_; }
    const std::vector<double>& labelsValues() const { return labelsValues_; }
    const std::vector<QString>& labelsTexts() const { return labelsTexts_; }
    const std::vector<Box>& labelsBoundingBoxes() const { return labelsBoundingBoxes_; }
    // How many times the labels were worked out (the step search ran to completion).
    int recalculationCount() const { return recalculationCount_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // After a change: works the labels out, realigns the spacers and informs the owner (when
    // the gauge has its size, a font and a range, and the labels fit), and schedules a repaint.
    void refreshLabels();

    QWidget* leftSliderSpacer_;
    QWidget* rightSliderSpacer_;
    VL_GaugeOwner* handler_;
    bool hasLabelFont_ = false;
    bool hasRangeValues_ = false;
    bool recalculateLabelsFlag_ = true;
    bool sized_ = false;
    int offsetLabel_ = 5;
    std::unique_ptr<VL_GaugeLabel> label_;
    QFont labelFont_;
    int tickHeight_ = 0;
    int gaugeWindowHeight_ = 0;
    double minValue_ = 0.0;
    double maxValue_ = 0.0;
    std::vector<double> labelsValues_;
    std::vector<QString> labelsTexts_;
    std::vector<Box> labelsBoundingBoxes_;
    int recalculationCount_ = 0;
};
