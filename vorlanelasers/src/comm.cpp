#include "vorlanelasers/comm.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>

#include <fmt/format.h>

#include <QDir>
#include <QSerialPortInfo>
#include <QThread>

#include "comm/link_registry.h"
#include "vorlanelasers/constants.h"
#include "vorlanelasers/exceptions/errors.h"
#include "vorlanelasers/exceptions/laser_error.h"
#include "vorlanelasers/format.h"
#include "vorlanelasers/log.h"

namespace vorlanelasers {

namespace {

const std::shared_ptr<spdlog::logger>& logger() {
    static const auto instance = log::get_logger("vorlanelasers.comm");
    return instance;
}

// Order in which the fallback search tries the supported rates: first the board's fast rate
// (a board left there by a session that did not close the link), then the start-up rate once
// more (the first line may have been disturbed), then the rest from fast to slow.
constexpr std::array<int, 10> FALLBACK_ORDER = {460800, 57600, 912600, 230400, 115200,
                                                38400,  28800, 19200,  14400,  9600};

// White space as the "C" locale has it (space, tab, LF, VT, FF, CR), without a library call per
// byte: a reply is stripped on every exchange.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string rstrip(const std::string& text) {
    auto end = text.size();
    while (end > 0 && is_space(text[end - 1])) --end;
    return text.substr(0, end);
}

// Describes the first byte outside 7-bit ASCII ("byte 0xf0 in position 2 is not ASCII"), or
// nothing when the text is plain ASCII.
std::optional<std::string> non_ascii_details(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte > 0x7f) return fmt::format("byte 0x{:02x} in position {} is not ASCII", byte, i);
    }
    return std::nullopt;
}

std::string replace_all(std::string text, const std::string& word, const std::string& by) {
    if (word.empty()) return text;
    std::size_t pos = 0;
    while ((pos = text.find(word, pos)) != std::string::npos) {
        text.replace(pos, word.size(), by);
        pos += by.size();
    }
    return text;
}

bool is_semicolon_command(const std::string& word) {
    const auto& list = Constants::SEMICOLON_COMMANDS;
    return std::find(list.begin(), list.end(), word) != list.end();
}

}  // namespace

struct Communication::Impl final : comm::LiveLink {
    std::string port;
    std::unique_ptr<SerialIo> io;
    std::chrono::milliseconds read_timeout;
    std::string previous_command;
    bool prefix_mode = true;
    bool registered = false;
    // A stop request here ends the next exchange (connection attempts the operator cancels).
    std::stop_token cancel;
    // Set while the close sequence runs: a cancel request does not cut it short.
    bool closing = false;
    // Set once the opening handshake and rate search are over. Only then does a board that
    // stops answering count as a lost link; during the search silence just means "wrong rate".
    bool established = false;
    bool lost = false;
    // Set while the close sequence is tried on a link already reported lost: its failures are
    // expected and recorded at DEBUG only, so the loss is the one ERROR the operator sees.
    bool quiet = false;
    spdlog::level::level_enum failure_level() const { return quiet ? spdlog::level::debug : spdlog::level::err; }
    std::function<void(const std::string&)> lost_handler;
    // The thread that uses the link; the registry closes a link only on this thread.
    std::atomic<QThread*> owner{QThread::currentThread()};
    // Signals seen by this link so far (see link_registry.h).
    std::uint64_t seen_signals = comm::signal_count();
    // Set when a signal ended a reply wait: until then the board may still send that reply.
    std::optional<std::chrono::steady_clock::time_point> late_reply_due;
    Communication* self = nullptr;

    // Runs the close sequence if a signal arrived since the link last looked. This is one of
    // the safe places where a signal is acted on: the thread that uses the link, between
    // exchanges.
    void notice_signal() {
        const auto count = comm::signal_count();
        if (count == seen_signals) return;
        seen_signals = count;
        // A signal during the close sequence (Ctrl-C pressed again) is served by that close.
        if (closing) return;
        self->close_connection(comm::last_signal());
    }

    void notice_signal_quietly() noexcept override {
        try {
            notice_signal();
        } catch (const std::exception& e) {
            VL_DEBUG(logger(), "Closing after a signal failed: {}", e.what());
        }
    }

    void close_at_exit() noexcept override {
        try {
            self->close_connection();
        } catch (const std::exception& e) {
            VL_DEBUG(logger(), "Closing at exit failed: {}", e.what());
        }
    }

