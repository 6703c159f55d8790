/*
 * Keeps a remote-control server in step with the settings store. An edit is written to the store
 * first; apply() then reads the store back and starts, restarts or stops the server to match.
 * refresh_display shows the stored values with signals blocked and joins the same path once.
 * Between calls server_ and running_ go together: both are set while the server listens and both
 * are empty when it is off. If listening fails, the setting itself is switched off.
 */
#include "tabs/software_settings/remote_control_group.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QSpinBox>

#include <vorlanelasers/laser.h>
#include <vorlanelasers/log.h>
#include <vorlanelasers/version.h>
#include <vorlane_remote/remote_server.h>

#include "settings/settings_manager.h"
#include "support/backend.h"
#include "support/event_guard.h"
#include "tabs/software_settings/stored_values.h"

namespace {

auto logger() {
    static auto l = vorlanelasers::log::get_logger("app.tabs.software_settings.remote_control_group");
    return l;
}

// The edit handlers write and stored() reads through these same paths, so the two sides cannot
// drift apart.
const settings::KeyPath ENABLED = {"remote", "enabled"};
const settings::KeyPath PORT = {"remote", "port"};
const settings::KeyPath ALLOW_OTHER = {"remote", "allow_other_computers"};
const settings::KeyPath ALLOW_LIST = {"remote", "allow_list"};
const settings::KeyPath IDLE_TIMEOUT = {"remote", "idle_timeout_s"};

// Shown until the first refresh, and used when the stored number is missing or out of range.
constexpr int DEFAULT_PORT = 5025;
constexpr int DEFAULT_IDLE_TIMEOUT_S = 600;

// A number out of range is replaced, not clamped: with bounds 0 to 100 and a fallback of 50, a
// stored 101 gives 50. The test runs on the 64-bit value, so a huge number is rejected before the
// cast could change it.
int stored_in_range(const settings::KeyPath& path, std::int64_t min, std::int64_t max, int fallback) {
    const auto value = software_settings::stored_int(path);
    if (!value || *value < min || *value > max) return fallback;
    return static_cast<int>(*value);
}

// The allow-list's entries: addresses or ADDRESS/BITS, separated by commas or spaces. An entry
// that is neither is logged and left out.
std::vector<vorlane_remote::Subnet> allowed_subnets(const QString& text) {
    std::vector<vorlane_remote::Subnet> subnets;
    // A run of commas and blanks counts as one separator, so "a, b  c" gives three entries. Blank
    // text gives none.
    static const QRegularExpression separators("[,\\s]+");
    for (const QString& entry : text.split(separators, Qt::SkipEmptyParts)) {
        if (const auto subnet = vorlane_remote::parse_subnet(entry)) {
            subnets.push_back(*subnet);
        } else {
            VL_WARNING(logger(), "Remote control allow-list entry '{}' is not an address or ADDRESS/BITS; it is ignored",
                       entry.toStdString());
        }
    }
    return subnets;
}

QSpinBox* number_box(QWidget* parent, std::int64_t min, std::int64_t max, const QString& accessible_name) {
    auto* box = new QSpinBox(parent);
    // The range must be set before the caller sets a value: a new QSpinBox ends at 99 and would
    // cut a port of 5025 down to that.
    box->setRange(static_cast<int>(min), static_cast<int>(max));
    box->setAccessibleName(accessible_name);
    // A typed number counts once it is complete (Enter or leaving the field): every keystroke
    // would otherwise restart the server on a port the operator did not mean.
    box->setKeyboardTracking(false);
    // As wide as its widest value needs, no wider.
    box->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return box;
}

}  // namespace

