/*
 * Builds the six pages and turns laser events from the side bar into tab states. Each event
 * handler picks a current page and a set of enabled pages and passes both to _update_state, which
 * places or removes the Sweep tab, switches the page and then enables or disables the tabs. A
 * switch that really changes the tab comes back through _on_tab_changed, which runs the page
 * hooks. The laser itself is asked afresh for model and calibration each time, so no copy of its
 * state is kept here.
 */
#include "main_widget.h"

#include <algorithm>
#include <cctype>
#include <string>

#include <QHBoxLayout>
#include <QTabWidget>

#include <vorlanelasers/laser.h>

#include "support/backend.h"
#include "support/event_guard.h"
#include "side_bar/side_bar_widget.h"
#include "tabs/about/about_widget.h"
#include "tabs/manual/manual_widget.h"
#include "tabs/serial/serial_command_widget.h"
#include "tabs/software_settings/remote_control_group.h"
#include "tabs/software_settings/software_settings_widget.h"
#include "tabs/sweep/sweep_widget.h"
#include "tabs/tab_page.h"
#include "tabs/tune/tune_widget.h"

namespace {

template <typename Page>
TabPages::Make make() {
    return [](QWidget* parent) -> QWidget* { return new Page(parent); };
}

// Runs one hook of a page, if the page has the hooks at all, as a handler of its own: an
// error in it ends that hook only.
template <typename Hook>
void call_hook(QWidget* page, const char* where, Hook hook) {
    if (auto* hooks = dynamic_cast<TabPage*>(page)) vl::guarded(where, [&] { hook(*hooks); });
}

// The model is compared without regard to case, so "Talven" matches too; no laser counts as no
// match.
bool laser_is_talven() {
    auto laser = backend::laser();
    if (!laser) return false;
    std::string model = laser->model();
    // The unsigned char parameter matters: toupper is undefined for negative char values.
    std::transform(model.begin(), model.end(), model.begin(), [](unsigned char c) { return std::toupper(c); });
    return model == "TALVEN";
}

bool laser_is_calibrated() {
    auto laser = backend::laser();
    return laser && laser->calibrated();
}

}  // namespace

TabPages TabPages::standard() {
    return {make<TuneWidget>(),  make<ManualWidget>(), make<SerialCommandWidget>(), make<SoftwareSettingsWidget>(),
            make<AboutWidget>(), make<SweepWidget>()};
}

MainWidget::MainWidget(QWidget* parent, const TabPages& pages) : QWidget(parent) {
    side_bar_ = new SideBarWidget(this);
    tabs_ = new QTabWidget(this);

    tune_ = pages.tune(this);
    manual_ = pages.manual(this);
    serial_ = pages.serial(this);
    software_settings_ = pages.software_settings(this);
    about_ = pages.about(this);
    sweep_ = pages.sweep(this);
    // Has to include sweep_ although it has no tab yet: _laser_calibrated passes this list as the
    // enabled set, and _update_state walks it.
    pages_ = {tune_, manual_, serial_, software_settings_, about_, sweep_};
    tabs_->addTab(tune_, "Mode: Tune");
    tabs_->addTab(manual_, "Mode: Manual");
    tabs_->addTab(serial_, "Serial Commander");
    tabs_->addTab(software_settings_, "Software Settings");
    tabs_->addTab(about_, "About");
    // The Sweep page waits outside the tab group until a TALVEN calibration calls for it.
    sweep_->hide();

    auto* row = new QHBoxLayout(this);
    // A narrow border: with 14 pt texts every pixel of height counts in a 600-pixel window.
    row->setContentsMargins(6, 6, 6, 6);
    row->addWidget(side_bar_);
    row->addWidget(tabs_);

    auto connected = side_bar_->sig_laser_connected();
    connect(connected.sender, connected.signal, this,
            vl::guard("MainWidget._laser_connected", [this](bool status) { _laser_connected(status); }));
    auto on = side_bar_->sig_laser_on();
    connect(on.sender, on.signal, this, vl::guard("MainWidget._laser_on", [this](bool status) { _laser_on(status); }));
    auto calibrated = side_bar_->sig_laser_calibrated();
    connect(calibrated.sender, calibrated.signal, this,
            vl::guard("MainWidget._laser_calibrated", [this](bool status) { _laser_calibrated(status); }));

    // What a remote client changed shows on the current page when it reads the laser back.
    if (auto* settings_page = qobject_cast<SoftwareSettingsWidget*>(software_settings_)) {
        connect(settings_page->remote_group(), &RemoteControlGroup::laserCommanded, this,
                vl::guard("MainWidget.remote_command", [this] {
                    call_hook(_current_tab, "on_remote_command", [](TabPage& p) { p.on_remote_command(); });
                }));
    }

    // Taken before currentChanged is connected, so adding the tabs runs no hooks. The first tab
    // added, Tune, is current here; the _update_state call below then deactivates Tune and
    // activates About.
    _current_tab = tabs_->currentWidget();
    connect(tabs_, &QTabWidget::currentChanged, this,
            vl::guard("MainWidget._on_tab_changed", [this](int index) { _on_tab_changed(index); }));

    _update_state(about_, {});
}

