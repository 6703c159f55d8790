// The strict spin boxes take a typed text only as the number it reads as, within range and
// decimals: anything else leaves the last value, turns the box red and logs one WARNING that
// names the box, the text and what it takes. Texts are typed with key clicks and finished with
// Enter, as the operator does.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "capture_handler.h"
#include "widget_kit/strict_spin_box.h"

using vorlanelasers::log::Level;

namespace {

// The boxes of the Sweep tab, the Tune tab and the Advanced Settings dialog, as configured there.
std::unique_ptr<QAbstractSpinBox> sweep_count() {
    auto box = std::make_unique<VL_StrictSpinBox>();
    box->setRange(0, 65535);
    box->setValue(3);
    box->setAccessibleName("Sweep counts");
    return box;
}

std::unique_ptr<QAbstractSpinBox> step_size() {
    auto box = std::make_unique<VL_StrictDoubleSpinBox>();
    box->setDecimals(6);
    // Qt rounds the limits to the decimals in force, and a new box has two. So setDecimals(6) has
    // to come first: with two decimals the minimum 0.00001 would become 0.00.
    box->setRange(0.00001, 100.0);
    box->setValue(0.5);
    box->setAccessibleName("Step size (nm)");
    return box;
}

std::unique_ptr<QAbstractSpinBox> temperature() {
    auto box = std::make_unique<VL_StrictDoubleSpinBox>();
    box->setDecimals(2);
    box->setRange(15.0, 35.0);
    // The suffix also shows up in the warnings and the tooltip, once, after the upper limit: "15.0
    // to 35.0 °C".
    box->setSuffix(QString::fromUtf8(" °C"));
    box->setValue(25.0);
    box->setAccessibleName("Temperature");
    return box;
}

std::unique_ptr<QAbstractSpinBox> interval() {
    auto box = std::make_unique<VL_StrictSpinBox>();
    // The range has to be set before the value. A new QSpinBox ends at 99, so a value of 200 set
    // first would be clamped to 99 and stay there.
    box->setRange(20, 50000);
    box->setSuffix(QString::fromUtf8(" µs"));
    box->setValue(200);
    box->setAccessibleName("Time interval");
    return box;
}

// Reads either kind of box as a double, so that one table can hold whole and decimal cases. An int
// converts to double exactly, which keeps comparisons with == valid. The box must be a QSpinBox or
// a QDoubleSpinBox, since the second cast is not checked.
double value_of(const QAbstractSpinBox* box) {
    if (const auto* whole = qobject_cast<const QSpinBox*>(box)) return whole->value();
    return qobject_cast<const QDoubleSpinBox*>(box)->value();
}

// isRefused() is called on the two strict classes, not on a shared base, so the box has to be cast
// to the right one. Anything but these two must not be passed in.
bool is_refused(const QAbstractSpinBox* box) {
    if (const auto* whole = dynamic_cast<const VL_StrictSpinBox*>(box)) return whole->isRefused();
    return dynamic_cast<const VL_StrictDoubleSpinBox*>(box)->isRefused();
}

// Looks for the exact text in the style sheet of the inner line edit, not at painted pixels, so it
// works on a box that was never shown. A different spelling of the same colour would count as not
// red.
bool red(const QAbstractSpinBox* box) {
    return box->findChild<QLineEdit*>()->styleSheet().contains("background-color: red");
}

// Replaces the number the box shows (prefix and suffix stay) by `text`, key by key.
void type_over(QAbstractSpinBox* box, const QString& text) {
    // The Delete key is needed for an empty `text`: keyClicks() then sends no key at all, and
    // without the deletion the old number would stay in the box.
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    QTest::keyClicks(box, text);
}

// One row of the table below. `taken` decides which branch of the test runs, and `warning` is
// compared only when `taken` is empty, so accepted rows leave it as "".
struct TypedCase {
    const char* name;
    // A function rather than a finished box: widgets need the running QApplication, while the
    // table is set up outside any test, and each case gets a fresh box this way.
    std::function<std::unique_ptr<QAbstractSpinBox>()> build;
    const char* typed;
    std::optional<double> taken;  // nothing: refused, the box keeps its value
    const char* warning;          // for a refused text
};

// googletest finds this by argument-dependent lookup and prints the case name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const TypedCase& c, std::ostream* os) { *os << c.name; }

class StrictSpinBoxTyping : public ::testing::TestWithParam<TypedCase> {};

TEST_P(StrictSpinBoxTyping, TakesOnlyANumberInRangeAndSaysWhyOtherwise) {
    const TypedCase& c = GetParam();
    std::unique_ptr<QAbstractSpinBox> box = c.build();
    // Value and shown text are both saved before the first key, because a refusal has to bring
    // back both. For the temperature box that is 25.0 and "25.00 °C", suffix included.
    const double before = value_of(box.get());
    const QString shown = box->text();
    vltest::ScopedCapture capture;

    type_over(box.get(), QString::fromUtf8(c.typed));
    // Nothing is taken while typing.
    EXPECT_EQ(value_of(box.get()), before);
    QTest::keyClick(box.get(), Qt::Key_Return);

    if (c.taken) {
        // Exact equality is intended: the typed text has to give the same double as the literal in
        // the table, for example "0.00001" and 0.00001.
        EXPECT_EQ(value_of(box.get()), *c.taken);
        EXPECT_FALSE(is_refused(box.get()));
        EXPECT_FALSE(red(box.get()));
        EXPECT_TRUE(capture->messages(Level::warning).empty());
    } else {
        EXPECT_EQ(value_of(box.get()), before);
        EXPECT_EQ(box->text(), shown);
        EXPECT_TRUE(is_refused(box.get()));
        EXPECT_TRUE(red(box.get()));
        // Comparing with a one-element vector checks the wording and the number of warnings
        // together, so a second warning for the same text fails here.
        EXPECT_EQ(capture->messages(Level::warning), std::vector<std::string>{c.warning});
    }
}

// Several rows sit on either side of a limit: 65535 is taken and 65536 refused, 20 is taken and 19
// refused. Others isolate one reason: 1e-3 is refused although 0.001 is taken, so the notation
// decides, and 25.125 lies within 15 to 35, so only its third decimal counts against it. An empty
// text appears as "" in the warning. The last argument turns the case names into test names, so
// they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Texts, StrictSpinBoxTyping,
    ::testing::Values(
        TypedCase{"CountWithDecimals", sweep_count, "2.5", std::nullopt,
                  "Sweep counts: 2.5 refused, allowed 0 to 65535 with whole numbers"},
        TypedCase{"CountWord", sweep_count, "abc", std::nullopt,
                  "Sweep counts: abc refused, allowed 0 to 65535 with whole numbers"},
        TypedCase{"CountEmpty", sweep_count, "", std::nullopt,
                  "Sweep counts: \"\" refused, allowed 0 to 65535 with whole numbers"},
        TypedCase{"CountAboveMaximum", sweep_count, "65536", std::nullopt,
                  "Sweep counts: 65536 refused, allowed 0 to 65535 with whole numbers"},
        TypedCase{"CountHuge", sweep_count, "99999999999999999999", std::nullopt,
                  "Sweep counts: 99999999999999999999 refused, allowed 0 to 65535 with whole numbers"},
        TypedCase{"CountNegative", sweep_count, "-1", std::nullopt,
                  "Sweep counts: -1 refused, allowed 0 to 65535 with whole numbers"},
        TypedCase{"CountMaximum", sweep_count, "65535", 65535.0, ""},
        TypedCase{"CountZero", sweep_count, "0", 0.0, ""},
        TypedCase{"StepExponent", step_size, "1e-3", std::nullopt,
                  "Step size (nm): 1e-3 refused, allowed 0.00001 to 100.0 with at most 6 decimals"},
        TypedCase{"StepTooManyDecimals", step_size, "0.0000001", std::nullopt,
                  "Step size (nm): 0.0000001 refused, allowed 0.00001 to 100.0 with at most 6 decimals"},
        TypedCase{"StepComma", step_size, "0,5", std::nullopt,
                  "Step size (nm): 0,5 refused, allowed 0.00001 to 100.0 with at most 6 decimals"},
        TypedCase{"StepMinimum", step_size, "0.00001", 0.00001, ""},
        TypedCase{"StepMaximum", step_size, "100", 100.0, ""},
        TypedCase{"StepPlain", step_size, "0.001", 0.001, ""},
        TypedCase{"IntervalExponent", interval, "1e3", std::nullopt,
                  "Time interval: 1e3 refused, allowed 20 to 50000 µs with whole numbers"},
        TypedCase{"IntervalBelowMinimum", interval, "19", std::nullopt,
                  "Time interval: 19 refused, allowed 20 to 50000 µs with whole numbers"},
        TypedCase{"IntervalMinimum", interval, "20", 20.0, ""},
        TypedCase{"TemperatureBelowLaser", temperature, "14.9", std::nullopt,
                  "Temperature: 14.9 refused, allowed 15.0 to 35.0 °C with at most 2 decimals"},
        TypedCase{"TemperatureThreeDecimals", temperature, "25.125", std::nullopt,
                  "Temperature: 25.125 refused, allowed 15.0 to 35.0 °C with at most 2 decimals"},
        TypedCase{"TemperatureEdge", temperature, "35.00", 35.0, ""},
        TypedCase{"TemperatureLowEdge", temperature, "15", 15.0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StrictSpinBox, LeavingTheBoxRefusesOnceAndATakenValueClearsTheRed) {
    std::unique_ptr<QAbstractSpinBox> box = sweep_count();
    // The spy needs the QSpinBox type because valueChanged is not a signal of QAbstractSpinBox.
    // The cast holds because sweep_count() builds a VL_StrictSpinBox.
    QSignalSpy values(static_cast<QSpinBox*>(box.get()), &QSpinBox::valueChanged);
    vltest::ScopedCapture capture;

    type_over(box.get(), "2.5");
    // The event is sent by hand, so the test needs neither a visible window nor real keyboard
    // focus. sendEvent() returns after the box has handled it, and the checks can follow at once.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(box.get(), &out);
    EXPECT_EQ(value_of(box.get()), 3.0);
    EXPECT_TRUE(red(box.get()));
    EXPECT_EQ(capture->messages(Level::warning).size(), 1u);
    // Enter on the restored text takes it again without a second refusal.
    QTest::keyClick(box.get(), Qt::Key_Return);
    EXPECT_EQ(capture->messages(Level::warning).size(), 1u);
    // Neither the refusal nor taking 3 over 3 is a change of value, so listeners must not have
    // been called.
    EXPECT_EQ(values.count(), 0);

    type_over(box.get(), "7");
    QTest::keyClick(box.get(), Qt::Key_Return);
    EXPECT_EQ(value_of(box.get()), 7.0);
    EXPECT_FALSE(red(box.get()));
    EXPECT_EQ(values.count(), 1);

    // An arrow step on a refused text does not step from the refused text, and refuses it.
    type_over(box.get(), "x");
    QTest::keyClick(box.get(), Qt::Key_Up);
    EXPECT_EQ(capture->messages(Level::warning).size(), 2u);
    // The value is neither 8 nor anything derived from "x": the key press is used up by the
    // refusal.
    EXPECT_EQ(value_of(box.get()), 7.0);
}

// Qt passes a key press that a widget ignores on to its parent. The test counts what arrives at
// the parent window to tell whether the box kept the Enter, which could otherwise trigger a
// dialog's default button.
TEST(StrictSpinBox, EnterOnARefusedTextStaysInTheBox) {
    QWidget window;
    auto* box = new VL_StrictSpinBox(&window);
    box->setRange(0, 10);
    int reached_window = 0;
    // The window sees the Enter that the box lets through.
    class Counter : public QObject {
    public:
        explicit Counter(int& n) : n_(n) {}
        bool eventFilter(QObject*, QEvent* e) override {
            // Counts any key press, not just Enter, so the expected totals also show that Delete
            // and the digits stay in the box. Returning false lets the event continue.
            if (e->type() == QEvent::KeyPress) ++n_;
            return false;
        }
        int& n_;
    } counter(reached_window);
    // `counter` is declared after `window` and so is destroyed before it; Qt drops a destroyed
    // filter object from the window by itself.
    window.installEventFilter(&counter);

    type_over(box, "11");
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(reached_window, 0);
    type_over(box, "9");
    QTest::keyClick(box, Qt::Key_Return);
    // Only the Enter after the valid 9 adds to the count; the one after 11, above the maximum of
    // 10, left it at 0.
    EXPECT_EQ(reached_window, 1);
    EXPECT_EQ(box->value(), 9);
}

TEST(StrictSpinBox, HidingWithAHalfTypedTextDropsItQuietly) {
    QWidget window;
    auto* box = new VL_StrictDoubleSpinBox(&window);
    box->setRange(1.0, 2.0);
    box->setValue(1.5);
    // The window has to be visible first, otherwise hide() would change nothing and the box would
    // get no hide event.
    window.show();
    vltest::ScopedCapture capture;
    type_over(box, "abc");
    window.hide();
    EXPECT_EQ(box->value(), 1.5);
    EXPECT_FALSE(box->isRefused());
    EXPECT_TRUE(capture->messages(Level::warning).empty());
}

TEST(StrictSpinBox, TooltipFollowsTheRangeAndTextsIgnoreTheLocale) {
    std::unique_ptr<QAbstractSpinBox> box = temperature();
    // German writes a decimal comma, so a box that followed its locale would show "37,50 °C"
    // below.
    box->setLocale(QLocale(QLocale::German, QLocale::Germany));
    auto* t = static_cast<QDoubleSpinBox*>(box.get());
    // Replaces the 15 to 35 set by temperature(), so a tooltip text fixed when the box was built
    // would fail the last check.
    t->setRange(12.5, 37.5);
    t->setValue(1234.5);  // clamped to 37.5
    EXPECT_EQ(box->text(), QString::fromUtf8("37.50 °C"));
    // A hand-made help event stands in for hovering. It goes out after the range change, and the
    // tooltip is read only once the box has handled it.
    QHelpEvent help(QEvent::ToolTip, QPoint(1, 1), QPoint(1, 1));
    QApplication::sendEvent(box.get(), &help);
    EXPECT_EQ(box->toolTip(), QString::fromUtf8("Allowed: 12.5 to 37.5 °C, at most 2 decimals."));
}

}  // namespace
