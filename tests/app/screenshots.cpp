// Renders the main window in four states (start, connected, switched on with the Manual tab,
// calibrated with a TALVEN table), the Sweep tab with a sweep running, the Tune tab, the
// Software Settings page and the Tune tab's Advanced Settings dialog from the real widgets and
// writes them as PNGs, at the scale it is started with (QT_SCALE_FACTOR):
//
//   app_screenshots <output folder> <TALVEN calibration file> [laser serial number]
//
// The laser is built on an in-process virtual board and published as the connection worker
// does; everything else goes through the side bar's own buttons.
#include <chrono>
#include <cstdio>
#include <memory>

#include <QDir>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>

#include "support/backend.h"
#include "support/event_guard.h"
#include "widget_kit_hooks.h"
#include "main_window.h"
#include "side_bar/side_bar_widget.h"
#include "widget_kit/manual_slider.h"
#include "tabs/manual/manual_widget.h"
#include "widget_kit/slider_control_min_max.h"
#include "tabs/settings_dialog/laser_settings_dialog.h"
#include "tabs/sweep/sweep_widget.h"
#include "tabs/tune/tune_widget.h"
#include "widget_kit/vl_slider.h"
#include "vorlane_board/cycler_table.h"
#include "vorlane_board/in_process_port.h"
#include "vorlane_board/virtual_board.h"
#include "vorlanelasers/comm.h"
#include "vorlanelasers/laser.h"

using namespace std::chrono_literals;

namespace {

// Shots taken at another scale than 100 % (QT_SCALE_FACTOR) carry it in their name:
// tune_tab_150.png at 150 %.
QString scaled_name(const QWidget& widget, const char* name) {
    QString file = QString::fromLatin1(name);
    const int percent = qRound(widget.devicePixelRatioF() * 100.0);
    if (percent != 100) file.insert(file.lastIndexOf(QLatin1Char('.')), QStringLiteral("_%1").arg(percent));
    return file;
}

// Grabs the widget as it is shown now.
bool write_shot(QWidget& widget, const QDir& dir, const char* name) {
    QApplication::processEvents();
    const QString path = dir.filePath(scaled_name(widget, name));
    if (!widget.grab().save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

bool save(MainWindow& window, const QDir& dir, const char* name) { return write_shot(window, dir, name); }

// Switched on: the Manual tab is current with its six controls. Two controls are moved as an
// operator would, so their values go to the board and the Get labels show the read-back.
bool save_manual_tab(MainWindow& window, const QDir& dir) {
    auto* manual = static_cast<ManualWidget*>(window.main_widget()->manual_page());
    if (manual->built()) {
        manual->sliderCurrent()->tickSlider()->setValue(120.0);
        manual->sliderSmallRing()->tickSlider()->setValue(12.5);
    }
    return save(window, dir, "main_window_manual.png");
}

// The Software Settings page, as the operator finds it after loading a calibration.
bool save_software_settings(MainWindow& window, const QDir& dir) {
    QTabWidget* tabs = window.main_widget()->tabs();
    tabs->setCurrentWidget(window.main_widget()->software_settings_page());
    return save(window, dir, "software_settings.png");
}

// The Sweep tab with a narrowed span, a counted sweep of 1000 passes running and the span's
// wavelengths listed. The sweep is aborted again after the shot.
bool save_sweep_tab(MainWindow& window, const QDir& dir) {
    auto* sweep = static_cast<SweepWidget*>(window.main_widget()->sweep_page());
    VL_SliderControlMinMaxWithFlexibleRange* range = sweep->range_control();
    if (range == nullptr) return false;
    window.main_widget()->tabs()->setCurrentWidget(sweep);
    range->minSlider()->setValue(range->real2SliderValue(1540.0));
    range->maxSlider()->setValue(range->real2SliderValue(1540.1));
    sweep->count_box()->setValue(1000);
    sweep->generate_button()->click();
    sweep->start_button()->click();
    const bool ok = save(window, dir, "sweep_tab.png");
    sweep->abort_button()->click();
    return ok;
}

// The Tune tab with the table loaded, the wavelength moved half-way up through the slider.
bool save_tune_tab(MainWindow& window, const QDir& dir) {
    MainWidget* main = window.main_widget();
    main->tabs()->setCurrentWidget(main->tune_page());
    auto* tune = static_cast<TuneWidget*>(main->tune_page());
    if (tune->absolute_control() == nullptr) return false;
    QSlider* slider = tune->absolute_control()->slider();
    slider->setValue(slider->maximum() / 2);
    // The first paint of the ruler sizes the spacers and fields; let the layout follow.
    (void)window.grab();
    QApplication::processEvents();
    return save(window, dir, "tune_tab.png");
}

// The Tune tab's Advanced Settings dialog as the operator opens it.
bool save_advanced_settings(MainWindow& window, const QDir& dir) {
    auto* tune = static_cast<TuneWidget*>(window.main_widget()->tune_page());
    LaserSettingsDialog* dialog = tune->settings_dialog();
    dialog->show();
    const bool ok = write_shot(*dialog, dir, "advanced_settings.png");
    dialog->hide();
    return ok;
}

}  // namespace

int main(int argc, char* argv[]) {
    Q_INIT_RESOURCE(resources);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("APPDATA", home.path().toLocal8Bit());
    qputenv("VORLANE_EXTRA_PORTS", "/dev/ttyVL0");
    vl::GuardedApplication app(argc, argv);
    install_widget_kit_hooks();
    setup_application(app);
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: app_screenshots <output folder> <TALVEN calibration file> [laser serial number]\n");
        return 2;
    }
    const QString serial_number = QString::fromLocal8Bit(argc == 4 ? argv[3] : "VL-T-0042");
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    const QString calibration_file = QString::fromLocal8Bit(argv[2]);
    if (!QDir().mkpath(dir.path())) return 1;

    bool ok = true;
    {
        MainWindow window;
        SideBarWidget* bar = window.main_widget()->side_bar();
        ok = save(window, dir, "main_window_start.png") && ok;

        // The demo table names its laser; the virtual board answers with that serial number so
        // the load is not taken for another laser's calibration.
        vorlane_board::BoardConfig config;
        config.serial_number = serial_number.toStdString();
        config.cycler_table = vorlane_board::load_cycler_table(calibration_file.toStdString());
        auto board = std::make_shared<vorlane_board::VirtualBoard>(config);
        auto comm = std::make_unique<vorlanelasers::Communication>(
            "/dev/ttyVL0", std::make_unique<vorlane_board::InProcessPort>(board), 50ms);
        backend::set_laser(std::make_shared<vorlanelasers::Laser>(std::move(comm)));
        bar->connection_widget()->_on_connection_finished(true);
        ok = save(window, dir, "main_window_connected.png") && ok;

        bar->system_widget()->toggle_button()->click();
        ok = save_manual_tab(window, dir) && ok;
        bar->calibration_widget()->set_file_chooser([calibration_file](QWidget*) { return calibration_file; });
        bar->calibration_widget()->load_button()->click();
        ok = save(window, dir, "main_window_calibrated_talven.png") && ok;
        ok = save_sweep_tab(window, dir) && ok;
        ok = save_tune_tab(window, dir) && ok;
        ok = save_software_settings(window, dir) && ok;
        ok = save_advanced_settings(window, dir) && ok;
    }
    backend::reset_laser();
    return ok ? 0 : 1;
}
