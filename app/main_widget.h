#pragma once

#include <functional>
#include <vector>

#include <QWidget>

class QTabWidget;
class SideBarWidget;

// Builds the tab controller's six pages. The standard set is the product's; tests put pages
// of their own in some places to watch the hooks.
struct TabPages {
    using Make = std::function<QWidget*(QWidget* parent)>;
    Make tune, manual, serial, software_settings, about, sweep;

    static TabPages standard();
};

// The tab controller: side bar on the left, tab group on the right. It turns the side bar's
// connected / system on / calibrated events into the enabled tabs, the current tab and the
// presence of the "Mode: Sweep" tab, and calls the pages' hooks as the current tab changes.
class MainWidget : public QWidget {
    Q_OBJECT

public:
    explicit MainWidget(QWidget* parent = nullptr, const TabPages& pages = TabPages::standard());

    void _laser_connected(bool status);
    void _laser_on(bool status);
    void _laser_calibrated(bool calibrated);
    // Applies one row of the state table: About and Software Settings are always enabled; the
    // Sweep page enters the tab group (at the front) only when enabled with a TALVEN laser.
    void _update_state(QWidget* initial_tab, std::vector<QWidget*> enabled_tabs);
    void _on_tab_changed(int index);

    SideBarWidget* side_bar() const { return side_bar_; }
    QTabWidget* tabs() const { return tabs_; }
    QWidget* current_tab() const { return _current_tab; }

    QWidget* tune_page() const { return tune_; }
    QWidget* manual_page() const { return manual_; }
    QWidget* serial_page() const { return serial_; }
    QWidget* software_settings_page() const { return software_settings_; }
    QWidget* about_page() const { return about_; }
    QWidget* sweep_page() const { return sweep_; }
    // In list order: Tune, Manual, Serial Commander, Software Settings, About, Sweep.
    const std::vector<QWidget*>& pages() const { return pages_; }

private:
    SideBarWidget* side_bar_;
    QTabWidget* tabs_;
    QWidget* tune_;
    QWidget* manual_;
    QWidget* serial_;
    QWidget* software_settings_;
    QWidget* about_;
    QWidget* sweep_;
    std::vector<QWidget*> pages_;
    QWidget* _current_tab = nullptr;
};
