#include "main_window.h"

#include <QApplication>
#include <QIcon>
#include <QStatusBar>

#include "constants_gui.h"
#include "loggers_handlers/install.h"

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

    main_widget_ = new MainWidget(this, pages);
    setCentralWidget(main_widget_);
    show();
}