    bool owned_by_current_thread() const override { return owner.load() == QThread::currentThread(); }

    // Writes a line straight to the port: no shortcut, no traffic record, no reply read.
    void write_raw(const std::string& line) {
        drop_late_reply();
        io->write(line + "\r\n");
    }

    // The reply of an exchange whose wait a signal ended may still be on its way; read as the
    // answer to the next command it would shift every reply by one. So before the next line goes
    // out it is waited for, no longer than the interrupted wait would have lasted, and dropped
    // together with anything else that has arrived.
    void drop_late_reply() {
        if (!late_reply_due) return;
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(*late_reply_due - std::chrono::steady_clock::now());
        late_reply_due.reset();
        if (left.count() > 0) {
            const std::string late = io->read_line(left);
            VL_DEBUG(logger(), "Dropped the late reply \"{}\"", rstrip(late));
        }
        io->discard_input();
    }

    // Waits for the reply to `command`. Outside the close sequence a SIGINT or SIGTERM ends the
    // wait at once with an InterruptedError; the link stays open (it is not lost, the operator
    // asked to stop) and runs its close sequence at the next operation.
    std::string read_reply(const std::string& command) {
        if (closing) return io->read_line(read_timeout);
        const auto started = std::chrono::steady_clock::now();
        std::string raw = io->read_line_unless_signalled(read_timeout, seen_signals);
        if ((raw.empty() || raw.back() != '\n') && comm::signal_count() != seen_signals) {
            late_reply_due = started + read_timeout;
            const std::string text =
                "Interrupted by " + comm::signal_name(comm::last_signal()) + " while waiting for the reply to " + command;
            VL_INFO(logger(), "{}", text);
            throw InterruptedError(text);
        }
        return raw;
    }

    // Raised before an exchange once the operator has cancelled; never during the close sequence.
    void check_cancel() const {
        if (!closing && cancel.stop_requested()) throw CancelledError("Connection attempt cancelled");
    }

    // Lets every queued byte leave the port, then closes it. The port is released even when
    // draining fails (a device that is gone cannot take the bytes anyway).
    void drain_and_close() {
        try {
            io->drain();
        } catch (const std::exception& e) {
            VL_DEBUG(logger(), "Draining before close failed: {}", e.what());
        }
        io->close();
    }

    // The device is gone: say so, release the port without the close sequence (nobody is
    // there to receive it) and tell the owner.
    void on_lost(const std::string& reason) {
        if (lost) return;
        lost = true;
        VL_ERROR(logger(), "Connection to the laser lost: {}", reason);
        try {
            io->close();
        } catch (const std::exception& e) {
            VL_DEBUG(logger(), "Releasing the lost port failed: {}", e.what());
        }
        if (lost_handler) lost_handler(reason);
    }

    // An established link got no reply, or one it cannot read, within the time-out: the board
    // went silent or now runs at another rate (typed "SYST:SER:BAUD 9600"). Treated as a lost
    // link, but the board may still hear us at some rate, so the close sequence is attempted
    // once (each step bounded by the reply time-out) so that the laser is not left on; then
    // the port is released and the owner told. Never during the opening or the close sequence.
    void on_unresponsive(const std::string& reason) {
        if (lost || closing || !established) return;
        lost = true;
        quiet = true;
        try {
            self->close_connection();
        } catch (const std::exception& e) {
            // Each failing step has been logged (at DEBUG) by the close sequence.
            VL_DEBUG(logger(), "Closing the unresponsive link failed: {}", e.what());
        }
        quiet = false;
        try {
            if (io->is_open()) io->close();
        } catch (const std::exception& e) {
            VL_DEBUG(logger(), "Releasing the unresponsive port failed: {}", e.what());
        }
        VL_ERROR(logger(), "Connection to the laser lost: {}", reason);
        if (lost_handler) lost_handler(reason);
    }

    // The semicolon shortcut: a repeated cycler table command is sent as ";" plus its
    // arguments. The word of any other command becomes the previous command.
    std::string semicolon_replace(const std::string& data) {
        const std::string word = data.substr(0, data.find(' '));
        if (word == previous_command && is_semicolon_command(word)) return replace_all(data, word, ";");
        previous_command = word;
        return data;
    }
};

Communication::Communication(const std::string& com_port, std::stop_token cancel)
    : Communication(com_port, make_serial_port(com_port), std::chrono::milliseconds(1000),
                    std::move(cancel)) {}