void MainWidget::_laser_connected(bool status) {
    if (status) {
        _update_state(serial_, {serial_});
    } else {
        _update_state(about_, {});
    }
}

void MainWidget::_laser_on(bool status) {
    if (!status) {
        _update_state(serial_, {serial_});
        return;
    }
    // Runs on every switch-on, calibrated or not, and before the tabs change.
    call_hook(manual_, "ManualWidget._on_laser_connected", [](TabPage& p) { p._on_laser_connected(); });
    if (laser_is_calibrated()) {
        // The calibration stays with the laser while the system is off; it returns now.
        _laser_calibrated(true);
    } else {
        _update_state(manual_, {manual_, serial_});
    }
}

void MainWidget::_laser_calibrated(bool calibrated) {
    if (!calibrated) {
        _update_state(manual_, {manual_, serial_});
        return;
    }
    call_hook(tune_, "TuneWidget._on_laser_calibrated", [](TabPage& p) { p._on_laser_calibrated(); });
    // Passing all pages is right for other models too: _update_state checks the model again and
    // leaves Sweep out of the group.
    _update_state(laser_is_talven() ? sweep_ : tune_, pages_);
}

// The list is taken by value because two pages are appended; a reference would let a call with
// pages_ grow the member.
void MainWidget::_update_state(QWidget* initial_tab, std::vector<QWidget*> enabled_tabs) {
    enabled_tabs.push_back(about_);
    enabled_tabs.push_back(software_settings_);
    auto enabled = [&](QWidget* page) {
        return std::find(enabled_tabs.begin(), enabled_tabs.end(), page) != enabled_tabs.end();
    };

    if (enabled(sweep_) && laser_is_talven()) {
        // A Sweep tab already present moves to the front rather than appearing twice.
        if (const int at = tabs_->indexOf(sweep_); at > 0) tabs_->removeTab(at);
        // A Sweep tab at position 3 was removed above, so indexOf gives -1 and it is inserted at
        // 0; one already at 0 is left alone. on_create runs in both cases, so it can run more than
        // once for the same page.
        if (tabs_->indexOf(sweep_) != 0) tabs_->insertTab(0, sweep_, "Mode: Sweep");
        call_hook(sweep_, "SweepWidget.on_create", [](TabPage& p) { p.on_create(); });
    } else if (const int at = tabs_->indexOf(sweep_); at >= 0) {
        // removeTab does not delete the page, so it can be inserted again later. If Sweep was
        // current, this already moves to another tab and runs the hooks for it.
        tabs_->removeTab(at);
        sweep_->hide();
    }

    // Switch before disabling: turning off the current tab would make Qt select another one and
    // run hooks for a page nobody asked for. When the page is already current, no hooks run.
    tabs_->setCurrentWidget(initial_tab);

    for (QWidget* page : pages_) {
        // Positions are looked up each time because Sweep at the front shifts the others, putting
        // Tune at 1 instead of 0; a page outside the group gives -1 and is skipped.
        if (const int at = tabs_->indexOf(page); at >= 0) tabs_->setTabEnabled(at, enabled(page));
    }
}

void MainWidget::_on_tab_changed(int index) {
    QWidget* previous = _current_tab;
    // Updated before the hooks run, so current_tab() already names the new page inside them. An
    // index of -1 gives a null page, and then only the old page's hook runs.
    _current_tab = tabs_->widget(index);
    if (previous) call_hook(previous, "on_deactivate", [](TabPage& p) { p.on_deactivate(); });
    if (_current_tab) call_hook(_current_tab, "on_activate", [](TabPage& p) { p.on_activate(); });
}
