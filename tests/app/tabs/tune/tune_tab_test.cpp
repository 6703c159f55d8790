// The "Mode: Tune" tab against the in-process board with a generated KORRIN table: first
// calibration and activation, the wavelength path through the real slider and Set field,
// relative steps, the Anti-Hyst button, the Advanced Settings dialog and laser errors.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QLayout>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include "app_rig.h"
#include "support/backend.h"
#include "capture_handler.h"
#include "support/event_guard.h"
#include "kit_fixtures.h"
#include "tabs/settings_dialog/laser_settings_dialog.h"
#include "tabs/tune/tune_widget.h"
#include "widget_kit/vl_line_edit.h"
#include "widget_kit/vl_slider.h"
#include "vorlanelasers/exceptions/errors.h"
#include "vorlanelasers/laser.h"
#include "vorlanelasers/modes/tune_mode.h"

using vorlanelasers::log::Level;

namespace apptest {
namespace {

// A KORRIN table of `rows` rows 0.03 nm apart from `min` up, written longest first, with two
// decimals, so the control's 0.01 grid has three positions per row. The phase value of row i
// (counted from the minimum) is 1 + i / 100, which names the row in the board's trace.
std::filesystem::path write_table(const QTemporaryDir& dir, const char* name, double min, int rows) {
    // The file lives in the caller's temporary directory and disappears with it, so the directory
    // must outlive every use of the returned path.
    const std::filesystem::path path = std::filesystem::path(dir.path().toStdString()) / name;
    std::ofstream out(path);
    // The tests read these defaults back: 240.0 mA and 25.0 are what the dialog and the board show
    // until other values are saved.
    out << "[default_settings]\nlaser_model = korrin\ntune_diode_current = 240.0\ntune_tec_target = 25.0\n"
           "anti_hyst_phase_v_squared = [35.0, 0.0]\nanti_hyst_interval = [0.0]\n[look_up_table]\n";
    // With min 1549.00 and 101 rows, the first line written is i = 100 with phase 2.0000 and
    // wavelength 1552.00, the last is i = 0 with 1.0000 and 1549.00.
    for (int i = rows - 1; i >= 0; --i) {
        char line[128];
        std::snprintf(line, sizeof line, "%.4f;3.0000;2.0000;0.5000;%.2f\n", 1.0 + i / 100.0, min + 0.03 * i);
        out << line;
    }
    return path;
}

// The row of the table applied by the moves in the trace, by its phase preload.
std::vector<std::string> applied_rows(const std::vector<std::string>& trace) {
    // A preload alone changes nothing here; a row counts only when DRV:U follows. The phase is
    // kept between updates, so a DRV:U without a new phase preload repeats the previous entry, and
    // one before any preload adds an empty string.
    std::vector<std::string> rows;
    std::string phase;
    for (const std::string& line : trace) {
        // The prefix is nine characters long, so substr(9) leaves just the number, such as 1.0100.
        if (line.rfind("DRV:DP 0 ", 0) == 0) phase = line.substr(9);
        if (line == "DRV:U") rows.push_back(phase);
    }
    return rows;
}

// Every test starts connected and switched on, with the generated table loaded and the Tune page
// already activated. The trace therefore holds the activation traffic, and a test that counts its
// own moves clears it first.
class TuneTab : public AppTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        table = write_table(dir, "korrin_gen.csv", 1549.00, 101);  // 1549.00 .. 1552.00
        run_steps(main, {Step::Connect, Step::TurnOn}, board);
        load_calibration(main, table);
        // Loading this table must itself have brought the Tune page to the front. The control
        // asserted next is dereferenced by nearly every test, so setup stops here if it is
        // missing.
        ASSERT_EQ(main.tabs()->currentWidget(), main.tune_page());
        ASSERT_NE(tab()->absolute_control(), nullptr);
    }
    TuneWidget* tab() { return static_cast<TuneWidget*>(main.tune_page()); }
    VL_SliderControlWithFlexibleRange* control() { return tab()->absolute_control(); }
    RelativeStepping* relative() { return tab()->relative_stepping(); }
    std::vector<std::string> trace() { return board->trace(); }
    int moves() { return static_cast<int>(applied_rows(trace()).size()); }
    // Enters text as a user would: the old content is cleared first because key clicks insert into
    // it, and Return commits the value.
    void type(const QString& text) {
        VL_LineEdit* field = control()->lineEdit();
        field->clear();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }

    // Members are destroyed in reverse order, so the directory with the table outlives the main
    // widget that loaded it.
    QTemporaryDir dir;
    std::filesystem::path table;
    MainWidget main;
    std::shared_ptr<vorlane_board::VirtualBoard> board;
};

