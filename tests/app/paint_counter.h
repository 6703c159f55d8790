#pragma once

#include <map>
#include <string>

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace apptest {

// Counts the paint events every widget of the application receives while it lives (an event
// filter on the application object sees each paint on its way to the widget).
class PaintCounter : public QObject {
public:
    PaintCounter();
    ~PaintCounter() override;
    PaintCounter(const PaintCounter&) = delete;
    PaintCounter& operator=(const PaintCounter&) = delete;

    int total() const;
    // Paints of `widget` itself, and of `widget` and everything inside it.
    int of(const QWidget* widget) const;
    int within(const QWidget* root) const;
    // The widgets that painted, most paints first: "VL_GaugeWidget x 212, QSlider x 106, ...".
    std::string summary() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        QPointer<QWidget> widget;
        std::string class_name;
        int paints = 0;
    };
    std::map<const QObject*, Entry> entries_;
};

}  // namespace apptest
