#include <algorithm>
#include <chrono>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include <QClipboard>
#include <QDoubleSpinBox>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app_rig.h"
#include "support/backend.h"
#include "capture_handler.h"
#include "main_widget.h"
#include "side_bar/side_bar_widget.h"
#include "vorlane_board/cycler_table.h"
#include "sweep_rig.h"
#include "tabs/settings_dialog/laser_settings_dialog.h"
#include "widget_kit/slider_control_min_max.h"
#include "tabs/sweep/sweep_widget.h"
#include "tabs/sweep/wavelength_list.h"
#include "widget_kit/vl_slider.h"
#include "vorlanelasers/calibration/calibration_parsing.h"
#include "vorlanelasers/modes/sweep_mode.h"

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;
using vorlanelasers::log::Level;

namespace {

constexpr const char* TAB_LOGGER = "app.tabs.sweep.sweep_widget";

class SweepTabTest : public apptest::AppTest {
protected:
    // The tab created and activated on a TALVEN laser, as the tab controller does after a
    // calibration; the board's trace and the captured records start empty.
    void open(std::shared_ptr<const vorlanelasers::Calibration> calibration,
              const std::function<void(vorlane_board::BoardConfig&)>& tweak = {}) {
        rig = sweeptest::connect_talven(calibration, *time, tweak);
        tab = std::make_unique<SweepWidget>(nullptr, time);
        tab->on_create();
        tab->on_activate();
        rig.board->clear_trace();
        capture->clear();
    }
    void open_example(const std::function<void(vorlane_board::BoardConfig&)>& tweak = {}) {
        open(std::make_shared<const vorlanelasers::Calibration>(
                 vorlanelasers::load_calibration(sweeptest::example_file("talven_example.csv"))),
             tweak);
    }

    // Lines the board received since the last call.
    std::vector<std::string> sent() {
        auto lines = rig.board->trace();
        rig.board->clear_trace();
        return lines;
    }
    // The tab's own records at INFO since the last call.
    std::vector<std::string> records() {
        std::vector<std::string> out;
        for (const auto& r : capture->records()) {
            if (r.logger == TAB_LOGGER && r.level == Level::info) out.push_back(r.message);
        }
        capture->clear();
        return out;
    }
    void click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    // The controls of the idle state (Start, Advanced Settings, count enabled; Abort not) and
    // no timer running; or the reverse while sweeping.
    void expect_idle(bool idle) {
        EXPECT_EQ(tab->start_button()->isEnabled(), idle);
        EXPECT_EQ(tab->settings_button()->isEnabled(), idle);
        EXPECT_EQ(tab->count_box()->isEnabled(), idle);
        EXPECT_EQ(tab->abort_button()->isEnabled(), !idle);
        EXPECT_TRUE(tab->generate_button()->isEnabled());
        ASSERT_NE(tab->range_control(), nullptr);
        EXPECT_EQ(tab->range_control()->isEnabled(), idle);
        if (idle) {
            EXPECT_FALSE(tab->end_timer().isActive());
            EXPECT_FALSE(tab->progress_timer().isActive());
        } else {
            // A counted sweep ending before the next progress record has only its end deadline.
            EXPECT_TRUE(tab->progress_timer().isActive() || tab->end_timer().isActive());
        }
    }

