/*
 * Drives LaserSettingsDialog the way its owner and an operator do: built with row switches, filled
 * through its field accessors, run modally with simulated keys and clicks, and connected to a
 * laser on a virtual board. Parameterised suites pair a case struct with one test body, and the
 * case's name ends up in the test's name. The modal tests go through run_modally, which queues an
 * action, blocks in exec() and hands back an Outcome. The laser tests calibrate the laser and set
 * its mode before fill_from, because the field bounds they check or rely on come from that call.
 */
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "capture_handler.h"
#include "laser_rig.h"
#include "tabs/settings_dialog/laser_settings_dialog.h"
#include "vorlanelasers/laser_components/diode.h"
#include "vorlanelasers/laser_components/tec.h"
#include "vorlanelasers/modes/sweep_mode.h"

namespace {

// Labels of the form's rows, top to bottom.
QStringList row_labels(const LaserSettingsDialog& dialog) {
    QStringList labels;
    // The form is found by searching the dialog's children, so its type is all this helper depends
    // on. A dialog without a form gives the same empty list as a form without rows.
    auto* form = dialog.findChild<QFormLayout*>();
    if (form == nullptr) return labels;
    for (int row = 0; row < form->rowCount(); ++row) {
        // itemAt gives null for a row without a label item. Such a row is skipped, so the list can
        // be shorter than rowCount().
        QLayoutItem* item = form->itemAt(row, QFormLayout::LabelRole);
        if (item == nullptr || item->widget() == nullptr) continue;
        labels << qobject_cast<QLabel*>(item->widget())->text();
    }
    return labels;
}

struct RowsCase {
    const char* name;
    // Same order as the constructor's arguments, to which the test passes them by position.
    bool temperature, current, interval, anti_hysteresis;
    QStringList rows;
};

class DialogRows : public ::testing::TestWithParam<RowsCase> {};

TEST_P(DialogRows, SwitchesChooseRowsInOrder) {
    const RowsCase& c = GetParam();
    LaserSettingsDialog dialog(c.temperature, c.current, c.interval, c.anti_hysteresis);
    // List equality covers order as well as content, so swapping two rows fails here.
    EXPECT_EQ(row_labels(dialog), c.rows);
    // An accessor returns null exactly when its row is switched off, so code that turns a row off
    // must not use that row's accessor unchecked.
    EXPECT_EQ(dialog.temperature() != nullptr, c.temperature);
    EXPECT_EQ(dialog.current() != nullptr, c.current);
    EXPECT_EQ(dialog.interval() != nullptr, c.interval);
    EXPECT_EQ(dialog.anti_hysteresis() != nullptr, c.anti_hysteresis);
    // Every row widget exists once, whatever the switches.
    EXPECT_EQ(dialog.findChildren<QDoubleSpinBox*>().size(), int(c.temperature) + int(c.current));
    // QSpinBox and QDoubleSpinBox are sibling classes, so neither search counts the other's boxes.
    // TuneTab, for example, expects two double boxes, no integer box and one check box.
    EXPECT_EQ(dialog.findChildren<QSpinBox*>().size(), int(c.interval));
    EXPECT_EQ(dialog.findChildren<QCheckBox*>().size(), int(c.anti_hysteresis));
    // The warning and both buttons are always there.
    EXPECT_EQ(dialog.warning_label()->text().toStdString(),
              "WARNING:\nWhen changing these settings from their default values, calibrated laser output "
              "(wavelength and power) cannot be guaranteed.");
    EXPECT_EQ(dialog.cancel_button()->text(), "Cancel");
    EXPECT_EQ(dialog.save_button()->text(), "Save");
}

// The last argument names each instance after its case. GoogleTest needs these names to be unique
// within the suite and made of letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(
    Switches, DialogRows,
    ::testing::Values(RowsCase{"Defaults", true, true, true, false, {"Temperature", "SOA Current", "Time interval"}},
                      RowsCase{"TuneTab", true, true, false, true, {"Temperature", "SOA Current", "Phase Anti-Hyst"}},
                      RowsCase{"AllOn", true, true, true, true,
                               {"Temperature", "SOA Current", "Time interval", "Phase Anti-Hyst"}},
                      RowsCase{"AllOff", false, false, false, false, {}},
                      RowsCase{"IntervalOnly", false, false, true, false, {"Time interval"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LaserSettingsDialog, DefaultConstructionIsTheSweepTabsDialog) {
    LaserSettingsDialog dialog;
    // The extra parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(row_labels(dialog), (QStringList{"Temperature", "SOA Current", "Time interval"}));
}

TEST(LaserSettingsDialog, WindowIsFixedModalParentlessWithTitleAndIcon) {
    LaserSettingsDialog dialog(true, true, true, true);
    EXPECT_EQ(dialog.windowTitle(), "Advanced Settings");
    EXPECT_TRUE(dialog.isModal());
    EXPECT_EQ(dialog.parent(), nullptr);
    // Equal minimum and maximum sizes are what make the window impossible to resize.
    EXPECT_EQ(dialog.minimumSize(), QSize(360, 320));
    EXPECT_EQ(dialog.maximumSize(), QSize(360, 320));
    EXPECT_FALSE(dialog.windowIcon().isNull());
    EXPECT_TRUE(dialog.warning_label()->wordWrap());
    // Tests the one flag, so the vertical alignment may be anything.
    EXPECT_TRUE(dialog.warning_label()->alignment() & Qt::AlignHCenter);
    // Enter in a field ends up at the default button, so saving by keyboard depends on this.
    EXPECT_TRUE(dialog.save_button()->isDefault());
    EXPECT_FALSE(dialog.cancel_button()->isDefault());
}

TEST(LaserSettingsDialog, FieldsHaveTheirRangesStepsDecimalsSuffixesAndStartValues) {
    LaserSettingsDialog dialog(true, true, true, true);
    QDoubleSpinBox* t = dialog.temperature();
    // Exact comparison of doubles works here because 12.5 and 37.5 have exact binary forms.
    EXPECT_EQ(t->minimum(), 12.5);
    EXPECT_EQ(t->maximum(), 37.5);
    EXPECT_EQ(t->singleStep(), 0.01);
    EXPECT_EQ(t->decimals(), 2);
    EXPECT_EQ(t->suffix(), QString::fromUtf8(" °C"));
    // Until something is written, each numeric field rests on its lower bound: 12.5, 0.0 and 20.
    EXPECT_EQ(t->value(), 12.5);

    QDoubleSpinBox* c = dialog.current();
    EXPECT_EQ(c->minimum(), 0.0);
    EXPECT_EQ(c->maximum(), 300.0);
    EXPECT_EQ(c->singleStep(), 1.0);
    EXPECT_EQ(c->decimals(), 1);
    EXPECT_EQ(c->suffix(), " mA");
    EXPECT_EQ(c->value(), 0.0);

    QSpinBox* i = dialog.interval();
    EXPECT_EQ(i->minimum(), 20);
    EXPECT_EQ(i->maximum(), 50000);
    EXPECT_EQ(i->singleStep(), 1);
    EXPECT_EQ(i->suffix(), QString::fromUtf8(" µs"));
    EXPECT_EQ(i->value(), 20);

    EXPECT_TRUE(dialog.anti_hysteresis()->isChecked());
    // The element type is spelled out because the four pointers have different types and no common
    // one could be deduced from the braces.
    for (QWidget* w : std::initializer_list<QWidget*>{t, c, i, dialog.anti_hysteresis()}) {
        EXPECT_FALSE(w->accessibleName().isEmpty());
    }
}

struct ValueCase {
    const char* name;
    // Written to both fields, whose ranges and decimals differ: 25.456 becomes 25.46 with two
    // decimals and 25.5 with one, while 320 stops at 37.5 and at 300.
    double written;
    double temperature;  // what the temperature field holds afterwards
    double current;      // what the current field holds afterwards
};

class DialogValues : public ::testing::TestWithParam<ValueCase> {};

// What the owning tab writes is clamped to the field's range and rounded to its decimals.
TEST_P(DialogValues, WrittenValuesAreClampedAndRounded) {
    const ValueCase& c = GetParam();
    LaserSettingsDialog dialog;
    dialog.temperature()->setValue(c.written);
    dialog.current()->setValue(c.written);
    // Allows a few units in the last place, since a value rounded to decimals need not be the very
    // same double as the literal.
    EXPECT_DOUBLE_EQ(dialog.temperature()->value(), c.temperature);
    EXPECT_DOUBLE_EQ(dialog.current()->value(), c.current);
}

INSTANTIATE_TEST_SUITE_P(Fields, DialogValues,
                         ::testing::Values(ValueCase{"Forty", 40.0, 37.5, 40.0},
                                           ValueCase{"ThreeHundredTwenty", 320.0, 37.5, 300.0},
                                           ValueCase{"BelowBoth", -5.0, 12.5, 0.0},
                                           ValueCase{"ManyDecimals", 25.456, 25.46, 25.5},
                                           ValueCase{"Inside", 20.26, 20.26, 20.3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LaserSettingsDialog, IntervalIsClampedToTheCyclerBounds) {
    LaserSettingsDialog dialog;
    for (auto [written, held] : {std::pair{10, 20}, std::pair{60000, 50000}, std::pair{200, 200}}) {
        dialog.interval()->setValue(written);
        EXPECT_EQ(dialog.interval()->value(), held) << written;
    }
}

// The operator types into a field while the dialog runs modally, then leaves it by a key or
// a button. Returns exec()'s result and whether `accepted` came.
struct Outcome {
    // Holds -1 when the action left the dialog open and run_modally had to close it.
    int result;
    int accepted_signals;
    int rejected_signals;
};

template <typename Action>
Outcome run_modally(LaserSettingsDialog& dialog, Action action) {
    // Both spies must exist before exec(), because the signals are emitted while it is still
    // blocking.
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    QSignalSpy rejected(&dialog, &QDialog::rejected);
    // A zero timer fires only once an event loop runs, here the one exec() starts after showing
    // the dialog. It has to be queued first, as nothing after exec() runs until the dialog closes.
    QTimer::singleShot(0, &dialog, [&dialog, action] {
        action(dialog);
        // Whatever the action did, never leave the test hanging in exec().
        if (dialog.isVisible()) dialog.done(-1);
    });
    const int result = dialog.exec();
    return {result, int(accepted.count()), int(rejected.count())};
}

TEST(LaserSettingsDialog, EnterInAFieldSavesWhatWasTyped) {
    LaserSettingsDialog dialog;
    const Outcome outcome = run_modally(dialog, [](LaserSettingsDialog& d) {
        QLineEdit* edit = d.interval()->findChild<QLineEdit*>();
        d.interval()->setFocus();
        // Selecting the old text makes the typed digits replace it instead of being inserted into
        // it.
        edit->selectAll();
        QTest::keyClicks(edit, "1500");
        QTest::keyClick(d.interval(), Qt::Key_Return);
    });
    EXPECT_EQ(outcome.result, QDialog::Accepted);
    EXPECT_EQ(outcome.accepted_signals, 1);
    EXPECT_EQ(dialog.interval()->value(), 1500);
}

struct CloseCase {
    const char* name;
    std::function<void(LaserSettingsDialog&)> action;
    int result;
    // Either 1 or 0. The expected number of rejected signals is derived as one minus this, so each
    // way of closing must emit exactly one of the two.
    int accepted;
};

class DialogClose : public ::testing::TestWithParam<CloseCase> {};

TEST_P(DialogClose, OnlySaveAccepts) {
    const CloseCase& c = GetParam();
    LaserSettingsDialog dialog;
    // Differs from the 30.0 set while the dialog is open, so the last check can tell a kept value
    // from a restored one.
    dialog.temperature()->setValue(25.0);
    const Outcome outcome = run_modally(dialog, [&c](LaserSettingsDialog& d) {
        d.temperature()->setValue(30.0);  // typed, then the dialog is left
        c.action(d);
    });
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.accepted_signals, c.accepted);
    EXPECT_EQ(outcome.rejected_signals, 1 - c.accepted);
    // Leaving keeps what was typed; applying it is the owning tab's business.
    EXPECT_EQ(dialog.temperature()->value(), 30.0);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, DialogClose,
    ::testing::Values(
        CloseCase{"SaveButton", [](LaserSettingsDialog& d) { QTest::mouseClick(d.save_button(), Qt::LeftButton); },
                  QDialog::Accepted, 1},
        CloseCase{"CancelButton",
                  [](LaserSettingsDialog& d) { QTest::mouseClick(d.cancel_button(), Qt::LeftButton); },
                  QDialog::Rejected, 0},
        CloseCase{"Escape", [](LaserSettingsDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }, QDialog::Rejected, 0},
        CloseCase{"CloseWindow", [](LaserSettingsDialog& d) { d.close(); }, QDialog::Rejected, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The fields take what the laser takes: a laser's TEC limits and maximum current bound the
// temperature and current fields within the dialog's own bounds, and every value a field takes,
// its edges included, is applied on Save without a range error.
struct LaserLimitsCase {
    const char* name;
    double tec_min, tec_max, diode_max;
    // The overlap of laser and dialog limits: the higher of the two minimums and the lower of the
    // two maximums. A TEC range of 10 to 45 with a 400 mA diode gives 12.5 to 37.5 and 300.
    double temperature_from, temperature_to, current_to;
};

class DialogLaserLimits : public ::testing::TestWithParam<LaserLimitsCase> {};

TEST_P(DialogLaserLimits, FieldsTakeOnlyWhatSaveApplies) {
    const LaserLimitsCase& c = GetParam();
    vorlane_board::BoardConfig config;
    // The limits are set before the board is built from the config.
    config.tec_min = c.tec_min;
    config.tec_max = c.tec_max;
    config.diode_max = c.diode_max;
    auto board = std::make_shared<vorlane_board::VirtualBoard>(config);
    vorlanelasers::Laser laser(lasertest::open_link(board));
    laser.calibrate(lasertest::make_calibration());
    laser.set_mode(vorlanelasers::LaserMode::SWEEP);

    LaserSettingsDialog dialog;
    dialog.fill_from(laser);
    EXPECT_EQ(dialog.temperature()->minimum(), c.temperature_from);
    EXPECT_EQ(dialog.temperature()->maximum(), c.temperature_to);
    EXPECT_EQ(dialog.current()->minimum(), 0.0);
    EXPECT_EQ(dialog.current()->maximum(), c.current_to);

    // The bounds are read back from the fields, so each case tries its own edges. LowCurrent
    // applies 20 °C with 0 mA, then 30 °C with 270 mA.
    for (const bool low : {true, false}) {
        dialog.temperature()->setValue(low ? dialog.temperature()->minimum() : dialog.temperature()->maximum());
        dialog.current()->setValue(low ? dialog.current()->minimum() : dialog.current()->maximum());
        dialog.interval()->setValue(low ? dialog.interval()->minimum() : dialog.interval()->maximum());
        EXPECT_NO_THROW(dialog.apply_to(laser)) << (low ? "lowest" : "highest");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lasers, DialogLaserLimits,
    ::testing::Values(LaserLimitsCase{"NarrowerThanTheDialog", 15.0, 35.0, 300.0, 15.0, 35.0, 300.0},
                      LaserLimitsCase{"WiderThanTheDialog", 10.0, 45.0, 400.0, 12.5, 37.5, 300.0},
                      LaserLimitsCase{"LowCurrent", 20.0, 30.0, 270.0, 20.0, 30.0, 270.0}),
    [](const auto& info) { return std::string(info.param.name); });

// The dialog fields are the strict boxes: typed texts they cannot take are refused with a
// WARNING, and Enter on such a text does not save the dialog.
TEST(LaserSettingsDialog, EnterOnARefusedTemperatureKeepsTheDialogOpen) {
    auto board = std::make_shared<vorlane_board::VirtualBoard>(vorlane_board::BoardConfig{});
    vorlanelasers::Laser laser(lasertest::open_link(board));
    laser.calibrate(lasertest::make_calibration());
    laser.set_mode(vorlanelasers::LaserMode::SWEEP);
    LaserSettingsDialog dialog;
    dialog.fill_from(laser);  // TEC 15 to 35 °C
    // A known value inside the limits, to show later that the refused text changed nothing.
    dialog.temperature()->setValue(25.0);
    vltest::ScopedCapture capture;
    // Has to be recorded inside the action: run_modally closes a dialog that is still open
    // straight afterwards, so after exec() it is hidden either way.
    bool open_after_enter = false;
    const Outcome outcome = run_modally(dialog, [&open_after_enter](LaserSettingsDialog& d) {
        d.temperature()->setFocus();
        d.temperature()->selectAll();
        QTest::keyClick(d.temperature(), Qt::Key_Delete);
        // Below this laser's 15.0 but above the dialog's own 12.5, so the refusal shows that the
        // limits from fill_from are in force.
        QTest::keyClicks(d.temperature(), "14.9");
        QTest::keyClick(d.temperature(), Qt::Key_Return);
        open_after_enter = d.isVisible();
    });
    EXPECT_TRUE(open_after_enter);
    // The forced done(-1) emits neither accepted nor rejected, so it cannot blur this count.
    EXPECT_EQ(outcome.accepted_signals, 0);
    // Refused typing leaves the old value, unlike setValue, which would have clamped 14.9 to 15.0.
    EXPECT_EQ(dialog.temperature()->value(), 25.0);
    EXPECT_EQ(capture->messages(vorlanelasers::log::Level::warning),
              std::vector<std::string>{"Temperature: 14.9 refused, allowed 15.0 to 35.0 °C with at most 2 decimals"});
}

}  // namespace
