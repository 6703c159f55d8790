#include "side_bar/io_widget.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <string>

#include <QComboBox>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QThread>

#include <vorlanelasers/exceptions/errors.h>
#include <vorlanelasers/exceptions/laser_error.h>
#include <vorlanelasers/laser.h>
#include <vorlanelasers/log.h>

#include "support/backend.h"
#include "support/laser_wait.h"
#include "support/event_guard.h"

namespace {
auto logger() {
    static auto l = vorlanelasers::log::get_logger("app.side_bar.io_widget");
    return l;
}

// The port list never gets narrower than its placeholder needs, in whatever font the style
// sheet gives it, so "Select address..." is always whole. Port names longer than the box are
// elided (the drop-down shows them whole).
class PortList : public QComboBox {
public:
    using QComboBox::QComboBox;

    QSize minimumSizeHint() const override {
        QStyleOptionComboBox option;
        initStyleOption(&option);
        const QSize text(fontMetrics().horizontalAdvance(placeholderText()), fontMetrics().height());
        const QSize needed = style()->sizeFromContents(QStyle::CT_ComboBox, &option, text, this);
        return QComboBox::minimumSizeHint().expandedTo(QSize(needed.width(), 0));
    }
    QSize sizeHint() const override { return QComboBox::sizeHint().expandedTo(minimumSizeHint()); }
};
}  // namespace

void ConnectionStop::request() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    source_.request_stop();
    requested_.notify_all();
}

bool ConnectionStop::pause(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    return !requested_.wait_for(lock, duration, [this] { return stopped_; });
}

LaserConnectionWorker::LaserConnectionWorker(QString port, QThread* gui_thread, ConnectionTiming timing,
                                             std::shared_ptr<ConnectionStop> stop)
    : port_(std::move(port)), gui_thread_(gui_thread), timing_(timing), stop_(std::move(stop)) {}

// One attempt: true when the laser is built and published.
bool LaserConnectionWorker::attempt() {
    // The stop token reaches every exchange of the opening and of the laser's construction.
    auto link = std::make_unique<vorlanelasers::Communication>(port_.toStdString(), stop_->token());
    auto laser = std::make_shared<vorlanelasers::Laser>(std::move(link));
    // Built: from now on the laser belongs to the session, not to the attempt.
    laser->comm().set_cancel_token({});
    // The port was opened on this thread; from now on only the GUI thread uses it.
    laser->comm().move_to_thread(gui_thread_);
    backend::set_laser(std::move(laser));
    return true;
}

void LaserConnectionWorker::run() {
    bool success = false;
    vl::guarded("LaserConnectionWorker.run", [&] {
        const auto cancelled = [] { VL_INFO(logger(), "Connection attempt cancelled"); };
        for (;;) {
            if (!stop_->pause(timing_.before_attempt)) return cancelled();
            try {
                success = attempt();
                return;
            } catch (const vorlanelasers::CancelledError&) {
                // The link has released the port (and closed the board's session if one began).
                return cancelled();
            } catch (const vorlanelasers::LaserError& e) {
                VL_ERROR(logger(), "Failed to connect to laser: {}", e.what());
                if (e.code() != "E033" && e.code() != "E032") return;
            } catch (const std::exception& e) {
                VL_ERROR(logger(), "Failed to connect to laser: {}", e.what());
                return;
            }
            // The board is busy: try again, without limit, 4 s after each failure.
            if (!stop_->pause(timing_.before_retry_record)) return cancelled();
            VL_ERROR(logger(), "Reattempting connection.");
            if (!stop_->pause(timing_.after_retry_record)) return cancelled();
        }
    });
    Q_EMIT finished(success);
}

ConnectionWidget::ConnectionWidget(QWidget* parent, std::vector<std::string> ports)
    : QGroupBox("Connection", parent) {
    auto* form = new QFormLayout(this);
    // When the placeholder does not fit beside "Address:" the list moves below the label and
    // takes the group's whole width.
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);

    ports_ = new PortList(this);
    ports_->setEditable(false);
    ports_->setPlaceholderText("Select address...");
    // Long port names do not widen the box; they are elided in it and shown whole in the drop-down.
    ports_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    ports_->setMinimumContentsLength(8);
    ports_->setSizePolicy(QSizePolicy::Expanding, ports_->sizePolicy().verticalPolicy());
    std::sort(ports.begin(), ports.end());
    for (const auto& name : ports) ports_->addItem(QString::fromStdString(name));

    lamp_ = new QLabel(this);
    lamp_->setPixmap(QPixmap(":/images/led_red"));
    button_ = new QPushButton("Connect", this);
    button_->setEnabled(false);

    form->addRow("Address:", ports_);
    form->addRow(lamp_, button_);
    identity_ = new QLabel(this);
    identity_->setWordWrap(true);
    identity_->setAccessibleName("Connected laser");
    form->addRow(identity_);

    if (ports_->count() == 1) {
        ports_->setCurrentIndex(0);
        button_->setEnabled(true);
    } else {
        ports_->setCurrentIndex(-1);
    }

    connect(ports_, &QComboBox::currentIndexChanged, this, vl::guard("ConnectionWidget.port_changed", [this] {
                if (!attempt_running_) button_->setEnabled(true);
            }));
    connect(button_, &QPushButton::clicked, this,
            vl::guard("ConnectionWidget._toggle_laser_connection", [this] { _toggle_laser_connection(); }));
    // The group's own look follows first; the side bar and the tab controller connect after it.
    connect(this, &ConnectionWidget::sig_laser_connected, this,
            vl::guard("ConnectionWidget.updateConnectionState", [this](bool state) { updateConnectionState(state); }));
}

