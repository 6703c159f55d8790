#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

#include "main_widget.h"
#include "tabs/tab_page.h"
#include "vorlane_board/board_config.h"
#include "vorlane_board/in_process_port.h"
#include "vorlane_board/virtual_board.h"
#include "vorlanelasers/log.h"

class QLabel;
class QTabWidget;

namespace apptest {

// The main window installs the application's log handlers on the root; this puts the root's
// handlers and level back as they were when it was made, so later tests log as before.
class RootHandlersRestored {
public:
    RootHandlersRestored() : handlers_(vorlanelasers::log::handlers()), level_(vorlanelasers::log::root_level()) {}
    ~RootHandlersRestored() {
        vorlanelasers::log::clear_handlers();
        for (const auto& h : handlers_) vorlanelasers::log::add_handler(h);
        vorlanelasers::log::set_root_level(level_);
    }
    RootHandlersRestored(const RootHandlersRestored&) = delete;
    RootHandlersRestored& operator=(const RootHandlersRestored&) = delete;

private:
    std::vector<vorlanelasers::log::Handler> handlers_;
    vorlanelasers::log::Level level_;
};

// A calibration file of the test data folder.
std::filesystem::path data_file(const std::string& name);

// What the tab hooks saw, in call order ("Tune.on_deactivate", "Sweep.on_create", ...), and
// whether the laser handle was filled at each call.
struct HookLog {
    std::vector<std::string> calls;
    std::vector<bool> with_laser;
    // A hook name ("Manual.on_activate") that throws when called.
    std::string throwing;
    // Called at every hook with its name, after it was recorded.
    std::function<void(const std::string& call)> observe;
};

// A page that records its hooks.
class RecordingPage : public QWidget, public TabPage {
public:
    RecordingPage(std::string name, HookLog& log, QWidget* parent);

    void on_activate() override { record("on_activate"); }
    void on_deactivate() override { record("on_deactivate"); }
    void on_create() override { record("on_create"); }
    void _on_laser_connected() override { record("_on_laser_connected"); }
    void _on_laser_calibrated() override { record("_on_laser_calibrated"); }

private:
    void record(const std::string& hook);
    std::string name_;
    HookLog& log_;
};

// The product's pages except Tune, Manual, Serial Commander, Software Settings and Sweep,
// which record into the log. About stays the real page (it has no hooks).
TabPages recording_pages(HookLog& log);

// The tab controller's look, for comparing with a row of the state table.
struct TabState {
    std::string current;
    std::vector<std::string> labels;   // in tab order
    std::vector<std::string> enabled;  // in tab order
    bool operator==(const TabState&) const = default;
};
TabState tab_state(const QTabWidget* tabs);
void PrintTo(const TabState& state, std::ostream* os);

// True when the lamp label shows the image of the given resource (":/images/led_green").
bool lamp_shows(const QLabel* lamp, const char* resource);

// A laser on an in-process virtual board, published in the laser handle as the connection
// worker does, then the Connection group told that the attempt succeeded. `port`, when given,
// receives the port the link uses (owned by the link).
std::shared_ptr<vorlane_board::VirtualBoard> connect_in_process(MainWidget& main, vorlane_board::BoardConfig config = {},
                                                                vorlane_board::InProcessPort** port = nullptr);

// Picks the calibration file in the Calibration group and presses "Load File".
void load_calibration(MainWidget& main, const std::filesystem::path& file);

// Offers a port path (a pseudo-terminal of vorlane-board-sim) in the GUI's port list while it
// lives; the list is read when the Connection group is built.
class ExtraPortEnvironment {
public:
    explicit ExtraPortEnvironment(const QString& port);
    ~ExtraPortEnvironment();
    ExtraPortEnvironment(const ExtraPortEnvironment&) = delete;
    ExtraPortEnvironment& operator=(const ExtraPortEnvironment&) = delete;

private:
    QByteArray old_;
};

// Picks the port in the Connection group, presses Connect and waits (at most 20 s) until the
// connection worker reports success. Fatal test failure otherwise: call it through
// ASSERT_NO_FATAL_FAILURE.
void connect_over_port(MainWidget& main, const QString& port);

// What the operator does, for tables of scenarios.
enum class Step { Connect, TurnOn, TurnOff, LoadTalven, LoadKorrin, LoadBroken, SelectTune, Disconnect };

// Runs the steps through the side bar's buttons; Connect puts a fresh in-process board into
// `board`.
void run_steps(MainWidget& main, const std::vector<Step>& steps, std::shared_ptr<vorlane_board::VirtualBoard>& board);

// Empties the laser handle after each test.
class AppTest : public ::testing::Test {
protected:
    void TearDown() override;
};

}  // namespace apptest