Communication::Communication(const std::string& com_port, std::unique_ptr<SerialIo> io,
                             std::chrono::milliseconds read_timeout, std::stop_token cancel)
    : d_(std::make_unique<Impl>()) {
    d_->port = com_port;
    d_->io = std::move(io);
    d_->read_timeout = read_timeout;
    d_->cancel = std::move(cancel);
    d_->self = this;

    d_->check_cancel();
    // A platform error here is passed on as it is; nothing has been registered yet.
    d_->io->open(Constants::TLM_INITIAL_BAUDRATE);

    try {
        auto candidate = FALLBACK_ORDER.begin();
        for (;;) {
            try {
                set_prefix_mode(true);
                break;
            } catch (const CancelledError&) {
                throw;
            } catch (const std::exception&) {
                if (candidate == FALLBACK_ORDER.end()) {
                    VL_CRITICAL(logger(), "No more supported baudrates available. Cannot establish serial connection.");
                    throw RuntimeError(
                        "Failed to establish serial connection with the laser driver. Please check the "
                        "connection and supported baudrates.");
                }
                const int next = *candidate++;
                VL_ERROR(logger(), "Serial connection failed at {} baud.Attempting new connection with baudrate {}.",
                         d_->io->baudrate(), next);
                // Does nothing when the port already runs at this rate: that try repeats the rate.
                set_baudrate(next);
            }
        }
        set_baudrate(Constants::DEFAULT_BAUDRATE);
    } catch (...) {
        // The board did not take part in a working exchange, so there is nothing to put back
        // in order; the port is just released.
        try {
            d_->drain_and_close();
        } catch (...) {
        }
        throw;
    }

    d_->io->set_lost_handler([impl = d_.get()](const std::string& reason) { impl->on_lost(reason); });
    d_->established = true;
    comm::register_link(d_.get());
    d_->registered = true;
}

Communication::~Communication() {
    if (d_->registered) comm::unregister_link(d_.get());
    d_->lost_handler = nullptr;
    try {
        close_connection();
    } catch (const std::exception& e) {
        VL_DEBUG(logger(), "Closing on destruction failed: {}", e.what());
    }
}

std::string Communication::query(const std::string& data) {
    d_->notice_signal();
    d_->check_cancel();
    VL_DEBUG(logger(), "W {}", data);

    const std::string line = d_->semicolon_replace(data) + "\r\n";
    if (const auto details = non_ascii_details(line)) {
        VL_ERROR(logger(), "Failed to encode command for device: {}", *details);
        throw EncodingError("Failed to encode command for device: " + *details);
    }
    if (!d_->io->is_open()) {
        VL_ERROR(logger(), "Port {} is not open", d_->port);
        throw SerialLinkError("Port " + d_->port + " is not open");
    }
    d_->drop_late_reply();
    d_->io->write(line);

    if (!d_->prefix_mode) return {};

    const std::string raw = d_->read_reply(data);
    if (const auto details = non_ascii_details(raw)) {
        VL_LOG(logger(), d_->failure_level(), "Failed to decode reply from device: {}", *details);
        d_->on_unresponsive("unreadable reply from the board");
        throw SerialLinkError("Failed to decode reply from device: " + *details +
                              ". Please check the connection and baudrate settings.");
    }

    const std::string reply = rstrip(raw);
    if (reply.empty()) {
        VL_LOG(logger(), d_->failure_level(), "Empty reply from device");
        d_->on_unresponsive("no reply from the board");
        throw SerialLinkError("Empty reply from device. Please check the connection and prefix mode.");
    }
    const std::string value = reply.size() > 2 ? reply.substr(2) : std::string();
    if (reply[0] != '0') {
        VL_ERROR(logger(), "Nonzero return code: {}", value);
        // Characters 1, 6 and 7 are separators; a short line gives a shorter code or message.
        const std::string code = reply.size() > 2 ? reply.substr(2, 4) : std::string();
        const std::string message = reply.size() > 8 ? reply.substr(8) : std::string();
        throw LaserError(code, message);
    }
    VL_DEBUG(logger(), "R {}", reply);
    return value;
}