RemoteControlGroup::RemoteControlGroup(QWidget* parent) : QGroupBox("Remote control", parent) {
    auto* form = new QFormLayout(this);
    form->setContentsMargins(15, 10, 15, 10);

    enable_ = new QCheckBox("Enable remote control", this);
    port_ = number_box(this, settings::REMOTE_PORT_MIN, settings::REMOTE_PORT_MAX, "Remote control port");
    // Qt shows this text in place of the number while the box stands at its minimum,
    // REMOTE_PORT_MIN.
    port_->setSpecialValueText("Any free port");
    port_->setValue(DEFAULT_PORT);
    allow_other_ = new QCheckBox("Allow other computers", this);
    allow_list_ = new QLineEdit(this);
    allow_list_->setAccessibleName("Allowed addresses");
    allow_list_->setPlaceholderText("e.g. 192.168.1.0/24");
    allow_list_->setToolTip("Other computers are served only from these addresses (ADDRESS or ADDRESS/BITS, "
                            "separated by commas); this computer always is.");
    idle_timeout_ = number_box(this, settings::REMOTE_IDLE_TIMEOUT_MIN_S, settings::REMOTE_IDLE_TIMEOUT_MAX_S,
                               "Remote control idle time-out");
    idle_timeout_->setSuffix(" s");
    idle_timeout_->setValue(DEFAULT_IDLE_TIMEOUT_S);
    status_ = new QLabel(this);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    form->addRow(enable_);
    form->addRow("Port:", port_);
    form->addRow(allow_other_);
    form->addRow("Allowed addresses:", allow_list_);
    form->addRow("Idle time-out:", idle_timeout_);
    form->addRow("State:", status_);
    show_state();

    // Wraps a store action into a guarded slot. Storing must come before apply(), which reads the
    // store and not the widgets. The generic parameter lets the same wrapper serve check boxes
    // (bool) and spin boxes (int).
    const auto edit = [this](const char* where, auto store) {
        return vl::guard(where, [this, store](auto value) {
            store(value);
            apply();
        });
    };
    // Connected after the defaults are set, so building the group neither writes them to the store
    // nor starts a server.
    connect(enable_, &QCheckBox::toggled, this,
            edit("RemoteControlGroup.enabled", [](bool on) { settings::SettingsManager::set(ENABLED, on); }));
    connect(port_, &QSpinBox::valueChanged, this,
            edit("RemoteControlGroup.port", [](int port) { settings::SettingsManager::set(PORT, port); }));
    connect(allow_other_, &QCheckBox::toggled, this, edit("RemoteControlGroup.allow_other", [this](bool on) {
                settings::SettingsManager::set(ALLOW_OTHER, on);
                allow_list_->setEnabled(on);
            }));
    connect(idle_timeout_, &QSpinBox::valueChanged, this, edit("RemoteControlGroup.idle_timeout", [](int seconds) {
                settings::SettingsManager::set(IDLE_TIMEOUT, seconds);
            }));
    connect(allow_list_, &QLineEdit::editingFinished, this, vl::guard("RemoteControlGroup.allow_list", [this] {
                // editingFinished also comes when the field merely loses focus, and unchanged text
                // then needs no write. A missing stored list equals no text, so even an empty
                // field is stored once in that case.
                if (allow_list_->text().toStdString() == software_settings::stored_string(ALLOW_LIST)) return;
                settings::SettingsManager::set(ALLOW_LIST, allow_list_->text().toStdString());
                apply();
            }));
    // Matches the unchecked "Allow other computers" box until refresh_display sets both.
    allow_list_->setEnabled(false);
}

// Defined where the server's full type is known, so that the owned server can be destroyed.
RemoteControlGroup::~RemoteControlGroup() = default;

// The port the server reports, which can differ from the stored one when any free port was asked
// for; 0 while off.
quint16 RemoteControlGroup::listening_port() const { return server_ ? server_->port() : 0; }

// Gives every field a usable value: a missing switch reads as off, a missing list as empty, and an
// unusable number as its default.
RemoteControlGroup::Wanted RemoteControlGroup::stored() {
    Wanted wanted;
    wanted.enabled = software_settings::stored_bool(ENABLED).value_or(false);
    wanted.port = stored_in_range(PORT, settings::REMOTE_PORT_MIN, settings::REMOTE_PORT_MAX, DEFAULT_PORT);
    wanted.allow_other = software_settings::stored_bool(ALLOW_OTHER).value_or(false);
    wanted.allow_list = QString::fromStdString(software_settings::stored_string(ALLOW_LIST).value_or(""));
    wanted.idle_timeout_s = stored_in_range(IDLE_TIMEOUT, settings::REMOTE_IDLE_TIMEOUT_MIN_S,
                                            settings::REMOTE_IDLE_TIMEOUT_MAX_S, DEFAULT_IDLE_TIMEOUT_S);
    return wanted;
}

void RemoteControlGroup::refresh_display() {
    const Wanted wanted = stored();
    {
        // Shown as stored; the server follows below, once.
        const QSignalBlocker b1(enable_), b2(port_), b3(allow_other_), b4(allow_list_), b5(idle_timeout_);
        enable_->setChecked(wanted.enabled);
        port_->setValue(wanted.port);
        allow_other_->setChecked(wanted.allow_other);
        allow_list_->setText(wanted.allow_list);
        // Done by hand because the box's signal, which normally enables the field, is blocked
        // here.
        allow_list_->setEnabled(wanted.allow_other);
        idle_timeout_->setValue(wanted.idle_timeout_s);
    }
    apply();
}