    std::shared_ptr<sweeptest::ManualTime> time = std::make_shared<sweeptest::ManualTime>();
    sweeptest::BoardedLaser rig;
    std::unique_ptr<SweepWidget> tab;
    vltest::ScopedCapture capture;
};

TEST_F(SweepTabTest, EndlessSweepReportsFourTimesASecondUntilAbort) {
    open_example();  // 6 rows at 200 µs: a pass of 1.2 ms, period 1 ms
    click(tab->start_button());
    EXPECT_THAT(sent(), ElementsAre("DRV:CYC:RUN 0", "DRV:CYC:INT?", "DRV:CYC:SPAN?"));
    expect_idle(false);
    EXPECT_FALSE(tab->end_timer().isActive());
    EXPECT_EQ(tab->progress_bar()->maximum(), 0) << "busy bar for a sweep until Abort";

    time->advance(1s);
    EXPECT_THAT(records(), ElementsAre("Sweep started", "250 sweeps completed", "500 sweeps completed",
                                       "750 sweeps completed", "1000 sweeps completed"));
    EXPECT_THAT(sent(), IsEmpty()) << "progress is estimated, not asked";

    time->advance(100us);  // the board is in its third pass
    click(tab->abort_button());
    EXPECT_THAT(sent(), ElementsAre("DRV:CYC:RUN?", "DRV:CYC:ABRT"));
    EXPECT_THAT(records(), ElementsAre("Sweep aborted"));
    expect_idle(true);
    EXPECT_EQ(tab->sweep_number(), 1);
    EXPECT_EQ(tab->progress_bar()->value(), tab->progress_bar()->minimum() - 1) << "bar reset";
    EXPECT_FALSE(rig.board->cycler_running());

    time->advance(1s);
    EXPECT_THAT(records(), IsEmpty());
}

TEST_F(SweepTabTest, CountedSweepEndsAtPeriodTimesCount) {
    open_example();
    tab->count_box()->setValue(600);
    EXPECT_EQ(rig.laser->sweep().number_sweeps(), 600);
    EXPECT_THAT(sent(), IsEmpty()) << "the count is kept, not sent";

    click(tab->start_button());
    EXPECT_THAT(sent(), ElementsAre("DRV:CYC:RUN 600", "DRV:CYC:INT?", "DRV:CYC:SPAN?"));
    EXPECT_TRUE(tab->end_timer().isActive());
    EXPECT_EQ(tab->end_timer().deadline_us(), 600'000) << "period 1 ms (1.2 truncated) x 600";

    time->advance(500ms);
    EXPECT_THAT(records(), ElementsAre("Sweep started", "250/600 sweeps completed", "500/600 sweeps completed"));
    EXPECT_EQ(tab->progress_bar()->maximum(), 600);
    EXPECT_EQ(tab->progress_bar()->value(), 500);

    // At 600 ms the board, 720 ms into its 600 passes, still runs: the tab stops it.
    time->advance(100ms);
    EXPECT_THAT(sent(), ElementsAre("DRV:CYC:RUN?", "DRV:CYC:ABRT"));
    EXPECT_THAT(records(), ElementsAre("Sweep aborted"));
    expect_idle(true);
}

TEST_F(SweepTabTest, EndTimerAfterTheBoardFinishedSendsNoStop) {
    open(sweeptest::generated_talven(5));  // 5 rows at 200 µs: exactly 1 ms a pass
    tab->count_box()->setValue(2);
    click(tab->start_button());
    sent();
    time->advance(1999us);
    EXPECT_THAT(records(), ElementsAre("Sweep started")) << "the sweep ends before a record is due";
    time->advance(1us);
    EXPECT_THAT(sent(), ElementsAre("DRV:CYC:RUN?"));
    EXPECT_THAT(records(), ElementsAre("Sweep ended"));
    expect_idle(true);
}

TEST_F(SweepTabTest, PassUnderAMillisecondIsReportedPacedAndEndsOnTime) {
    open(sweeptest::generated_talven(5, 20));  // 5 rows at 20 µs: 100 µs a pass, period 0 ms
    click(tab->start_button());
    records();
    const int fired_before = time->fired();
    time->advance(1s);
    EXPECT_THAT(records(), ElementsAre("2500 sweeps completed", "5000 sweeps completed", "7500 sweeps completed",
                                       "10000 sweeps completed"));
    EXPECT_EQ(time->fired() - fired_before, 4) << "one wake-up per paced report, no spinning";
    click(tab->abort_button());
    records();

    // 1000 passes take 100 ms; the end comes then, not at once and not at the first report.
    tab->count_box()->setValue(1000);
    click(tab->start_button());
    sent();
    time->advance(99999us);
    expect_idle(false);
    EXPECT_THAT(records(), ElementsAre("Sweep started"));
    time->advance(1us);
    EXPECT_THAT(sent(), ElementsAre("DRV:CYC:RUN?"));
    EXPECT_THAT(records(), ElementsAre("Sweep ended"));
    expect_idle(true);
}

struct PaceCase {
    const char* name;
    int rows;
    int interval_us;
    int count;  // the sweep ends at about 3 s
    std::int64_t record_every_us;
};

void PrintTo(const PaceCase& c, std::ostream* os) { *os << c.name; }

class SweepProgressPace : public SweepTabTest, public testing::WithParamInterface<PaceCase> {};

// Whatever the pass length, a counted sweep of about 3 s gets at most 4 progress records and
// progress-bar updates a second (one per pass for passes of 250 ms and longer), each naming the
// pass the clock reached, and its end is recorded once.
TEST_P(SweepProgressPace, RecordsComeAtMostFourTimesASecondAndTheEndOnce) {
    const PaceCase& c = GetParam();
    open(sweeptest::generated_talven(c.rows, c.interval_us));
    const std::int64_t pass_us = std::int64_t{c.rows} * c.interval_us;
    const std::int64_t period_us = pass_us >= 1000 ? pass_us / 1000 * 1000 : pass_us;
    tab->count_box()->setValue(c.count);
    click(tab->start_button());
    const std::int64_t end_us = period_us * c.count;
    ASSERT_EQ(tab->end_timer().deadline_us(), end_us);
    records();
    QSignalSpy bar(tab->progress_bar(), &QProgressBar::valueChanged);

    time->advance_to(end_us - 1);
    std::vector<std::string> expected;
    for (std::int64_t t = c.record_every_us; t < end_us; t += c.record_every_us) {
        expected.push_back(std::to_string(t / period_us) + "/" + std::to_string(c.count) + " sweeps completed");
    }
    EXPECT_EQ(records(), expected);
    EXPECT_LE(static_cast<std::int64_t>(expected.size()), 4 * end_us / 1'000'000 + 1);
    EXPECT_EQ(bar.count(), static_cast<int>(expected.size())) << "the bar moves with the records only";

    time->advance(1us);
    EXPECT_THAT(records(), ElementsAre("Sweep ended"));
    time->advance(10s);
    EXPECT_THAT(records(), IsEmpty());
    expect_idle(true);
}

INSTANTIATE_TEST_SUITE_P(
    Passes, SweepProgressPace,
    testing::Values(PaceCase{"Pass100us", 5, 20, 30000, 250'000}, PaceCase{"Pass1ms", 5, 200, 3000, 250'000},
                    PaceCase{"Pass50ms", 5, 10000, 60, 250'000}, PaceCase{"Pass249ms", 5, 49800, 12, 250'000},
                    PaceCase{"Pass250ms", 5, 50000, 12, 250'000}, PaceCase{"Pass300ms", 6, 50000, 10, 300'000},
                    PaceCase{"Pass1s", 20, 50000, 3, 1'000'000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SweepTabTest, SweepLongerThanOneTimerArmingEndsAtItsDeadline) {
    // 1000 rows at 50000 µs: 50 s a pass; 65535 passes take about 37.9 days, more than a
    // millisecond timer holds.
    open(sweeptest::generated_talven(1000, 50000));
    tab->count_box()->setValue(65535);
    click(tab->start_button());
    const std::int64_t end_us = std::int64_t{50'000'000} * 65535;
    EXPECT_EQ(tab->end_timer().deadline_us(), end_us);
    EXPECT_EQ(time->longest_arming_ms(), INT_MAX) << "armed for the longest piece a timer holds";

    time->advance_to(end_us - 1000);
    expect_idle(false);
    const auto reports = records();
    ASSERT_EQ(reports.size(), 65535u);  // "Sweep started" and passes 1 to 65534
    EXPECT_EQ(reports.back(), "65534/65535 sweeps completed");
    EXPECT_TRUE(rig.board->cycler_running());

    time->advance(1ms);
    EXPECT_THAT(records(), ElementsAre("Sweep ended"));
    EXPECT_THAT(sent(), testing::Not(testing::Contains("DRV:CYC:ABRT")));
    expect_idle(true);
}

TEST_F(SweepTabTest, LeavingTheTabStopsTheSweep) {
    open_example();
    click(tab->start_button());
    time->advance(1500us);
    sent();
    records();
    tab->on_deactivate();
    EXPECT_THAT(sent(), ElementsAre("DRV:CYC:RUN?", "DRV:CYC:ABRT"));
    EXPECT_THAT(records(), ElementsAre("Sweep aborted"));
    expect_idle(true);
    EXPECT_EQ(tab->sweep_number(), 1);
}

TEST_F(SweepTabTest, LeavingWithoutLaserOnlyResetsTheTab) {
    open_example();
    click(tab->start_button());
    sent();
    records();
    backend::reset_laser();  // a disconnection: the close sequence already stopped the cycler
    tab->on_deactivate();
    tab->on_activate();
    EXPECT_THAT(sent(), IsEmpty());
    EXPECT_THAT(records(), IsEmpty());
    expect_idle(true);
}

TEST_F(SweepTabTest, RefusedStartLeavesTheTabIdle) {
    open_example([](vorlane_board::BoardConfig& c) { c.faults.garbage_commands = {"DRV:CYC:RUN"}; });
    click(tab->start_button());
    expect_idle(true);
    EXPECT_FALSE(capture->messages(Level::error).empty()) << "the failure reaches the status bar";
    EXPECT_THAT(records(), IsEmpty());
}

TEST_F(SweepTabTest, FailedStopLeavesTheTabIdle) {
    open_example([](vorlane_board::BoardConfig& c) { c.faults.garbage_commands = {"DRV:CYC:RUN?"}; });
    click(tab->start_button());
    time->advance(2ms);
    records();
    click(tab->abort_button());
    expect_idle(true);
    EXPECT_FALSE(capture->messages(Level::error).empty());
    EXPECT_THAT(records(), IsEmpty());
}

TEST_F(SweepTabTest, GenerateListsEveryRowOfTheSpanIncludingModeHops) {
    open_example();
    click(tab->generate_button());
    EXPECT_EQ(tab->wavelength_list()->text().toStdString(), "1565.0 1564.995 1564.99 1564.99 1564.99 1564.985");
    EXPECT_THAT(sent(), ElementsAre("DRV:CYC:SPAN?"));
}

// The list keeps the span's rows as numbers and writes them only when shown or copied: rows in
// span order, and Copy gives the selected rows (or all) as one line.
TEST_F(SweepTabTest, GenerateListsTheSpanRowByRowAndCopiesItAsOneLine) {
    // 1570.0 down to 1560.0: the last row is shorter than most, and Qt sizes a list of uniform
    // cells by its last row.
    open(sweeptest::generated_talven(1001));
    click(tab->generate_button());
    WavelengthList* list = tab->wavelength_list();
    ASSERT_EQ(list->model()->rowCount(), 1001);
    EXPECT_EQ(list->model()->index(0, 0).data().toString(), "1570.0");
    EXPECT_EQ(list->model()->index(1, 0).data().toString(), "1569.99");
    EXPECT_EQ(list->model()->index(1000, 0).data().toString(), "1560.0");
    // Each text fits its cell with the style's margins: nothing is cut short to "1569…". The
    // view settles its cell size when it is drawn.
    (void)list->grab();
    const int margins = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
    for (int row : {0, 1, 1000}) {
        const QModelIndex index = list->model()->index(row, 0);
        EXPECT_GE(list->visualRect(index).width(),
                  list->fontMetrics().horizontalAdvance(index.data().toString()) + margins)
            << row;
    }
    const QStringList words = list->text().split(' ');
    ASSERT_EQ(words.size(), 1001);
    EXPECT_EQ(words.front(), "1570.0");
    EXPECT_EQ(words.back(), "1560.0");

    list->selectionModel()->select(list->model()->index(998, 0), QItemSelectionModel::Select);
    list->selectionModel()->select(list->model()->index(2, 0), QItemSelectionModel::Select);
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "1569.98 1560.02");
    list->clearSelection();
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), list->text());

    // A second Generate replaces the listing.
    for (int i = 0; i < 3; ++i) QTest::keyClick(tab->range_control()->minSlider(), Qt::Key_Right);
    click(tab->generate_button());
    EXPECT_LT(list->model()->rowCount(), 1001);
    EXPECT_EQ(list->model()->index(0, 0).data().toString(), "1570.0");
}

// A typed count the box cannot take leaves the count the sweep runs with as it was.
TEST_F(SweepTabTest, TypedCountIsTakenWholeOrRefused) {
    open_example();
    struct Typed {
        const char* text;
        int count;
        bool refused;
    };
    for (const Typed& t : {Typed{"4", 4, false}, Typed{"2.5", 4, true}, Typed{"1e3", 4, true}, Typed{"65536", 4, true},
                           Typed{"", 4, true}, Typed{"25", 25, false}}) {
        tab->count_box()->selectAll();
        QTest::keyClick(tab->count_box(), Qt::Key_Delete);
        QTest::keyClicks(tab->count_box(), t.text);
        QTest::keyClick(tab->count_box(), Qt::Key_Return);
        EXPECT_EQ(tab->count_box()->value(), t.count) << t.text;
        EXPECT_EQ(rig.laser->sweep().number_sweeps(), t.count) << t.text;
        const auto warnings = capture->messages(Level::warning);
        if (t.refused) {
            ASSERT_EQ(warnings.size(), 1u) << t.text;
            EXPECT_EQ(warnings[0], std::string("Sweep counts: ") + (*t.text ? t.text : "\"\"") +
                                       " refused, allowed 0 to 65535 with whole numbers");
        } else {
            EXPECT_TRUE(warnings.empty()) << t.text;
        }
        capture->clear();
    }
    click(tab->start_button());
    EXPECT_EQ(sent().front(), "DRV:CYC:RUN 25");
}

TEST_F(SweepTabTest, ActivationFillsTheDialogUntilItWasSaved) {
    open_example();
    LaserSettingsDialog* dialog = tab->settings_dialog();
    EXPECT_EQ(dialog->temperature()->value(), 24.5);
    EXPECT_EQ(dialog->current()->value(), 260.0);
    EXPECT_EQ(dialog->interval()->value(), 200);

    dialog->temperature()->setValue(26.25);
    dialog->current()->setValue(150.0);
    dialog->interval()->setValue(400);
    dialog->accept();  // "Save"
    EXPECT_TRUE(tab->advanced_settings());
    // The saved TEC target and current take the table's place in the mode switch: the table's
    // 260 mA is never sent. The interval still follows the table's.
    EXPECT_EQ(sent(), (std::vector<std::string>{"TEC:TTGT 26.250", "LSR:ILEV 150.000", "DRV:CYC:INT 400",
                                                "TEC:TTGT 26.250", "LSR:ILEV 150.000", "DRV:CYC:SPAN 0 5",
                                                "DRV:CYC:INT 200", "DRV:CYC:INT 400"}));

    // Cancel applies nothing, but the fields keep what was typed, and once saved the dialog's
    // fields are what every later activation applies.
    dialog->interval()->setValue(900);
    dialog->reject();
    EXPECT_THAT(sent(), IsEmpty());
    tab->on_activate();
    EXPECT_THAT(sent(), ElementsAre("TEC:TTGT 26.250", "LSR:ILEV 150.000", "DRV:CYC:SPAN 0 5", "DRV:CYC:INT 200",
                                    "DRV:CYC:INT 900"));
}

TEST_F(SweepTabTest, CreationBuildsTheArmedRangeControlAndRestoresTheMode) {
    rig = sweeptest::connect_talven(
        std::make_shared<const vorlanelasers::Calibration>(
            vorlanelasers::load_calibration(sweeptest::example_file("talven_example.csv"))),
        *time);
    rig.laser->set_mode(vorlanelasers::LaserMode::TUNE);
    tab = std::make_unique<SweepWidget>(nullptr, time);
    EXPECT_EQ(tab->range_control(), nullptr);
    rig.board->clear_trace();
    tab->on_create();

    VL_SliderControlMinMaxWithFlexibleRange* control = tab->range_control();
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->title(), "Sweep range");
    EXPECT_EQ(control->sizeHint().width(), 1010);
    EXPECT_EQ(control->bounds(), std::make_pair(1564.985, 1565.0));
    EXPECT_EQ(control->decimals(), 3);
    EXPECT_EQ(control->unitText(), "nm");
    EXPECT_EQ(control->hasValidSettings(), VL_SliderControlMinMaxWithFlexibleRange::Settings::Valid);
    EXPECT_EQ(control->minCurrentValue()->text(), "1564.985 nm");
    EXPECT_EQ(control->maxCurrentValue()->text(), "1565.000 nm");
    EXPECT_EQ(rig.laser->mode(), vorlanelasers::LaserMode::TUNE) << "the mode before creation is back";
    const auto lines = sent();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "DRV:CYC:SPAN 0 5"), 3) << "sweep defaults, then each handle";
    const auto last_span = std::find(lines.rbegin(), lines.rend(), "DRV:CYC:SPAN?");
    EXPECT_NE(std::find(lines.rbegin(), last_span, "DRV:CYC:ABRT"), last_span)
        << "leaving sweep mode again stops the cycler";
}

