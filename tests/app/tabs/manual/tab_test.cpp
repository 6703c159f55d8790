// The "Mode: Manual" tab inside the real tab controller, against the in-process virtual board:
// the controls built from the board's limits, the traffic of one operator change, activation
// and its read-back, the 1 s TEC refresh on a test clock, and failures inside handlers.
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>

#include "app_rig.h"
#include "support/backend.h"
#include "capture_handler.h"
#include "loggers_handlers/status_bar_logger.h"
#include "manual_fixture.h"
#include "side_bar/side_bar_widget.h"
#include "widget_kit/manual_slider.h"
#include "tabs/manual/manual_widget.h"
#include "widget_kit/phase_slider.h"
#include "vorlane_board/in_process_port.h"
#include "vorlanelasers/comm.h"
#include "vorlanelasers/laser.h"
#include "vorlanelasers/laser_components/heaters/phase_section.h"
#include "vorlanelasers/modes/manual_mode.h"
#include "vorlanelasers/log.h"

using namespace std::chrono_literals;
using apptest::RootHandlersRestored;
using apptest::Step;
using vorlanelasers::log::Level;

namespace manualtest {
namespace {

using Lines = std::vector<std::string>;

// A board that answers one chosen command with the given reply line instead of executing it
// (an error reply, or nothing at all for a link that has gone quiet).
struct Fault {
    // Matched against the start of the outgoing command, so the last character decides: "LSR:ILEV
    // " with its space hits the write "LSR:ILEV 1.000" but not the query "LSR:ILEV?".
    std::string command_prefix;
    // Returned as it stands, line ending included; an empty string plays a read that brought
    // nothing.
    std::string reply;
};

// Stands between Communication and the virtual board. It forwards everything to the in-process
// port except a write that matches the current fault, which it swallows and answers itself. The
// fault is shared with the test and looked up at each write, so it can be set or removed while the
// laser is connected.
class FaultyPort : public vorlanelasers::SerialIo {
public:
    FaultyPort(std::shared_ptr<vorlane_board::VirtualBoard> board, std::shared_ptr<std::optional<Fault>> fault)
        : port_(std::move(board)), fault_(std::move(fault)) {}

    void open(int baudrate) override { port_.open(baudrate); }
    void close() override { port_.close(); }
    bool is_open() const override { return port_.is_open(); }
    int baudrate() const override { return port_.baudrate(); }
    void write(const std::string& bytes) override {
        // rfind with position 0 can match only at the start of the bytes, which makes it a prefix
        // test.
        if (*fault_ && bytes.rfind((*fault_)->command_prefix, 0) == 0) {
            pending_ = (*fault_)->reply;
            // The command is not passed on, so neither the board's values nor its trace change.
            return;
        }
        port_.write(bytes);
    }
    std::string read_line(std::chrono::milliseconds timeout) override {
        // Tests whether a reply is waiting, not whether it has text: an empty reply is still
        // delivered, at once and without using up the timeout.
        if (pending_) {
            std::string reply = *pending_;
            // A spoiled reply is handed out once; the next read goes to the board's port again
            // unless another matching write came between.
            pending_.reset();
            return reply;
        }
        return port_.read_line(timeout);
    }

private:
    vorlane_board::InProcessPort port_;
    std::shared_ptr<std::optional<Fault>> fault_;
    std::optional<std::string> pending_;
};

// The product's pages, with the Manual page's timer on a test clock.
TabPages pages_with_clock(ClockTimer*& timer) {
    TabPages pages = TabPages::standard();
    // The factory captures the caller's pointer by reference and fills it in when the page is
    // created, so that pointer must still exist then. The fixture passes its own member, which is
    // set while MainWidget is being constructed.
    pages.manual = [&timer](QWidget* parent) -> QWidget* {
        timer = new ClockTimer;
        return new ManualWidget(parent, timer);
    };
    return pages;
}

// The board's clock stands still, so the measured temperature stays where it was put.
vorlane_board::BoardConfig still_board() {
    vorlane_board::BoardConfig config;
    const auto now = std::chrono::steady_clock::now();
    // The time point is captured by value, so each call returns the same instant and no simulated
    // time passes between commands.
    config.clock = [now] { return now; };
    return config;
}

// Fixture for a real MainWidget whose Manual page runs on timer_ and whose laser talks through a
// FaultyPort. The members are public because the failure table's lambdas receive a ManualTab and
// change its fault from outside the class.
class ManualTab : public apptest::AppTest {
public:
    void SetUp() override { main_ = std::make_unique<MainWidget>(nullptr, pages_with_clock(timer_)); }
    void TearDown() override {
        // The window is destroyed before the base class cleans up, so that cleanup meets no live
        // widgets of this test.
        main_.reset();
        apptest::AppTest::TearDown();
    }

