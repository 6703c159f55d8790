#pragma once

#include <QMainWindow>

#include "main_widget.h"

class QApplication;

// Organisation name and style sheet; called on the application object before any window exists.
void setup_application(QApplication& app);

// The one fixed-size main window: status bar, log handlers, the tab controller in the middle.
// It shows itself at the end of its construction.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr, const TabPages& pages = TabPages::standard());

    MainWidget* main_widget() const { return main_widget_; }

private:
    MainWidget* main_widget_;
};