TEST_F(TuneTab, FirstCalibrationBuildsTheControlAndFirstActivationAppliesTheMinimumTwice) {
    EXPECT_EQ(control()->title(), "Absolute Wavelength setting");
    EXPECT_EQ(control()->sizeHint().width(), 1010);
    EXPECT_EQ(control()->bounds(), std::make_pair(1549.0, 1552.0));
    EXPECT_EQ(control()->decimals(), 2);
    EXPECT_EQ(control()->slider()->maximum(), 300);
    EXPECT_EQ(tab()->bounds(), std::make_pair(1549.0, 1552.0));
    // The step is the row spacing, a difference of decimal values, hence the tolerance instead of
    // an exact comparison.
    EXPECT_NEAR(tab()->step_size(), 0.03, 1e-9);

    // Through the current-wavelength path, then directly.
    EXPECT_EQ(applied_rows(trace()), (std::vector<std::string>{"1.0000", "1.0000"}));
    EXPECT_EQ(tab()->current_wavelength(), 1549.0);
    EXPECT_EQ(control()->currentValue()->text(), "1549.00 nm");
    EXPECT_EQ(backend::laser()->mode(), vorlanelasers::LaserMode::TUNE);
    // Never saved: the dialog shows what the laser has.
    EXPECT_DOUBLE_EQ(tab()->settings_dialog()->temperature()->value(), 25.0);
    EXPECT_DOUBLE_EQ(tab()->settings_dialog()->current()->value(), 240.0);
    EXPECT_TRUE(tab()->settings_dialog()->anti_hysteresis()->isChecked());
    EXPECT_EQ(tab()->layout()->itemAt(0)->widget(), control());
}

TEST_F(TuneTab, EverySliderStepIsSentUnlessItEqualsTheAppliedTableWavelength) {
    board->clear_trace();
    VL_Slider* slider = control()->slider();
    slider->setFocus();
    std::vector<std::string> gets;
    // Four steps of 0.01 nm cross one row boundary. The label is taken after each key because it
    // follows the applied row, while the field follows the slider.
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(slider, Qt::Key_Right);
        gets.push_back(control()->currentValue()->text().toStdString());
    }
    // 1549.01 -> row 1549.00, 1549.02 -> 1549.03, 1549.03 equals it (not sent), 1549.04 -> 1549.03.
    EXPECT_EQ(applied_rows(trace()), (std::vector<std::string>{"1.0000", "1.0100", "1.0100"}));
    // The skip compares the requested wavelength with the applied one, not the rows: 1549.01
    // resends row 1549.00 although it is already applied, whereas 1549.03 equals the applied value
    // and sends nothing.
    EXPECT_EQ(gets, (std::vector<std::string>{"1549.00 nm", "1549.03 nm", "1549.03 nm", "1549.03 nm"}));
    EXPECT_EQ(control()->lineEdit()->text(), "1549.04");
    EXPECT_DOUBLE_EQ(tab()->current_wavelength(), 1549.03);
}

TEST_F(TuneTab, TypingAndTheWheelOverTheSetFieldTuneTheLaser) {
    board->clear_trace();
    type("1550.50");  // closest row: 1550.50 is row 50
    EXPECT_EQ(applied_rows(trace()), std::vector<std::string>{"1.5000"});
    // Position 150 is (1550.50 - 1549.00) / 0.01.
    EXPECT_EQ(control()->slider()->value(), 150);
    EXPECT_EQ(control()->currentValue()->text(), "1550.50 nm");

    control()->lineEdit()->setCursorPosition(4);  // before the point: steps 1 nm
    // A delta of 120 is one wheel notch.
    tunetest::wheel(control()->lineEdit(), 120);
    EXPECT_EQ(control()->lineEdit()->text(), "1551.50");
    EXPECT_EQ(control()->slider()->value(), 250);
    // 1551.50 lies between row 83 at 1551.49 and row 84 at 1551.52; the first is nearer by 0.01,
    // and its phase is 1 + 83 / 100.
    EXPECT_EQ(applied_rows(trace()).back(), "1.8300");  // 1551.49 is the closest row
    EXPECT_DOUBLE_EQ(tab()->current_wavelength(), 1551.49);
}