    ManualWidget* page() const { return static_cast<ManualWidget*>(main_->manual_page()); }
    void click_system() { main_->side_bar()->system_widget()->toggle_button()->click(); }
    void select(QWidget* tab) { main_->tabs()->setCurrentWidget(tab); }

    // A laser on an in-process board whose replies can be spoiled, published as the
    // connection worker does.
    std::shared_ptr<vorlane_board::VirtualBoard> connect(vorlane_board::BoardConfig config = still_board()) {
        board_ = std::make_shared<vorlane_board::VirtualBoard>(std::move(config));
        // An empty optional means no fault. Both the port and the fixture hold the shared pointer,
        // which lets a test change the fault after the port has been moved into Communication.
        fault_ = std::make_shared<std::optional<Fault>>();
        auto comm = std::make_unique<vorlanelasers::Communication>(
            "virtual", std::make_unique<FaultyPort>(board_, fault_), 50ms);
        // Publish first, then report success: the handle must already hold a laser when the side
        // bar reacts.
        backend::set_laser(std::make_shared<vorlanelasers::Laser>(std::move(comm)));
        main_->side_bar()->connection_widget()->_on_connection_finished(true);
        return board_;
    }
    void disconnect() { main_->side_bar()->connection_widget()->connect_button()->click(); }

    // Connected and switched on: the Manual page is built and current.
    void connect_and_switch_on(vorlane_board::BoardConfig config = still_board()) {
        connect(std::move(config));
        click_system();
        // Fatal assertions return from the enclosing function, which therefore has to be void.
        ASSERT_EQ(main_->current_tab(), page());
        ASSERT_TRUE(page()->built());
    }

