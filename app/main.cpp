#include <QTimer>

#include "support/backend.h"
#include "support/event_guard.h"
#include "widget_kit_hooks.h"
#include "main_window.h"
#include "settings/settings_manager.h"
#include "side_bar/io_widget.h"
#include "side_bar/side_bar_widget.h"

#include <QComboBox>
#include <QPushButton>

namespace {

// VORLANE_CONNECT_PORT names a port of the list to connect to at start, as if the operator had
// picked it and pressed Connect (scripted runs against the virtual board).
void connect_at_start(MainWindow& window) {
    const QString port = qEnvironmentVariable("VORLANE_CONNECT_PORT");
    if (port.isEmpty()) return;
    ConnectionWidget* connection = window.main_widget()->side_bar()->connection_widget();
    const int index = connection->port_list()->findText(port);
    if (index < 0) return;
    connection->port_list()->setCurrentIndex(index);
    connection->connect_button()->click();
}

}  // namespace

int main(int argc, char* argv[]) {
    Q_INIT_RESOURCE(resources);
    vl::GuardedApplication app(argc, argv);
    install_widget_kit_hooks();
    setup_application(app);
    quit_on_signals(app);
    // The configuration folder exists before the settings store and the log file need it; a
    // folder that cannot be created is reported by the store once the log handlers are up.
    settings::SettingsManager::create_config_dir();

    int status = 0;
    {
        MainWindow window;
        QTimer::singleShot(0, &window, vl::guard("connect_at_start", [&window] { connect_at_start(window); }));
        status = app.exec();
    }
    // A laser still connected is dropped while the application object exists; its link runs
    // the close sequence as it goes.
    backend::reset_laser();
    return status;
}