TEST_F(TuneTab, RelativeStepsMoveAtLeastOneRowAndTheButtonsStopAtTheEnds) {
    RelativeStepping* group = relative();
    EXPECT_TRUE(group->increase_button()->isEnabled());
    EXPECT_FALSE(group->decrease_button()->isEnabled());  // at the minimum

    // A step far below the row spacing still reaches the next row, and the slider follows.
    group->increase_button()->click();
    EXPECT_DOUBLE_EQ(tab()->current_wavelength(), 1549.03);
    EXPECT_EQ(control()->slider()->value(), 3);
    EXPECT_EQ(control()->lineEdit()->text(), "1549.03");
    EXPECT_EQ(control()->currentValue()->text(), "1549.03 nm");
    EXPECT_TRUE(group->decrease_button()->isEnabled());

    // The laser is at 1549.03, only 0.03 above the minimum: a step of 0.05 would pass the end and
    // disables the button, while 0.02 fits and enables it again.
    group->step_box()->setValue(0.05);  // more than the distance to the minimum
    EXPECT_FALSE(group->decrease_button()->isEnabled());
    group->step_box()->setValue(0.02);
    EXPECT_TRUE(group->decrease_button()->isEnabled());
    // 1549.03 - 0.02 gives 1549.01, whose closest row is 1549.00.
    group->decrease_button()->click();
    EXPECT_DOUBLE_EQ(tab()->current_wavelength(), 1549.0);
    EXPECT_EQ(control()->slider()->value(), 0);

    type("1552");
    EXPECT_DOUBLE_EQ(tab()->current_wavelength(), 1552.0);
    // At the maximum even a tiny step up leaves the range, while the way down stays open.
    group->step_box()->setValue(0.00001);
    EXPECT_FALSE(group->increase_button()->isEnabled());
    EXPECT_TRUE(group->decrease_button()->isEnabled());
}

TEST_F(TuneTab, AntiHystButtonRunsTheRampOnRequest) {
    // With the automatic ramp off, the ramp in the trace can only come from the button.
    backend::laser()->tune().set_antihyst(false);
    board->clear_trace();
    tab()->anti_hyst_button()->click();
    const auto lines = trace();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "DRV:D? 0");
    // The trailing space keeps the query DRV:D? 0 and the preloads DRV:DP 0 out of the count. The
    // two writes match the two entries of anti_hyst_phase_v_squared in the table.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("DRV:D 0 ", 0) == 0; }),
              2);
}

TEST_F(TuneTab, ASecondCalibrationRerangesTheSameControl) {
    type("1550.50");
    VL_SliderControlWithFlexibleRange* before = control();
    load_calibration(main, data_file("korrin_small.csv"));  // 1549.98 .. 1550.0
    // The pointer must stay the same: the control is given new bounds, not rebuilt, so references
    // held to it remain valid.
    EXPECT_EQ(control(), before);
    EXPECT_EQ(control()->bounds(), std::make_pair(1549.98, 1550.0));
    EXPECT_EQ(tab()->bounds(), std::make_pair(1549.98, 1550.0));
    EXPECT_EQ(control()->currentValue()->text(), "") << "nothing applied with the new table yet";
    // 1550.5 lies outside the new table: the next activation applies the new minimum instead.
    main.tabs()->setCurrentWidget(main.manual_page());
    main.tabs()->setCurrentWidget(main.tune_page());
    EXPECT_DOUBLE_EQ(tab()->current_wavelength(), 1549.98);
    EXPECT_EQ(control()->slider()->value(), 0);
    EXPECT_EQ(control()->currentValue()->text(), "1549.98 nm");
}

TEST_F(TuneTab, SavedDialogValuesStayInForceAcrossActivations) {
    LaserSettingsDialog* dialog = tab()->settings_dialog();
    dialog->temperature()->setValue(30.0);
    dialog->current()->setValue(100.0);
    dialog->anti_hysteresis()->setChecked(false);
    // Saving applies the values at once, before any tab change.
    dialog->save_button()->click();
    EXPECT_TRUE(tab()->advanced_settings_flag());
    EXPECT_FALSE(backend::laser()->tune().antihyst());
    EXPECT_DOUBLE_EQ(board->tec_target(), 30.0);
    EXPECT_DOUBLE_EQ(board->diode_current(), 100.0);

    // Entering the mode again would bring back the table's 25.0 and 240.0 and its ramp if the
    // saved values did not take their place.
    main.tabs()->setCurrentWidget(main.manual_page());
    main.tabs()->setCurrentWidget(main.tune_page());
    EXPECT_FALSE(backend::laser()->tune().antihyst());
    EXPECT_DOUBLE_EQ(board->tec_target(), 30.0);
    EXPECT_DOUBLE_EQ(board->diode_current(), 100.0);

    // A move no longer runs the ramp.
    board->clear_trace();
    control()->slider()->setFocus();
    // End jumps to the maximum in one slider change, so exactly one move is expected. The ramp
    // would show itself by its opening query, DRV:D? 0.
    QTest::keyClick(control()->slider(), Qt::Key_End);
    const auto lines = trace();
    EXPECT_EQ(applied_rows(lines).size(), 1u);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "DRV:D? 0"), 0);
}