    std::unique_ptr<MainWidget> main_;
    ClockTimer* timer_ = nullptr;
    std::shared_ptr<vorlane_board::VirtualBoard> board_;
    std::shared_ptr<std::optional<Fault>> fault_;
};

// --- Build ---

TEST_F(ManualTab, EmptyUntilTheSystemIsFirstSwitchedOn) {
    EXPECT_FALSE(page()->built());
    EXPECT_EQ(page()->layout(), nullptr);
    EXPECT_EQ(timer_->interval(), 1000);
    EXPECT_FALSE(timer_->isActive());
    connect();
    EXPECT_FALSE(page()->built());
    click_system();
    EXPECT_TRUE(page()->built());
}

// Uses the widget without the fixture, because the fixture replaces the timer. The cast gives null
// for another timer type, so the ASSERT also checks which timer the widget picks by default.
TEST(ManualTimer, ProductTimerRepeatsEverySecondAndStartsStopped) {
    ManualWidget page;
    auto* timer = qobject_cast<QtReadBackTimer*>(page.read_back_timer());
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 1000);
    EXPECT_FALSE(timer->isSingleShot());
    EXPECT_FALSE(timer->isActive());
}

// One row per control, in layout order. The decimals set the slider's integer scale as well as the
// text: 2 decimals give steps of 0.01, 4 give steps of 0.0001.
struct Expected {
    const char* title;
    double min, max;
    int decimals;
    const char* unit;
    double wheel_step;
    const char* top_of_ruler;  // first labels of the ruler
};

TEST_F(ManualTab, SixControlsFromTheBoardsLimitsInOrder) {
    vorlane_board::BoardConfig config = still_board();
    // Wider than the control allows on both sides: the slider takes the overlap of 10 to 45 with
    // 13 to 37, hence 13 and 37.
    config.tec_min = 10.0;
    config.tec_max = 45.0;
    config.diode_max = 250.0;
    // The heater order is phase, small ring, large ring, coupler. Their maxima all differ, so a
    // control wired to the wrong heater shows up.
    config.heaters = {vorlane_board::HeaterLimits{0.0, 8.0, "V"}, {1.0, 40.0, "mW"}, {2.0, 35.0, "mW"},
                      {0.0, 30.0, "mA"}};
    connect_and_switch_on(config);

    const std::vector<ManualSlider*> controls{page()->sliderTEC(),       page()->sliderCurrent(),
                                              page()->sliderPhase(),     page()->sliderSmallRing(),
                                              page()->sliderLargeRing(), page()->sliderTunableCoupler()};
    const std::vector<Expected> expected{{"Temperature", 13.0, 37.0, 2, "°C", 0.1, "37 | 35"},
                                         {"SOA Current", 0.0, 250.0, 2, "mA", 1.0, "250 | 230"},
                                         {"Cavity Phase", 0.0, 8.0, 4, "V", 0.1, "8 | 7"},
                                         {"Small Ring", 1.0, 40.0, 4, "mW", 0.01, "40 | 39"},
                                         {"Large Ring", 2.0, 35.0, 4, "mW", 0.01, "35 | 34"},
                                         {"Output Coupler", 0.0, 30.0, 4, "mA", 0.1, "30 | 29"}};
    // The layout holds the six sliders directly, left to right in the order of the two lists
    // above, so one index serves all three.
    auto* row = qobject_cast<QHBoxLayout*>(page()->layout());
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->count(), 6);
    for (std::size_t i = 0; i < controls.size(); ++i) {
        ManualSlider* c = controls[i];
        const Expected& e = expected[i];
        SCOPED_TRACE(e.title);
        EXPECT_EQ(row->itemAt(static_cast<int>(i))->widget(), c);
        EXPECT_EQ(c->titleLabel()->text(), e.title);
        EXPECT_EQ(c->sizeHint().width(), 162) << "the preferred width, where the texts fit in it";
        EXPECT_EQ(c->minValue(), e.min);
        EXPECT_EQ(c->maxValue(), e.max);
        EXPECT_EQ(c->decimals(), e.decimals);
        EXPECT_EQ(c->unitText(), QString::fromUtf8(e.unit));
        EXPECT_DOUBLE_EQ(c->tickSlider()->scrollWheelStep(), e.wheel_step);
        EXPECT_EQ(c->tickSlider()->keyCtrlMultiplier(), 5.0);
        EXPECT_EQ(c->tickSlider()->pageStep(), 10);
        // The second item of sliderRow is the ruler's layout. Its texts joined with spaces read
        // like "37 | 35", and the start is enough to show the top label and the spacing.
        EXPECT_TRUE(ruler_items(c->sliderRow()->itemAt(1)->layout()).join(' ').startsWith(e.top_of_ruler));
    }
    // Tick intervals count slider steps: 200 steps of 0.01 are 2 °C, 1000 of 0.01 are 10 mA, and
    // 10000 of 0.0001 are 1 V.
    EXPECT_EQ(page()->sliderTEC()->tickSlider()->tickInterval(), 200);
    EXPECT_EQ(page()->sliderCurrent()->tickSlider()->tickInterval(), 1000);
    EXPECT_EQ(page()->sliderPhase()->tickSlider()->tickInterval(), 10000);
}

// Board limits in, expected controls out: tec_min, tec_max and diode_max configure the board, and
// the remaining fields are what the Temperature and SOA Current controls must show.
struct RangeCase {
    const char* name;
    double tec_min, tec_max, diode_max;
    double control_min, control_max;
    int current_tick_interval;  // steps of 0.01 mA
    const char* current_ruler;
};

void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

class Ranges : public ManualTab, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(Ranges, TemperatureWithinThirteenAndThirtySevenCurrentRulerByMaximum) {
    const RangeCase& c = GetParam();
    vorlane_board::BoardConfig config = still_board();
    config.tec_min = c.tec_min;
    config.tec_max = c.tec_max;
    config.diode_max = c.diode_max;
    connect_and_switch_on(config);
    EXPECT_EQ(page()->sliderTEC()->minValue(), c.control_min);
    EXPECT_EQ(page()->sliderTEC()->maxValue(), c.control_max);
    // The slider works in hundredths of a degree, so 13.0 becomes 1300 and 37.0 becomes 3700.
    EXPECT_EQ(page()->sliderTEC()->tickSlider()->minimum(), static_cast<int>(c.control_min * 100));
    EXPECT_EQ(page()->sliderTEC()->tickSlider()->maximum(), static_cast<int>(c.control_max * 100));
    EXPECT_EQ(page()->sliderCurrent()->tickSlider()->tickInterval(), c.current_tick_interval);
    EXPECT_EQ(ruler_items(page()->sliderCurrent()->sliderRow()->itemAt(1)->layout()).join(' ').toStdString(),
              c.current_ruler);
}

