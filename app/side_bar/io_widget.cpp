#include "side_bar/io_widget.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <string>

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QThread>

#include <vorlanelasers/exceptions/laser_error.h>
#include <vorlanelasers/laser.h>
#include <vorlanelasers/log.h>

#include "backend.h"
#include "event_guard.h"

namespace {
auto logger() {
    static auto l = vorlanelasers::log::get_logger("vorlane_gui.side_bar.io_widget");
    return l;
}
}  // namespace

void ConnectionStop::request() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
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
    auto laser = std::make_shared<vorlanelasers::Laser>(port_.toStdString());
    // The port was opened on this thread; from now on only the GUI thread uses it.
    laser->comm().move_to_thread(gui_thread_);
    backend::set_laser(std::move(laser));
    return true;
}

void LaserConnectionWorker::run() {
    bool success = false;
    bool stopped = false;
    vl::guarded("LaserConnectionWorker.run", [&] {
        for (;;) {
            if (!stop_->pause(timing_.before_attempt)) {
                stopped = true;
                return;
            }
            try {
                success = attempt();
                return;
            } catch (const vorlanelasers::LaserError& e) {
                VL_ERROR(logger(), "Failed to connect to laser: {}", e.what());
                if (e.code() != "E033" && e.code() != "E032") return;
            } catch (const std::exception& e) {
                VL_ERROR(logger(), "Failed to connect to laser: {}", e.what());
                return;
            }
            // The board is busy: try again, without limit, 4 s after each failure.
            if (!stop_->pause(timing_.before_retry_record)) {
                stopped = true;
                return;
            }
            VL_ERROR(logger(), "Reattempting connection.");
            if (!stop_->pause(timing_.after_retry_record)) {
                stopped = true;
                return;
            }
        }
    });
    if (!stopped) Q_EMIT finished(success);
}

ConnectionWidget::ConnectionWidget(QWidget* parent, std::vector<std::string> ports)
    : QGroupBox("Connection", parent) {
    auto* form = new QFormLayout(this);

    ports_ = new QComboBox(this);
    ports_->setEditable(false);
    ports_->setPlaceholderText("Select address...");
    // Narrow enough that the "Address:" label keeps its room in the side bar.
    // The list takes whatever width the label leaves; long port names are elided in the box and
    // shown whole in the drop-down.
    ports_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    ports_->setMinimumContentsLength(8);
    ports_->setSizePolicy(QSizePolicy::Ignored, ports_->sizePolicy().verticalPolicy());
    ports_->setMinimumWidth(100);
    std::sort(ports.begin(), ports.end());
    for (const auto& name : ports) ports_->addItem(QString::fromStdString(name));

    lamp_ = new QLabel(this);
    lamp_->setPixmap(QPixmap(":/images/led_red"));
    button_ = new QPushButton("Connect", this);
    button_->setEnabled(false);

    form->addRow("Address:", ports_);
    form->addRow(lamp_, button_);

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

ConnectionWidget::~ConnectionWidget() {
    // Closing the window during an attempt: end the attempt at its next pause and wait for the
    // thread, which must not outlive its QThread object.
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
}

void ConnectionWidget::_toggle_laser_connection() {
    if (_connection_state) {
        disconnect_laser();
    } else {
        connect_laser();
    }
}

void ConnectionWidget::connect_laser() {
    if (attempt_running_) return;
    button_->setEnabled(false);
    attempt_running_ = true;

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

void ConnectionWidget::_on_connection_finished(bool success) {
    attempt_running_ = false;
    if (success) {
        _connection_state = true;
        Q_EMIT sig_laser_connected(true);
    }
    button_->setEnabled(true);
}

void ConnectionWidget::disconnect_laser() {
    if (auto laser = backend::laser()) {
        // Aborts the cycler, switches the system off, resets the board's rate and closes the
        // port. If that fails the handle stays filled and the group stays connected.
        laser->comm().close_connection();
    }
    backend::reset_laser();
    Q_EMIT sig_laser_connected(false);
    _connection_state = false;
}
