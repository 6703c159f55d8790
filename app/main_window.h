#pragma once

#include <QMainWindow>

#include "main_widget.h"

class QApplication;
class QCloseEvent;

// Organisation name and style sheet; called on the application object before any window exists.
void setup_application(QApplication& app);

// SIGINT, SIGTERM and SIGHUP close the application as closing its windows does, so a connected
// laser gets its close sequence. The handler only writes a byte to a pipe that the event loop
// watches; a second signal while that quit runs ends the process at once.
void quit_on_signals(QApplication& app);

// The one fixed-size main window: status bar, log handlers, the tab controller in the middle.
// It shows itself at the end of its construction.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr, const TabPages& pages = TabPages::standard());

    MainWidget* main_widget() const { return main_widget_; }

protected:
    // A connection attempt still running ends with the window (at its next pause or reply); a
    // ramp running on this thread stops at its pause, and the window closes once it returned.
    void closeEvent(QCloseEvent* event) override;

private:
    MainWidget* main_widget_;
};