// The ruler spacing changes just above 100 mA. At exactly 100.0 a tick is 500 steps (5 mA) with a
// label every 10 mA; at 100.5 it is 1000 steps (10 mA) with a label every 20, and the labels start
// at 100, not at 100.5. NarrowTec lies inside 13 to 37 and passes through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Manual, Ranges,
    ::testing::Values(RangeCase{"WideTec", 10.0, 45.0, 300.0, 13.0, 37.0, 1000,
                                "300 | 280 | 260 | 240 | 220 | 200 | 180 | 160 | 140 | 120 | 100 | 80 | 60 | 40 | 20 | 0"},
                      RangeCase{"NarrowTec", 15.0, 35.0, 300.0, 15.0, 35.0, 1000,
                                "300 | 280 | 260 | 240 | 220 | 200 | 180 | 160 | 140 | 120 | 100 | 80 | 60 | 40 | 20 | 0"},
                      RangeCase{"CurrentExactly100", 15.0, 35.0, 100.0, 15.0, 35.0, 500,
                                "100 | 90 | 80 | 70 | 60 | 50 | 40 | 30 | 20 | 10 | 0"},
                      RangeCase{"CurrentAbove100", 15.0, 35.0, 100.5, 15.0, 35.0, 1000,
                                "100 | 80 | 60 | 40 | 20 | 0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ManualTab, SwitchingTheSameLaserOffAndOnKeepsTheControls) {
    vorlane_board::BoardConfig first = still_board();
    first.tec_min = 10.0;
    first.tec_max = 45.0;
    connect_and_switch_on(first);
    // Pointers taken before the toggle: finding the same ones afterwards shows that the widgets
    // were kept and not rebuilt.
    ManualSlider* tec = page()->sliderTEC();
    ManualSlider* ring = page()->sliderSmallRing();

    click_system();  // off
    click_system();  // on again

    EXPECT_EQ(main_->current_tab(), page());
    EXPECT_EQ(page()->sliderTEC(), tec);
    EXPECT_EQ(page()->sliderSmallRing(), ring);
    // Still six, so no second set was built beside the first.
    EXPECT_EQ(page()->findChildren<ManualSlider*>().size(), 6);
    EXPECT_EQ(tec->minValue(), 13.0);
    EXPECT_EQ(tec->maxValue(), 37.0);
}

// --- One operator change ---

enum class Control { TEC, Current, Phase, SmallRing, LargeRing, Coupler };

// One wheel notch on the control, the exact board traffic it must cause and the texts it must
// leave. With anti_hyst_off the phase switch is clicked once beforehand, which turns the
// default-on flag off.
struct ChangeCase {
    const char* name;
    Control control;
    bool anti_hyst_off;
    Lines traffic;
    const char* get_text;  // Get label afterwards
    const char* set_text;
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class OperatorChange : public ManualTab, public ::testing::WithParamInterface<ChangeCase> {
protected:
    ManualSlider* control(Control which) const {
        switch (which) {
            case Control::TEC: return page()->sliderTEC();
            case Control::Current: return page()->sliderCurrent();
            case Control::Phase: return page()->sliderPhase();
            case Control::SmallRing: return page()->sliderSmallRing();
            case Control::LargeRing: return page()->sliderLargeRing();
            case Control::Coupler: return page()->sliderTunableCoupler();
        }
        // Reached for no listed Control; it gives the function a return value on every path.
        return nullptr;
    }
};

// One wheel notch over the slider: the value is sent, the component read back into the Get
// label (not for the TEC, whose label follows the measured temperature), the Set field settled.
TEST_P(OperatorChange, SendsReadsBackAndSettles) {
    const ChangeCase& c = GetParam();
    connect_and_switch_on();
    if (c.anti_hyst_off) QTest::mouseClick(page()->sliderPhase()->antiHystSwitch(), Qt::LeftButton);
    // Drops the switch-on and read-back commands, so the trace can be compared with this change's
    // traffic alone.
    board_->clear_trace();
    ManualSlider* slider = control(c.control);
    QSignalSpy spy(slider, &ManualSlider::valueChanged);

    // 120 is one notch in Qt's wheel units of an eighth of a degree, and moves the slider by one
    // scrollWheelStep.
    wheel(slider->tickSlider(), {0, 120});

    // One notch, one signal: settling the Set field afterwards must not report a second change.
    EXPECT_EQ(spy.size(), 1);
    EXPECT_EQ(board_->trace(), c.traffic);
    EXPECT_EQ(slider->currentValueLabel()->text(), QString::fromUtf8(c.get_text));
    EXPECT_EQ(slider->setValueEdit()->text(), c.set_text);
    EXPECT_TRUE(slider->setValueEdit()->isValid());
}

// The starting values are 0 for heaters and current and 25.00 for the temperature target, so one
// step gives 0.0100 on a ring, 0.1000 on coupler and phase, 1.00 mA, and 25.10 °C. Direct writes
// carry three decimals on the wire; the ramp's carry four, and its last write is the requested
// value, followed by a single read-back.
INSTANTIATE_TEST_SUITE_P(
    Manual, OperatorChange,
    ::testing::Values(
        ChangeCase{"SmallRing", Control::SmallRing, false, {"DRV:D 1 0.010", "DRV:D? 1"}, "0.0100 mW", "0.0100"},
        ChangeCase{"LargeRing", Control::LargeRing, false, {"DRV:D 2 0.010", "DRV:D? 2"}, "0.0100 mW", "0.0100"},
        ChangeCase{"Coupler", Control::Coupler, false, {"DRV:D 3 0.100", "DRV:D? 3"}, "0.1000 mW", "0.1000"},
        ChangeCase{"Current", Control::Current, false, {"LSR:ILEV 1.000", "LSR:ILEV?"}, "1.00 mA", "1.00"},
        // The Get label still shows the target read at activation.
        ChangeCase{"Temperature", Control::TEC, false, {"TEC:TTGT 25.100"}, "25.00 °C", "25.10"},
        // The anti-hysteresis flag is on by default: the phase heater is ramped to its value.
        ChangeCase{"PhaseRamped", Control::Phase, false, {"DRV:D 0 5.9169", "DRV:D 0 0.1000", "DRV:D? 0"}, "0.1000 V",
                   "0.1000"},
        ChangeCase{"PhaseDirect", Control::Phase, true, {"DRV:D 0 0.100", "DRV:D? 0"}, "0.1000 V", "0.1000"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ManualTab, SwitchWritesTheAntiHysteresisFlag) {
    connect_and_switch_on();
    vorlanelasers::PhaseSection& phase = backend::laser()->manual().phase_section();
    // The flag must be on at the start, or the two clicks below would test the opposite order.
    ASSERT_TRUE(phase.anti_hyst());
    board_->clear_trace();
    QTest::mouseClick(page()->sliderPhase()->antiHystSwitch(), Qt::LeftButton);
    EXPECT_FALSE(phase.anti_hyst());
    QTest::mouseClick(page()->sliderPhase()->antiHystSwitch(), Qt::LeftButton);
    EXPECT_TRUE(phase.anti_hyst());
    EXPECT_TRUE(board_->trace().empty()) << "the flag lives in the driver, not on the board";
}

// --- Activation, read-back and the TEC refresh ---

TEST_F(ManualTab, ActivationSetsManualModeAndReadsEveryValueBack) {
    connect_and_switch_on();
    auto laser = backend::laser();
    // Leaving the tab matters: the read-back runs on activation, so the page must become current
    // again to repeat it.
    select(main_->serial_page());
    // Meanwhile the laser was put in another mode; returning to the tab brings it back.
    laser->calibrate(apptest::data_file("korrin_small.csv"));
    laser->set_mode(vorlanelasers::LaserMode::TUNE);
    // Sent over the raw link, past the laser's components, so the page has to ask the board to
    // learn these values. They all differ, which exposes a swapped control.
    laser->comm().query("DRV:D 0 1.25");
    laser->comm().query("DRV:D 1 12.5");
    laser->comm().query("DRV:D 2 7.25");
    laser->comm().query("DRV:D 3 3.5");
    laser->comm().query("LSR:ILEV 42.5");
    laser->comm().query("TEC:TTGT 31.5");
    board_->clear_trace();

    select(page());

    EXPECT_EQ(laser->mode(), vorlanelasers::LaserMode::MANUAL);
    // Six queries and no write: going back to manual mode sends nothing itself, and putting a
    // value that was read into a slider must not send it back to the board.
    EXPECT_EQ(board_->trace(), (Lines{"DRV:D? 0", "DRV:D? 1", "DRV:D? 2", "DRV:D? 3", "TEC:TTGT?", "LSR:ILEV?"}));
    const std::vector<std::pair<ManualSlider*, const char*>> shown{{page()->sliderPhase(), "1.2500"},
                                                                   {page()->sliderSmallRing(), "12.5000"},
                                                                   {page()->sliderLargeRing(), "7.2500"},
                                                                   {page()->sliderTunableCoupler(), "3.5000"},
                                                                   {page()->sliderTEC(), "31.50"},
                                                                   {page()->sliderCurrent(), "42.50"}};
    for (const auto& [control, text] : shown) {
        SCOPED_TRACE(control->titleLabel()->text().toStdString());
        EXPECT_EQ(control->setValueEdit()->text(), text);
        // The number takes the control's own decimals, so 1.25 on the phase heater reads "1.2500"
        // followed by the unit.
        EXPECT_EQ(control->currentValueLabel()->text(), QString(text) + " " + control->unitText());
    }
}

// The switch starts off, the driver's flag on: the first activation turns the switch on and
// writes the flag back once; later activations with the same flag write nothing.
TEST_F(ManualTab, AntiHysteresisFlagFollowsTheDriverOnActivation) {
    vltest::ScopedCapture capture;
    connect_and_switch_on();
    // Counts the driver's log line for enabling the flag, since writing the flag leaves nothing in
    // the board's trace.
    const auto writes = [&] {
        const auto infos = capture->messages(Level::info);
        return std::count(infos.begin(), infos.end(), "Phase Anti-Hysteresis procedure Enabled");
    };
    EXPECT_TRUE(page()->sliderPhase()->antiHystSwitch()->isChecked());
    EXPECT_EQ(writes(), 1);

    select(main_->serial_page());
    select(page());
    EXPECT_EQ(writes(), 1);

    // Changed in the driver, without the page's switch; the next activation has to bring the
    // switch in line.
    backend::laser()->manual().phase_section().set_anti_hyst(false);
    select(main_->serial_page());
    select(page());
    EXPECT_FALSE(page()->sliderPhase()->antiHystSwitch()->isChecked());
}

TEST_F(ManualTab, ReadBackOutsideTheRangeShowsOnlyInTheGetLabel) {
    vorlane_board::BoardConfig config = still_board();
    config.tec_min = 10.0;
    config.tec_max = 45.0;
    connect_and_switch_on(config);
    // 40.0 is within this board's limit of 45 but above the control's 37. The Get label reports it
    // as it is, while the Set field and the slider keep the last value that fitted, 25.00;
    // clamping to 37 would show a target nobody set.
    backend::laser()->comm().query("TEC:TTGT 40.0");
    select(main_->serial_page());
    select(page());
    EXPECT_EQ(page()->sliderTEC()->currentValueLabel()->text(), QStringLiteral("40.00 °C"));
    EXPECT_EQ(page()->sliderTEC()->setValueEdit()->text(), "25.00");
    EXPECT_EQ(page()->sliderTEC()->tickSlider()->value(), 25.0);
}

TEST_F(ManualTab, TemperatureRefreshEverySecondOnlyWhileCurrent) {
    vorlane_board::BoardConfig config = still_board();
    // Target and measured temperature differ so that the label tells which of the two was last
    // read.
    config.tec_target = 25.0;
    config.tec_temperature = 23.4;
    connect_and_switch_on(config);
    ManualSlider* tec = page()->sliderTEC();
    EXPECT_TRUE(timer_->isActive());
    EXPECT_EQ(tec->currentValueLabel()->text(), QStringLiteral("25.00 °C")) << "the target, right after activation";
    board_->clear_trace();

    // One millisecond short of the period, then the missing one: the first refresh comes exactly
    // 1000 ms after activation. Two more seconds add two more queries, three in all.
    timer_->advance(999ms);
    EXPECT_TRUE(board_->trace().empty());
    timer_->advance(1ms);
    EXPECT_EQ(board_->trace(), Lines{"TEC:TEMP?"});
    EXPECT_EQ(tec->currentValueLabel()->text(), QStringLiteral("23.40 °C"));
    EXPECT_EQ(tec->setValueEdit()->text(), "25.00") << "the Set value is not touched";
    timer_->advance(2s);
    EXPECT_EQ(board_->trace(), (Lines{"TEC:TEMP?", "TEC:TEMP?", "TEC:TEMP?"}));

    select(main_->serial_page());
    EXPECT_FALSE(timer_->isActive());
    board_->clear_trace();
    // With the tab in the background, five whole periods pass without a query.
    timer_->advance(5s);
    EXPECT_TRUE(board_->trace().empty());

    select(page());
    EXPECT_TRUE(timer_->isActive());
    // Activation reads the target again, so the label returns from 23.40 to 25.00 until the next
    // tick.
    EXPECT_EQ(tec->currentValueLabel()->text(), QStringLiteral("25.00 °C"));
}

// A calibration loaded before the first switch-on enables the tab before it has controls.
TEST_F(ManualTab, ActivationBeforeTheBuildSetsManualModeAndReadsNothing) {
    connect();
    apptest::load_calibration(*main_, apptest::data_file("korrin_small.csv"));
    ASSERT_TRUE(backend::laser()->calibrated());
    board_->clear_trace();
    select(page());
    EXPECT_FALSE(page()->built());
    // The timer runs although there is no label to fill, so a tick has to cope with a page that
    // has no controls.
    EXPECT_TRUE(timer_->isActive());
    EXPECT_EQ(backend::laser()->mode(), vorlanelasers::LaserMode::MANUAL);
    // Three ticks fall due. Other commands may be in the trace, so the checks look for heater and
    // temperature queries and do not demand an empty trace.
    timer_->advance(3s);
    const Lines trace = board_->trace();
    for (const std::string& line : trace) EXPECT_EQ(line.rfind("DRV:D?", 0), std::string::npos) << line;
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "TEC:TEMP?"), 0);
}

// During a disconnection the tab is current for a moment with the handle already empty.
TEST_F(ManualTab, DisconnectionWithTheTabCurrentStopsTheRefreshQuietly) {
    connect_and_switch_on();
    ::testing::internal::CaptureStderr();
    disconnect();
    // Two periods would bring two ticks if the refresh had survived the disconnection, and each
    // would find no laser.
    timer_->advance(2s);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(backend::has_laser());
    EXPECT_EQ(main_->current_tab(), main_->about_page());
    EXPECT_FALSE(timer_->isActive());
    EXPECT_EQ(err.find("Unhandled error"), std::string::npos) << err;
}

// --- Failures ---

bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// How one change fails and what must remain. value_reaches_board tells whether the board's own
// value differs after the wheel notch, which separates a refused write from a write whose
// read-back failed.
struct FailureCase {
    const char* name;
    Control control;
    // What goes wrong, set up once the tab is built and current.
    std::function<void(ManualTab&)> arrange;
    bool value_reaches_board;
    const char* error_text;  // start of the text logged at ERROR and shown in the status bar (a lost link shows the loss)
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class HandlerFailure : public ManualTab, public ::testing::WithParamInterface<FailureCase> {};

// A refused or failed change ends its handler: the program goes on, the Get label keeps the
// last confirmed value, and the status bar shows the error.
TEST_P(HandlerFailure, LeavesTheAppRunningAndTheErrorInTheStatusBar) {
    const FailureCase& c = GetParam();
    connect_and_switch_on();
    RootHandlersRestored restore;
    QStatusBar status_bar;
    vorlanelasers::log::add_handler(std::make_shared<loggers_handlers::StatusBarLogger>(&status_bar));
    vltest::ScopedCapture capture;
    // Arranged after switch-on, so the activation's own queries pass undisturbed.
    c.arrange(*this);

    // The test knows two controls: anything but SmallRing is treated as the current. A row for
    // another control needs this choice and board_value extended.
    const bool ring = c.control == Control::SmallRing;
    ManualSlider* slider = ring ? page()->sliderSmallRing() : page()->sliderCurrent();
    // Asks the board object directly instead of the link, so the fault cannot spoil the check.
    const auto board_value = [&] { return ring ? board_->heater_value(1) : board_->diode_current(); };
    const QString get_before = slider->currentValueLabel()->text();
    const double board_before = board_value();

    ::testing::internal::CaptureStderr();
    wheel(slider->tickSlider(), {0, 120});
    const std::string err = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(slider->currentValueLabel()->text(), get_before);
    EXPECT_EQ(board_value() != board_before, c.value_reaches_board);
    const auto errors = capture->messages(Level::error);
    // Looks through all logged errors, because one failure may log more than one message.
    EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [&](const std::string& m) { return starts_with(m, c.error_text); }))
        << ::testing::PrintToString(errors);
    // A link that stops answering is lost: the loss is the operator's last word.
    const std::string shown =
        std::string(c.name) == "NoReply" ? std::string("Connection to the laser lost: ") : std::string(c.error_text);
    EXPECT_TRUE(starts_with(status_bar.currentMessage().toStdString(), shown))
        << status_bar.currentMessage().toStdString();
    EXPECT_NE(err.find(c.error_text), std::string::npos) << err;

    // No reply at all ends the link as lost (the Connection group takes it from there); an
    // error reply is an answer and leaves the link as it was.
    const bool no_reply = std::string(c.name) == "NoReply";
    EXPECT_EQ(backend::laser()->comm().lost(), no_reply);
    // A lost link takes no further change, so the recovery check below applies to the other
    // failures.
    if (no_reply) return;

    // The program goes on: once the cause is gone, the next change is sent and read back.
    fault_->reset();
    // NotInManualMode left the laser in TUNE; the heaters need manual mode back before the next
    // change can succeed.
    if (backend::laser()->mode() != vorlanelasers::LaserMode::MANUAL) backend::laser()->set_mode(vorlanelasers::LaserMode::MANUAL);
    board_->clear_trace();
    wheel(slider->tickSlider(), {0, -120});
    ASSERT_FALSE(board_->trace().empty());
    // The query is the last step of a change, so finding it at the end shows that the handler ran
    // through.
    EXPECT_EQ(board_->trace().back(), ring ? "DRV:D? 1" : "LSR:ILEV?");
}

// The reply "1 E004: value out of range" surfaces as "LaserError E004: value out of range",
// without the leading digit. The prefix "DRV:D 1 " catches the ring's write and leaves its query
// "DRV:D? 1" alone, while "LSR:ILEV?" does the reverse for the current: 1.000 arrives at the board
// and the Get label stays at its old text.
INSTANTIATE_TEST_SUITE_P(
    Manual, HandlerFailure,
    ::testing::Values(
        FailureCase{"ErrorReply", Control::SmallRing,
                    [](ManualTab& t) { *t.fault_ = Fault{"DRV:D 1 ", "1 E004: value out of range\r\n"}; }, false,
                    "LaserError E004: value out of range"},
        FailureCase{"NoReply", Control::Current, [](ManualTab& t) { *t.fault_ = Fault{"LSR:ILEV ", ""}; }, false,
                    "Empty reply from device"},
        // The value is sent but its read-back fails.
        FailureCase{"ReadBackFails", Control::Current,
                    [](ManualTab& t) { *t.fault_ = Fault{"LSR:ILEV?", "1 E033: not ready\r\n"}; }, true,
                    "LaserError E033: not ready"},
        // The heaters are reached through manual mode only.
        FailureCase{"NotInManualMode", Control::SmallRing,
                    [](ManualTab&) {
                        auto laser = backend::laser();
                        laser->calibrate(apptest::data_file("korrin_small.csv"));
                        // The page stays current while the mode changes under it, so no activation
                        // puts manual mode back and the wheel notch meets the ModeError.
                        laser->set_mode(vorlanelasers::LaserMode::TUNE);
                    },
                    false, "ModeError: Laser not in manual mode."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace manualtest