void Communication::close_connection(std::optional<int> signal) {
    if (!d_->io || !d_->io->is_open()) return;
    // A signal that arrives while this close is running needs no second close.
    d_->seen_signals = comm::signal_count();

    if (signal) {
        VL_ERROR(logger(), "Received signal {} ({}):closing connection", comm::signal_name(*signal), *signal);
    } else {
        VL_DEBUG(logger(), "Closing connection");
    }

    // Every step is tried once even when an earlier one failed: a board that garbles the
    // cycler abort must still be switched off and set back to its start-up rate.
    d_->closing = true;
    std::exception_ptr first_failure;
    const auto step = [&](const char* name, const auto& action) {
        try {
            action();
        } catch (const std::exception& e) {
            VL_LOG(logger(), d_->failure_level(), "Closing connection: {} failed: {}", name, e.what());
            if (!first_failure) first_failure = std::current_exception();
        }
    };
    step("SYST:COMM:PFX 1", [&] { set_prefix_mode(true); });
    step("DRV:CYC:ABRT", [&] { query("DRV:CYC:ABRT"); });
    step("SYST:STAT 0", [&] { query("SYST:STAT 0"); });
    step("SYST:SER:BAUD 57600", [&] {
        d_->write_raw("SYST:SER:BAUD " + std::to_string(Constants::TLM_INITIAL_BAUDRATE));
        VL_DEBUG(logger(), "Resetting serial baudrate to initial value");
    });
    d_->closing = false;
    // The rate command must have left the adapter before the port closes.
    d_->drain_and_close();
    if (first_failure) std::rethrow_exception(first_failure);
}

void Communication::set_cancel_token(std::stop_token cancel) { d_->cancel = std::move(cancel); }

void Communication::set_link_lost_handler(std::function<void(const std::string&)> handler) {
    d_->lost_handler = std::move(handler);
}

bool Communication::lost() const { return d_->lost; }

bool Communication::prefix_mode() const { return d_->prefix_mode; }

void Communication::set_prefix_mode(bool on) {
    d_->prefix_mode = on;
    query(on ? "SYST:COMM:PFX 1" : "SYST:COMM:PFX 0");
    VL_INFO(logger(), "Changed prefix mode to {}", format_bool(on));
}

int Communication::baudrate() {
    const int rate = static_cast<int>(parse_int(query("SYST:SER:BAUD?")));
    if (rate != d_->io->baudrate()) {
        VL_ERROR(logger(), "There seems to be a baudrate mismatch between driver and connection baudrate settings");
    }
    return rate;
}

void Communication::set_baudrate(int rate) {
    d_->notice_signal();
    d_->check_cancel();
    if (!d_->io->is_open()) return;
    const int old = d_->io->baudrate();
    if (rate == old) return;
    if (!Constants::is_supported_baudrate(rate)) {
        throw InvalidArgumentError("The given baudrate " + std::to_string(rate) + " is not supported.");
    }
    VL_INFO(logger(), "Switching baudrates from {} to {}.", old, rate);
    const std::string command = "SYST:SER:BAUD " + std::to_string(rate);
    d_->write_raw(command);
    VL_DEBUG(logger(), "[baudrate_switch] Writing to serial: {}", command);
    VL_DEBUG(logger(), "[baudrate_switch] Closing serial connection");
    // The command must have left the adapter at the old rate before the port changes rate.
    d_->io->drain();
    d_->io->close();
    VL_DEBUG(logger(), "[baudrate_switch] Reopening serial connection with new baudrate");
    // Reopening starts with empty buffers, so the board's answer to the rate change is dropped.
    d_->io->open(rate);
}

const std::string& Communication::port() const { return d_->port; }

bool Communication::is_open() const { return d_->io && d_->io->is_open(); }

void Communication::move_to_thread(QThread* thread) {
    d_->io->move_to_thread(thread);
    d_->owner.store(thread);
}

std::vector<std::string> list_comports() {
    std::vector<std::string> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
#if defined(Q_OS_WIN)
        // "COM3": the name the operator knows and that opens the port ("\\.\COM3" is the device path).
        ports.push_back(info.portName().toStdString());
#else
        ports.push_back(info.systemLocation().toStdString());
#endif
    }
    // Virtual ports (a simulated board on a pseudo-terminal) are offered next to the real ones.
    const QString extra = qEnvironmentVariable("VORLANE_EXTRA_PORTS");
    for (const QString& name : extra.split(QDir::listSeparator(), Qt::SkipEmptyParts)) {
        ports.push_back(name.toStdString());
    }
    std::sort(ports.begin(), ports.end());
    ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
    return ports;
}

}  // namespace vorlanelasers
