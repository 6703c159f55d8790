// Measures what the application costs while nobody touches it (not a test):
//
//   app_idle_cpu <TALVEN calibration file> <tab> [seconds]
//
// <tab> is one of manual, tune, sweep, sweeping (the Sweep tab with an endless sweep of a
// 0.1 nm span running: a busy bar), counting (the same sweep counted to 65535 passes: a bar
// that shows the passes done). The main window is built as in the product, connected to an in-process
// virtual board, switched on and calibrated, the tab made current; after a second to settle it
// idles for the given seconds (10 by default) and prints the process CPU time over that time as
// a percentage of one core, the paints and the event-loop wake-ups per second. Run it offscreen
// or under Xvfb (QT_QPA_PLATFORM=xcb with DISPLAY set).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <sys/resource.h>

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include "paint_counter.h"
#include "support/backend.h"
#include "support/event_guard.h"
#include "widget_kit_hooks.h"
#include "main_window.h"
#include "side_bar/side_bar_widget.h"
#include "tabs/sweep/sweep_widget.h"
#include "vorlane_board/cycler_table.h"
#include "vorlane_board/in_process_port.h"
#include "vorlane_board/virtual_board.h"
#include "vorlanelasers/comm.h"
#include "vorlanelasers/laser.h"
#include "widget_kit/slider_control_min_max.h"
#include "widget_kit/vl_slider.h"

using namespace std::chrono_literals;

namespace {

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void run_loop_for(std::chrono::milliseconds interval) {
    QEventLoop loop;
    QTimer::singleShot(interval, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

int main(int argc, char* argv[]) {
    Q_INIT_RESOURCE(resources);
    QTemporaryDir home;
    qputenv("APPDATA", home.path().toLocal8Bit());
    vl::GuardedApplication app(argc, argv);
    install_widget_kit_hooks();
    setup_application(app);
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: app_idle_cpu <TALVEN calibration file> manual|tune|sweep|sweeping|counting [seconds]\n");
        return 2;
    }
    const QString calibration_file = QString::fromLocal8Bit(argv[1]);
    const std::string tab = argv[2];
    const int seconds = argc == 4 ? std::atoi(argv[3]) : 10;
    if (seconds <= 0) return 2;

    int status = 0;
    {
        MainWindow window;
        MainWidget* main = window.main_widget();
        SideBarWidget* bar = main->side_bar();
        vorlane_board::BoardConfig config;
        config.serial_number = "VL-T-0042";
        config.cycler_table = vorlane_board::load_cycler_table(calibration_file.toStdString());
        auto board = std::make_shared<vorlane_board::VirtualBoard>(config);
        auto comm = std::make_unique<vorlanelasers::Communication>(
            "virtual", std::make_unique<vorlane_board::InProcessPort>(board), 50ms);
        backend::set_laser(std::make_shared<vorlanelasers::Laser>(std::move(comm)));
        bar->connection_widget()->_on_connection_finished(true);
        bar->system_widget()->toggle_button()->click();
        bar->calibration_widget()->set_file_chooser([calibration_file](QWidget*) { return calibration_file; });
        bar->calibration_widget()->load_button()->click();

        if (tab == "manual") {
            main->tabs()->setCurrentWidget(main->manual_page());
        } else if (tab == "tune") {
            main->tabs()->setCurrentWidget(main->tune_page());
        } else if (tab == "sweep" || tab == "sweeping" || tab == "counting") {
            auto* sweep = static_cast<SweepWidget*>(main->sweep_page());
            main->tabs()->setCurrentWidget(sweep);
            if (tab != "sweep" && sweep->range_control() != nullptr) {
                VL_SliderControlMinMaxWithFlexibleRange* range = sweep->range_control();
                range->minSlider()->setValue(range->real2SliderValue(1540.0));
                range->maxSlider()->setValue(range->real2SliderValue(1540.1));
                if (tab == "counting") sweep->count_box()->setValue(65535);
                sweep->start_button()->click();
            }
        } else {
            std::fprintf(stderr, "unknown tab %s\n", tab.c_str());
            status = 2;
        }

        if (status == 0) {
            run_loop_for(1s);
            apptest::PaintCounter paints;
            int wakeups = 0;
            const auto counter = QObject::connect(QAbstractEventDispatcher::instance(),
                                                  &QAbstractEventDispatcher::awake, [&] { ++wakeups; });
            QElapsedTimer wall;
            wall.start();
            const double cpu_before = cpu_seconds();
            run_loop_for(std::chrono::seconds(seconds));
            const double cpu = cpu_seconds() - cpu_before;
            const double elapsed = static_cast<double>(wall.nsecsElapsed()) / 1e9;
            QObject::disconnect(counter);
            std::printf("%s: %.2f %% of a core over %.1f s, %.1f paints/s, %.1f wake-ups/s\n", tab.c_str(),
                        100.0 * cpu / elapsed, elapsed, paints.total() / elapsed, wakeups / elapsed);
            std::printf("painted: %s\n", paints.summary().c_str());
        }
    }
    backend::reset_laser();
    return status;
}