TEST_F(SweepTabTest, NarrowedRangeIsWhatTheSweepRunsAndLists) {
    open_example();
    // 1564.997: the closest row is 1564.995's.
    for (int i = 0; i < 3; ++i) QTest::keyClick(tab->range_control()->maxSlider(), Qt::Key_Left);
    for (int i = 0; i < 5; ++i) QTest::keyClick(tab->range_control()->minSlider(), Qt::Key_Right);  // 1564.99
    EXPECT_EQ(sent().back(), "DRV:CYC:SPAN?");
    EXPECT_EQ(rig.board->cycler_span(), std::make_pair(1, 4));
    EXPECT_EQ(tab->range_control()->maxCurrentValue()->text().toStdString(), "1564.995 nm");
    EXPECT_EQ(tab->range_control()->minCurrentValue()->text().toStdString(), "1564.990 nm");
    click(tab->generate_button());
    EXPECT_EQ(tab->wavelength_list()->text().toStdString(), "1564.995 1564.99 1564.99 1564.99");
    click(tab->start_button());
    // 4 points x 200 µs is under a millisecond: the first report is a paced one.
    EXPECT_EQ(tab->progress_timer().deadline_us(), SweepWidget::PACED_PROGRESS_INTERVAL_MS * 1000);
}

TEST_F(SweepTabTest, AdvancedSettingsButtonOpensTheDialogModallyAndSaveApplies) {
    open_example();
    bool was_modal_and_visible = false;
    QTimer::singleShot(0, tab.get(), [this, &was_modal_and_visible] {
        LaserSettingsDialog* dialog = tab->settings_dialog();
        was_modal_and_visible = dialog->isVisible() && dialog->isModal();
        dialog->interval()->setValue(1000);
        QTest::mouseClick(dialog->save_button(), Qt::LeftButton);
    });
    click(tab->settings_button());
    EXPECT_TRUE(was_modal_and_visible);
    EXPECT_TRUE(tab->advanced_settings());
    EXPECT_EQ(rig.board->cycler_interval(), 1000);
}