// Compares what is stored with what runs and does the least that makes them agree. Calling it
// again without a change does nothing, so connected clients are not disturbed.
void RemoteControlGroup::apply() {
    const Wanted wanted = stored();
    if (!wanted.enabled) {
        if (server_) {
            // Only a server that was running is stopped and reported; with none, an edit made
            // while remote control is off is just stored.
            stop();
            VL_INFO(logger(), "Remote control stopped");
        }
        return;
    }
    if (server_ && running_ == wanted) return;
    // The old server must release its port first: if only the time-out went from 600 to 300, the
    // new one listens on the same port.
    if (server_) stop();
    start(wanted);
}

void RemoteControlGroup::start(const Wanted& wanted) {
    vorlane_remote::ServerConfig config;
    // Loopback only unless other computers are allowed; then every interface, and the server
    // serves other computers only from the allow-list.
    config.address = QHostAddress(wanted.allow_other ? QHostAddress::Any : QHostAddress::LocalHost);
    config.port = static_cast<quint16>(wanted.port);
    // The list is parsed only when it is used, so bad entries are not logged while other computers
    // are shut out.
    if (wanted.allow_other) config.allowed = allowed_subnets(wanted.allow_list);
    config.idle_timeout = std::chrono::seconds(wanted.idle_timeout_s);
    // Reported here, under this group's logger, from the signals.
    config.log_events = false;

    // Commands run on this thread between two events, never inside a tab's handler, so the
    // laser they get stays in the handle for the whole operation.
    auto laser = [] { return backend::laser().get(); };
    server_ = std::make_unique<vorlane_remote::RemoteServer>(laser, vorlane_remote::ProgramIdentity{
                                                                        "vorlane-gui", vorlanelasers::version()},
                                                             config);
    // The signals are connected before listen(), so the first client is already reported.
    connect(server_.get(), &vorlane_remote::RemoteServer::clientConnected, this, [](const QString& address) {
        VL_INFO(logger(), "Remote client {} connected", address.toStdString());
    });
    connect(server_.get(), &vorlane_remote::RemoteServer::clientDisconnected, this,
            [](const QString& address, const QString& reason) {
                VL_INFO(logger(), "Remote client {} left: {}", address.toStdString(), reason.toStdString());
            });
    connect(server_.get(), &vorlane_remote::RemoteServer::clientRefused, this,
            [](const QString& address, const QString& reason) {
                VL_WARNING(logger(), "Remote client {} refused: {}", address.toStdString(), reason.toStdString());
            });
    // Passed straight on as this group's own signal.
    connect(server_.get(), &vorlane_remote::RemoteServer::laserCommanded, this, &RemoteControlGroup::laserCommanded);

    if (!server_->listen()) {
        // Taken before the reset, since the server that holds the error text is destroyed next.
        const QString reason = server_->errorString();
        server_.reset();
        running_.reset();
        // Never left looking switched on: the box and the store go back off.
        settings::SettingsManager::set(ENABLED, false);
        {
            // Unblocked, unchecking the box would run its edit handler and enter apply() again
            // from within start().
            const QSignalBlocker blocker(enable_);
            enable_->setChecked(false);
        }
        show_state();
        // Names the port that was asked for, as there is no longer a server to report one.
        VL_WARNING(logger(), "Remote control could not listen on {}: {}; remote control is off",
                   vorlane_remote::endpoint_text(config.address, config.port).toStdString(), reason.toStdString());
        return;
    }
    // Keeps the request, not the port obtained. With any free port asked for, the next apply()
    // still finds the two equal and does not restart the server.
    running_ = wanted;
    show_state();
    VL_INFO(logger(), "Remote control listening on {}",
            vorlane_remote::endpoint_text(config.address, server_->port()).toStdString());
}

// Needs a server: both calls in apply() test server_ first.
void RemoteControlGroup::stop() {
    // Its clients are told "server closed" (and logged) before it goes.
    server_->close();
    server_.reset();
    running_.reset();
    // Comes after the reset, because the text shown depends on server_ alone.
    show_state();
}

void RemoteControlGroup::show_state() {
    if (!server_) {
        status_->setText("Off");
        return;
    }
    // Shows the server's own port, so the operator sees the real number even when any free port
    // was chosen.
    status_->setText("Listening on " + vorlane_remote::endpoint_text(server_->config().address, server_->port()));
}