TEST_F(TuneTab, AdvancedSettingsOpensTheDialogModallyAndCancelAppliesNothing) {
    LaserSettingsDialog* dialog = tab()->settings_dialog();
    bool shown = false;
    // The click below blocks until the modal dialog closes, so the checks and the cancel are
    // queued beforehand and run inside the dialog's own event loop. Without the cancel the test
    // would hang.
    QTimer::singleShot(0, dialog, [&] {
        shown = dialog->isVisible() && dialog->isModal();
        dialog->temperature()->setValue(33.0);
        dialog->cancel_button()->click();
    });
    tab()->advanced_settings_button()->click();
    EXPECT_TRUE(shown);
    EXPECT_FALSE(tab()->advanced_settings_flag());
    EXPECT_DOUBLE_EQ(board->tec_target(), 25.0);
    // Until saved, each activation refills the dialog from the laser.
    main.tabs()->setCurrentWidget(main.manual_page());
    // The refill replaces the 33.0 left in the field by the cancelled edit with the laser's 25.0.
    main.tabs()->setCurrentWidget(main.tune_page());
    EXPECT_DOUBLE_EQ(dialog->temperature()->value(), 25.0);
}

TEST_F(TuneTab, ALaserErrorEndsTheHandlerAndKeepsTheAppliedWavelength) {
    type("1550.50");
    board->clear_trace();
    // Called directly, the setter lets the error through. The value is refused before any command
    // goes out, so wavelength, label and trace stay as they were.
    EXPECT_THROW(tab()->set_current_wavelength(1600.0), vorlanelasers::InvalidArgumentError);
    EXPECT_DOUBLE_EQ(tab()->current_wavelength(), 1550.5);
    EXPECT_EQ(control()->currentValue()->text(), "1550.50 nm");
    EXPECT_TRUE(trace().empty());

    // From a button, the guard reports it at ERROR (the status bar shows it) and nothing changes.
    vltest::ScopedCapture capture;
    relative()->step_box()->setValue(100.0);
    // 1550.5 + 100 = 1650.5 is beyond 1552.0, so the button is disabled and cannot be clicked. The
    // step is therefore called through the guard directly, which turns the exception into a log
    // record.
    ASSERT_FALSE(relative()->increase_button()->isEnabled());
    vl::guarded("test", [&] { tab()->set_relative_WL(100.0); });
    const auto errors = capture->messages(Level::error);
    EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const std::string& e) {
        return e.find("Wavelength value 1650.5 not valid: must be between 1549.0 and 1552.0.") != std::string::npos;
    }));
    EXPECT_DOUBLE_EQ(tab()->current_wavelength(), 1550.5);
    EXPECT_EQ(control()->currentValue()->text(), "1550.50 nm");
    EXPECT_EQ(control()->slider()->value(), 150);
}

TEST_F(TuneTab, ComponentsThatRefuseAValueAreReportedAndTheOthersStillSet) {
    // The refusals are printed to standard output rather than thrown, so it is captured around all
    // three calls.
    testing::internal::CaptureStdout();
    tab()->_set_component_attribute("step_size", QVariant(QStringLiteral("fine")));
    tab()->_set_component_attribute("bounds", QVariant(QStringLiteral("wide")));
    tab()->set_step_size(0.001);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Warning: Could not set step_size on RelativeStepping: "), std::string::npos) << out;
    EXPECT_NE(out.find("Warning: Could not set bounds on VL_SliderControlWithFlexibleRange: "), std::string::npos)
        << out;
    // The refused text left the old bounds in place, and the valid step size set after it still
    // reached the group, its box minimum and the tab.
    EXPECT_EQ(control()->bounds(), std::make_pair(1549.0, 1552.0));
    EXPECT_DOUBLE_EQ(relative()->step_size(), 0.001);
    EXPECT_DOUBLE_EQ(relative()->step_box()->minimum(), 0.001);
    EXPECT_DOUBLE_EQ(tab()->step_size(), 0.001);

    // A fitting value reaches the control, which reports the value now under its slider.
    tab()->set_bounds({1549.5, 1551.5});
    EXPECT_EQ(control()->bounds(), std::make_pair(1549.5, 1551.5));
    EXPECT_EQ(control()->decimals(), 2);
    EXPECT_DOUBLE_EQ(tab()->current_wavelength(), 1549.51);  // position 0 is 1549.50, closest row 1549.51
}

TEST(TuneTabWithoutLaser, HooksDoNothingWhileTheHandleIsEmpty) {
    // Built on its own, without the fixture, so no connection or calibration comes first and every
    // hook has to return without touching a laser.
    TuneWidget tab;
    tab.on_activate();
    tab._on_laser_calibrated();
    tab.on_deactivate();
    EXPECT_EQ(tab.absolute_control(), nullptr);
    EXPECT_EQ(tab.current_wavelength(), 0.0);
    EXPECT_FALSE(tab.relative_stepping()->increase_button()->text().isEmpty());
    // Only the relative stepping group is registered at this point; the absolute control does not
    // exist before a calibration.
    EXPECT_EQ(tab.components().size(), 1u);
}

}  // namespace
}  // namespace apptest