TEST_F(SweepTabTest, SecondCreationChangesNothing) {
    open_example();
    tab->on_create();
    EXPECT_THAT(sent(), IsEmpty());
    click(tab->start_button());
    EXPECT_THAT(sent(), ElementsAre("DRV:CYC:RUN 0", "DRV:CYC:INT?", "DRV:CYC:SPAN?")) << "one connection per button";
}

// The product's tab controller drives the real page: inserting the tab after a TALVEN
// calibration creates and arms the range control, and switching to another tab during a sweep
// stops it before the other tab takes the laser.
TEST_F(SweepTabTest, SwitchingToAnotherTabInTheFrameStopsTheSweep) {
    MainWidget main;
    vorlane_board::BoardConfig config;
    config.cycler_table = vorlane_board::load_cycler_table(apptest::data_file("talven_small.csv"));
    auto board = apptest::connect_in_process(main, config);
    main.side_bar()->system_widget()->toggle_button()->click();
    apptest::load_calibration(main, apptest::data_file("talven_small.csv"));
    ASSERT_EQ(main.tabs()->currentWidget(), main.sweep_page());
    auto* page = static_cast<SweepWidget*>(main.sweep_page());
    ASSERT_NE(page->range_control(), nullptr);
    EXPECT_EQ(page->range_control()->hasValidSettings(), VL_SliderControlMinMaxWithFlexibleRange::Settings::Valid);
    EXPECT_EQ(page->range_control()->maxCurrentValue()->text().toStdString(), "1565.000 nm");

    board->clear_trace();
    capture->clear();
    click(page->start_button());
    main.tabs()->setCurrentWidget(main.tune_page());
    const auto lines = board->trace();
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5),
              (std::vector<std::string>{"DRV:CYC:RUN 0", "DRV:CYC:INT?", "DRV:CYC:SPAN?", "DRV:CYC:RUN?",
                                        "DRV:CYC:ABRT"}));
    EXPECT_TRUE(capture->contains(Level::info, "Sweep aborted"));
    EXPECT_TRUE(page->start_button()->isEnabled());
    EXPECT_FALSE(page->abort_button()->isEnabled());
}

TEST(SweepTab, CountBoxIsBoundedByTheCyclersMaximum) {
    SweepWidget tab;
    EXPECT_EQ(tab.count_box()->minimum(), 0);
    EXPECT_EQ(tab.count_box()->maximum(), 65535);
    EXPECT_EQ(tab.count_box()->value(), 0);
    EXPECT_FALSE(tab.abort_button()->isEnabled());
}

}  // namespace
