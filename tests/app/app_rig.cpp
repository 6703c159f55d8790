/*
 * Helpers with which the widget tests drive the main window and read back what it shows. Operator
 * actions click the widgets' own buttons, except that connect_in_process builds board, port, link
 * and laser itself, and the Tune tab is selected directly. Recording pages replace five of the
 * tabs and write their hook calls to a HookLog, which they hold by reference and which must
 * outlive them. The laser handle in backend is shared by all of this, so the fixture resets it
 * after each test.
 */
#include "app_rig.h"

#include <chrono>
#include <ostream>
#include <stdexcept>

#include <QImage>
#include <QLabel>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTabWidget>

#include "support/backend.h"
#include "side_bar/side_bar_widget.h"
#include "tabs/about/about_widget.h"
#include "vorlane_board/in_process_port.h"
#include "vorlanelasers/comm.h"
#include "vorlanelasers/laser.h"

using namespace std::chrono_literals;

namespace apptest {

std::filesystem::path data_file(const std::string& name) { return std::filesystem::path(VL_APP_TEST_DATA) / name; }

// The old value is read in the initialiser list, before the body overwrites the variable.
ExtraPortEnvironment::ExtraPortEnvironment(const QString& port) : old_(qgetenv("VORLANE_EXTRA_PORTS")) {
    qputenv("VORLANE_EXTRA_PORTS", port.toLocal8Bit());
}

ExtraPortEnvironment::~ExtraPortEnvironment() { qputenv("VORLANE_EXTRA_PORTS", old_); }

void connect_over_port(MainWidget& main, const QString& port) {
    ConnectionWidget* connection = main.side_bar()->connection_widget();
    const int index = connection->port_list()->findText(port);
    // findText gives -1 for a port that is not offered; the assertion then leaves this function
    // before anything is clicked.
    ASSERT_GE(index, 0) << port.toStdString();
    connection->port_list()->setCurrentIndex(index);
    connection->connect_button()->click();
    // qWaitFor keeps processing events while it waits, so results delivered through the event loop
    // can arrive. It returns as soon as the state is true.
    ASSERT_TRUE(QTest::qWaitFor([&] { return connection->connection_state(); }, 20000));
}

RecordingPage::RecordingPage(std::string name, HookLog& log, QWidget* parent)
    : QWidget(parent), name_(std::move(name)), log_(log) {}

// The call is logged before observe runs and before the throw, so a hook that fails still appears
// in the log.
void RecordingPage::record(const std::string& hook) {
    const std::string call = name_ + "." + hook;
    log_.calls.push_back(call);
    log_.with_laser.push_back(backend::has_laser());
    if (log_.observe) log_.observe(call);
    if (call == log_.throwing) throw std::runtime_error("hook failed: " + call);
}

TabPages recording_pages(HookLog& log) {
    TabPages pages = TabPages::standard();
    auto recorder = [&log](const char* name) {
        return [&log, name](QWidget* parent) -> QWidget* { return new RecordingPage(name, log, parent); };
    };
    pages.tune = recorder("Tune");
    pages.manual = recorder("Manual");
    pages.serial = recorder("Serial");
    pages.software_settings = recorder("Settings");
    pages.sweep = recorder("Sweep");
    return pages;
}

// With no tab selected the index is -1 and current comes out empty.
TabState tab_state(const QTabWidget* tabs) {
    TabState state;
    state.current = tabs->tabText(tabs->currentIndex()).toStdString();
    for (int i = 0; i < tabs->count(); ++i) {
        state.labels.push_back(tabs->tabText(i).toStdString());
        if (tabs->isTabEnabled(i)) state.enabled.push_back(tabs->tabText(i).toStdString());
    }
    return state;
}

// GoogleTest uses this in failure messages, for example "current About, tabs [About, Tune],
// enabled [About]".
void PrintTo(const TabState& state, std::ostream* os) {
    auto list = [os](const std::vector<std::string>& items) {
        *os << "[";
        for (std::size_t i = 0; i < items.size(); ++i) *os << (i ? ", " : "") << items[i];
        *os << "]";
    };
    *os << "current " << state.current << ", tabs ";
    list(state.labels);
    *os << ", enabled ";
    list(state.enabled);
}

// Compares pixels. The null check matters because an empty lamp would otherwise equal a resource
// that does not exist.
bool lamp_shows(const QLabel* lamp, const char* resource) {
    const QPixmap shown = lamp->pixmap();
    return !shown.isNull() && shown.toImage() == QPixmap(resource).toImage();
}

std::shared_ptr<vorlane_board::VirtualBoard> connect_in_process(MainWidget& main, vorlane_board::BoardConfig config,
                                                                vorlane_board::InProcessPort** port) {
    auto board = std::make_shared<vorlane_board::VirtualBoard>(std::move(config));
    auto io = std::make_unique<vorlane_board::InProcessPort>(board);
    // Taken before the move below, after which io is empty; the pointer is valid only while the
    // link lives.
    if (port) *port = io.get();
    auto comm = std::make_unique<vorlanelasers::Communication>("virtual", std::move(io), 50ms);
    // The handle is filled before the connection widget is told of success, so whatever that call
    // triggers can already find the laser.
    backend::set_laser(std::make_shared<vorlanelasers::Laser>(std::move(comm)));
    main.side_bar()->connection_widget()->_on_connection_finished(true);
    return board;
}

void load_calibration(MainWidget& main, const std::filesystem::path& file) {
    CalibrationWidget* calibration = main.side_bar()->calibration_widget();
    // Answers in place of a file dialog. The path is captured by value because the chooser stays
    // set after this function returns.
    calibration->set_file_chooser([file](QWidget*) { return QString::fromStdString(file.string()); });
    calibration->load_button()->click();
}

void run_steps(MainWidget& main, const std::vector<Step>& steps, std::shared_ptr<vorlane_board::VirtualBoard>& board) {
    for (Step step : steps) {
        switch (step) {
            case Step::Connect: board = connect_in_process(main); break;
            case Step::TurnOn:
            // Both steps are the same click on one toggle, so the state reached by the earlier
            // steps decides which way it goes.
            case Step::TurnOff: main.side_bar()->system_widget()->toggle_button()->click(); break;
            case Step::LoadTalven: load_calibration(main, data_file("talven_small.csv")); break;
            case Step::LoadKorrin: load_calibration(main, data_file("korrin_small.csv")); break;
            case Step::LoadBroken: load_calibration(main, data_file("broken.csv")); break;
            case Step::SelectTune: main.tabs()->setCurrentWidget(main.tune_page()); break;
            // The same button that connect_over_port presses to connect.
            case Step::Disconnect: main.side_bar()->connection_widget()->connect_button()->click(); break;
        }
    }
}

void AppTest::TearDown() { backend::reset_laser(); }

}  // namespace apptest