ConnectionWidget::~ConnectionWidget() { end_attempt(); }

void ConnectionWidget::end_attempt() {
    // The thread must not outlive its QThread object. Its finished() reaches this group through
    // the event loop, so the thread is told to quit here rather than waiting for that.
    if (stop_) stop_->request();
    if (thread_) {
        thread_->quit();
        thread_->wait();
        delete thread_.data();
    }
}

void ConnectionWidget::updateConnectionState(bool state) {
    _connection_state = state;
    lamp_->setPixmap(QPixmap(state ? ":/images/led_green" : ":/images/led_red"));
    ports_->setEnabled(!state);
    button_->setText(state ? "Disconnect" : "Connect");
    if (!state) identity_->clear();
}

void ConnectionWidget::_toggle_laser_connection() {
    if (attempt_running_) {
        cancel_attempt();
    } else if (_connection_state) {
        disconnect_laser();
    } else {
        connect_laser();
    }
}

void ConnectionWidget::connect_laser() {
    if (attempt_running_) return;
    attempt_running_ = true;
    // While the attempt runs the button ends it.
    button_->setText("Cancel");
    button_->setEnabled(true);

    stop_ = std::make_shared<ConnectionStop>();
    auto* thread = new QThread;
    auto* worker = new LaserConnectionWorker(ports_->currentText(), QThread::currentThread(), timing_, stop_);
    worker->moveToThread(thread);
    connect(thread, &QThread::started, worker, &LaserConnectionWorker::run);
    connect(worker, &LaserConnectionWorker::finished, this,
            vl::guard("ConnectionWidget._on_connection_finished", [this](bool success) { _on_connection_finished(success); }));
    connect(worker, &LaserConnectionWorker::finished, thread, &QThread::quit);
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread_ = thread;
    thread->start();
}

void ConnectionWidget::cancel_attempt() {
    if (!stop_) return;
    // The attempt ends at its next pause or reply; finished() then gives the button back.
    stop_->request();
    button_->setEnabled(false);
}

// Names the laser the operator is working with: the identity reply it gave when it was
// connected and the port in use (no further exchange).
void ConnectionWidget::show_identity(vorlanelasers::Laser& laser) {
    const QString port = QString::fromStdString(laser.comm().port());
    const QString identity = QString::fromStdString(laser.identity()).trimmed();
    identity_->setText(identity.isEmpty() ? "Laser on " + port : identity + " on " + port);
    VL_INFO(logger(), "Connected to {} on {}", identity.toStdString(), port.toStdString());
}

void ConnectionWidget::_on_connection_finished(bool success) {
    attempt_running_ = false;
    auto laser = backend::laser();
    if (success && laser && stop_ && stop_->requested()) {
        // Cancel was pressed as the laser was being published: honour it.
        success = false;
        VL_INFO(logger(), "Connection attempt cancelled");
        backend::reset_laser();
        laser->comm().close_connection();
    }
    if (success && laser) {
        // The port reports a device that is gone from the event loop; the group then goes back
        // to the disconnected state (queued: never inside the link's own call, and never inside
        // a ramp's pause, where the call that waits still uses the laser).
        const vorlanelasers::Communication* link = &laser->comm();
        QPointer<ConnectionWidget> self(this);
        laser->comm().set_link_lost_handler([self, link](const std::string&) {
            if (!self) return;
            QMetaObject::invokeMethod(
                self.data(),
                vl::guard("ConnectionWidget.link_lost", [self, link] {
                    laser_wait::when_free([self, link] {
                        if (self) self->on_link_lost(link);
                    });
                }),
                Qt::QueuedConnection);
        });
        _connection_state = true;
        show_identity(*laser);
        Q_EMIT sig_laser_connected(true);
    } else {
        button_->setText("Connect");
    }
    button_->setEnabled(true);
}

void ConnectionWidget::disconnect_laser() {
    // Aborts the cycler, switches the system off, resets the board's rate and releases the
    // port; every step is tried even when one fails. Whatever it reports, the laser is dropped
    // and the group goes back to the start state; a failure is then passed on, so the operator
    // learns that the board may not have taken the whole sequence.
    std::exception_ptr failure;
    if (auto laser = backend::laser()) {
        try {
            laser->comm().close_connection();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    show_disconnected();
    if (failure) std::rethrow_exception(failure);
}

void ConnectionWidget::on_link_lost(const vorlanelasers::Communication* link) {
    const auto laser = backend::laser();
    // A loss reported by a link that has been replaced since is old news.
    if (!_connection_state || !laser || &laser->comm() != link) return;
    show_disconnected();
}

void ConnectionWidget::show_disconnected() {
    backend::reset_laser();
    Q_EMIT sig_laser_connected(false);
    _connection_state = false;
}
