#include "main_window.h"

#include <QApplication>
#include <QIcon>
#include <QStatusBar>

#include "constants_gui.h"
#include "loggers_handlers/install.h"

#include <vorlanelasers/laser.h>
#include <vorlanelasers/log.h>

namespace {
const auto logger = vorlanelasers::log::get_logger("app.main_window");
}  // namespace

void setup_application(QApplication& app) {
    QApplication::setOrganizationName(constants_gui::ORGANIZATION_NAME);
    app.setStyleSheet(constants_gui::STYLE_SHEET);
}

MainWindow::MainWindow(QWidget* parent, const TabPages& pages) : QMainWindow(parent) {
    setWindowTitle(constants_gui::WINDOW_TITLE);
    setFixedSize(constants_gui::WINDOW_WIDTH, constants_gui::WINDOW_HEIGHT);
    setWindowIcon(QIcon(":/icons/icon"));

    auto* status_bar = new QStatusBar(this);
    setStatusBar(status_bar);

    // From here on everything logged reaches the log file, this status bar, the critical
    // dialog and the terminal.
    loggers_handlers::install_log_handlers(status_bar);
    // Each run's log file starts with what was running, so a lab log can be matched to a version.
    VL_INFO(logger, "{} started (driver library {})", constants_gui::WINDOW_TITLE,
            vorlanelasers::version());

    main_widget_ = new MainWidget(this, pages);
    setCentralWidget(main_widget_);
    show();
}
