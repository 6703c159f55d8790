// What the "Set:" fields of the three value controls tell the operator: the tooltip names the
// range, unit and decimals; a refused entry logs one WARNING with the control, the value and
// the allowed range; Escape in a red field brings back the last accepted value. And the
// manual controls round exact halves to even, as the rest of the program does.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "capture_handler.h"
#include "kit_fixtures.h"
#include "widget_kit/manual_slider.h"
#include "widget_kit/slider_control_flexible_range.h"
#include "widget_kit/slider_control_min_max.h"
#include "widget_kit/vl_line_edit.h"

using vorlanelasers::log::Level;

namespace tunetest {
namespace {

struct Built {
    std::unique_ptr<QWidget> control;
    QLineEdit* field;
};

struct FieldCase {
    const char* name;
    std::function<Built()> build;
    const char* accepted;  // the field's text before the refused entry
    const char* typed;
    const char* warning;
    const char* tooltip;
};

void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

// A manual control with the given Set value.
std::function<Built()> manual(const char* title, double min, double max, int decimals, const char* unit, double value) {
    return [=] {
        auto control = std::make_unique<ManualSlider>(title, 162, 560, min, max, decimals, 1, unit);
        control->setValue(value);
        QLineEdit* field = control->setValueEdit();
        return Built{std::move(control), field};
    };
}

bool red(const QLineEdit* field) { return field->styleSheet().contains("background-color: red"); }

class SetField : public ::testing::TestWithParam<FieldCase> {};

TEST_P(SetField, RefusalStatesTheRangeAndEscapeRestoresTheLastAcceptedValue) {
    const FieldCase& c = GetParam();
    Built built = c.build();
    QLineEdit* field = built.field;
    EXPECT_EQ(field->toolTip().toStdString(), c.tooltip);
    ASSERT_EQ(field->text().toStdString(), c.accepted);

    vltest::ScopedCapture capture;
    field->clear();
    QTest::keyClicks(field, c.typed);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(red(field));
    EXPECT_EQ(capture->messages(Level::warning), std::vector<std::string>{c.warning});

    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(red(field));
    EXPECT_EQ(field->text().toStdString(), c.accepted);

    // Escape in a field that is not red changes nothing and logs nothing more.
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(field->text().toStdString(), c.accepted);
    EXPECT_EQ(capture->messages(Level::warning).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Kit, SetField,
    ::testing::Values(
        FieldCase{"Manual", manual("SOA Current", 0.0, 300.0, 2, "mA", 120.0),
                  "120.00", "400", "SOA Current: 400 refused, allowed 0.0 to 300.0 mA with at most 2 decimals",
                  "Allowed: 0.0 to 300.0 mA, at most 2 decimals. Escape restores the last accepted value."},
        FieldCase{"FlexibleRange",
                  [] {
                      static CountingOwner owner;
                      auto control = std::make_unique<VL_SliderControlWithFlexibleRange>(
                          owner, "Absolute Wavelength setting", 1010, 300, 1530.0, 1565.0, 2, "nm");
                      control->setValue(1550.0);
                      QLineEdit* field = control->lineEdit();
                      return Built{std::move(control), field};
                  },
                  "1550.00", "1550.123",
                  "Absolute Wavelength setting: 1550.123 refused, allowed 1530.0 to 1565.0 nm with at most 2 "
                  "decimals",
                  "Allowed: 1530.0 to 1565.0 nm, at most 2 decimals. Escape restores the last accepted value."},
        FieldCase{"MinMaxHigh",
                  [] {
                      auto control = std::make_unique<VL_SliderControlMinMaxWithFlexibleRange>(
                          [](double, double) { return std::optional<std::pair<double, double>>(); }, "Sweep range",
                          1010, 300, 1530.0, 1565.0, 3, "nm");
                      QLineEdit* field = control->maxLineEdit();
                      return Built{std::move(control), field};
                  },
                  "1565.000", "1e3", "Sweep range high: 1e3 refused, allowed 1530.0 to 1565.0 nm with at most 3 decimals",
                  "Allowed: 1530.0 to 1565.0 nm, at most 3 decimals. Escape restores the last accepted value."},
        FieldCase{"WholeNumbers", manual("Steps", 0.0, 10.0, 0, "", 4.0),
                  "4", "2.5", "Steps: 2.5 refused, allowed 0.0 to 10.0 with whole numbers",
                  "Allowed: 0.0 to 10.0, whole numbers. Escape restores the last accepted value."}),
    [](const auto& info) { return std::string(info.param.name); });

// Exact binary halves at the last shown digit go to the even neighbour in the Set field and
// the Get label alike.
struct TieCase {
    double value;
    const char* set_text;
    const char* get_text;
};

class ManualRounding : public ::testing::TestWithParam<TieCase> {};

TEST_P(ManualRounding, HalvesGoToTheEvenNeighbour) {
    ManualSlider control("Temperature", 162, 560, 13.0, 37.0, 2, 2, "°C");
    control.setCurrentValue(GetParam().value, true);
    EXPECT_EQ(control.setValueEdit()->text().toStdString(), GetParam().set_text);
    EXPECT_EQ(control.currentValueLabel()->text().toStdString(), GetParam().get_text);
}

INSTANTIATE_TEST_SUITE_P(Kit, ManualRounding,
                         ::testing::Values(TieCase{25.125, "25.12", "25.12 °C"}, TieCase{25.375, "25.38", "25.38 °C"},
                                           TieCase{13.625, "13.62", "13.62 °C"}));

}  // namespace
}  // namespace tunetest
