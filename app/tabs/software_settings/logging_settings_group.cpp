/*
 * Lets the operator choose the log folder and three log levels, and writes each change to the
 * settings store before announcing it. The level boxes share one path: add_level_control registers
 * a box with its store key and message, and a single handler serves them all. refresh_display goes
 * the other way, from store to widgets, with signals live, so a box that moves runs that handler
 * too.
 */
#include "tabs/software_settings/logging_settings_group.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <vorlanelasers/log.h>

#include "loggers_handlers/file_logger.h"
#include "support/event_guard.h"
#include "settings/settings_manager.h"
#include "tabs/software_settings/log_rotation_group.h"
#include "tabs/software_settings/stored_values.h"

namespace {

auto logger() {
    static auto l = vorlanelasers::log::get_logger("app.tabs.software_settings.logging_settings_group");
    return l;
}

// These names are both the boxes' texts and the stored values. refresh_display looks a stored name
// up among them, so renaming one would leave settings that already hold the old name without a
// match.
const QStringList LEVEL_NAMES = {"DEBUG", "INFO", "WARNING", "ERROR", "CRITICAL"};

}  // namespace

LoggingSettingsGroup::LoggingSettingsGroup(QWidget* parent) : QGroupBox("Log Settings", parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(15, 10, 15, 10);
    layout->setSpacing(10);

    auto* dir_row = new QHBoxLayout;
    dir_row->addWidget(new QLabel("Log Directory:", this));
    log_dir_label_ = new QLabel(this);
    log_dir_label_->setWordWrap(true);
    log_dir_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    dir_row->addWidget(log_dir_label_, 1);
    change_button_ = new QPushButton("Change", this);
    change_button_->setMinimumWidth(120);
    dir_row->addWidget(change_button_);
    layout->addLayout(dir_row);

    auto* form = new QFormLayout;
    // Each call also adds an entry to level_controls_, so all three must come before the loop that
    // connects them.
    log_file_level_ = add_level_control("log_file", "Log file level changed to: ", "Log File Level");
    status_bar_level_ = add_level_control("status_bar", "Status bar log level changed to: ", "Status Bar Level");
    terminal_level_ = add_level_control("terminal", "Terminal log level changed to: ", "Terminal Level");
    form->addRow("Log File Level:", log_file_level_);
    form->addRow("Status Bar Level:", status_bar_level_);
    form->addRow("Terminal Level:", terminal_level_);
    layout->addLayout(form);

    rotation_group_ = new LogRotationGroup(this);
    rotation_group_->setMaximumWidth(260);
    layout->addWidget(rotation_group_);

    connect(change_button_, &QPushButton::clicked, this,
            vl::guard("LoggingSettingsGroup.change_log_dir", [this] { change_log_dir(); }));
    // Connected only after the boxes are filled: adding items to an empty box selects the first
    // one, which would otherwise write DEBUG to the store. The lambda keeps its own copy of the
    // control, so it does not depend on the vector's storage.
    for (const LevelControl& control : level_controls_) {
        connect(control.box, &QComboBox::currentTextChanged, this,
                vl::guard("LoggingSettingsGroup.level_changed",
                          [this, control](const QString& level) { on_level_changed(control, level); }));
    }
}

// The key and announcement are kept as bare pointers, so they must outlive the group; string
// literals do.
QComboBox* LoggingSettingsGroup::add_level_control(const char* key, const char* announcement,
                                                   const QString& accessible_name) {
    auto* box = new QComboBox(this);
    box->addItems(LEVEL_NAMES);
    // As wide as its longest level name needs, no wider.
    box->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    box->setAccessibleName(accessible_name);
    level_controls_.push_back({box, key, announcement});
    return box;
}

void LoggingSettingsGroup::refresh_display() {
    // Without a stored folder the label keeps its text.
    if (const auto dir = software_settings::stored_string({"logging", "dir"})) {
        log_dir_label_->setText(QString::fromStdString(*dir));
    }
    const auto levels = settings::SettingsManager::get({"logging", "level"});
    for (const LevelControl& control : level_controls_) {
        // A missing level reads as INFO; a name the box does not offer leaves it as it is.
        QString level = "INFO";
        if (const auto stored = levels.find(control.key)) {
            // A stored level that is not text leaves the box alone, unlike a missing one, which
            // counts as INFO.
            if (!stored->is_string()) continue;
            level = QString::fromStdString(stored->as_string());
        }
        const int index = control.box->findText(level);
        // A box that moves is stored again: with no stored level, a box at DEBUG goes to INFO, and
        // on_level_changed writes INFO to the store. A box already at that index emits nothing.
        if (index >= 0) control.box->setCurrentIndex(index);
    }
    rotation_group_->refresh_display();
}

void LoggingSettingsGroup::change_log_dir() {
    const std::string current = software_settings::stored_string({"logging", "dir"}).value_or(std::string());
    const QString current_dir = QString::fromStdString(current);
    // An empty answer or the same text ends the change with store and label untouched.
    const QString new_dir = dialogs_.choose_directory(this, "Select Log Directory", current_dir);
    // Compared as text: the same folder spelt another way still starts a new log file there.
    if (new_dir.isEmpty() || new_dir == current_dir) return;
    // The new folder must take a log file before it replaces the old one; records are not lost
    // to a folder that cannot be written.
    if (const auto handler = loggers_handlers::FileLogger::instance()) {
        // On a problem the method returns before the store and the label change, so both still
        // name the old folder. Without a file logger there is nothing to ask, and the folder is
        // stored unchecked.
        if (const auto problem = handler->prepareLogPath(new_dir)) {
            VL_WARNING(logger(), "The log folder '{}' cannot be used ({}); log files stay in '{}'",
                       new_dir.toStdString(), *problem, current);
            return;
        }
    }
    settings::SettingsManager::set({"logging", "dir"}, new_dir.toStdString());
    VL_INFO(logger(), "Log directory changed from '{}' to '{}'", current, new_dir.toStdString());
    // The label follows last, so it shows the new folder only once the store has taken it.
    log_dir_label_->setText(new_dir);
}

void LoggingSettingsGroup::on_level_changed(const LevelControl& control, const QString& level) {
    settings::SettingsManager::set({"logging", "level", control.key}, level.toStdString());
    // The announcement brings its own colon and blank, giving for example "Log file level changed
    // to: DEBUG".
    VL_INFO(logger(), "{}{}", control.announcement, level.toStdString());
}
