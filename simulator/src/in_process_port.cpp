/*
 * Joins a serial client directly to a VirtualBoard in the same process, with no device or thread
 * between them. write() passes the bytes to the board at the rate given to open(), and the answer
 * collects in rx_ until read_line() takes it out line by line. A rate other than the board's own
 * therefore yields garbled answers.
 */
#include "vorlane_board/in_process_port.h"

#include <stdexcept>

#include "vorlanelasers/exceptions/errors.h"

namespace vorlane_board {

InProcessPort::InProcessPort(std::shared_ptr<VirtualBoard> board) : board_(std::move(board)) {
    if (!board_) throw std::invalid_argument("InProcessPort needs a board");
}

void InProcessPort::open(int baudrate) {
    if (open_error_) throw vorlanelasers::SerialLinkError(*open_error_);
    if (open_) throw vorlanelasers::SerialLinkError("Port is already open");
    // Bytes left from an earlier session must not be read as answers in this one.
    rx_.clear();
    rate_ = baudrate;
    open_ = true;
    ++open_count_;
}

void InProcessPort::close() {
    open_ = false;
    rx_.clear();
}

bool InProcessPort::is_open() const { return open_; }

int InProcessPort::baudrate() const { return rate_; }

void InProcessPort::write(const std::string& bytes) {
    if (!open_) throw vorlanelasers::SerialLinkError("Port is not open");
    rx_ += board_->receive(bytes, rate_);
}

std::string InProcessPort::read_line(std::chrono::milliseconds /*timeout*/) {
    if (!open_) throw vorlanelasers::SerialLinkError("Port is not open");
    // The board has answered during write(); a line that is not complete now never will be,
    // so the time-out would pass with what is there.
    std::size_t lf = rx_.find('\n');
    std::size_t n = lf == std::string::npos ? rx_.size() : lf + 1;
    std::string line = rx_.substr(0, n);
    rx_.erase(0, n);
    return line;
}

void InProcessPort::unplug(const std::string& reason) {
    if (!open_) return;
    // Closing first means the handler already finds the port closed.
    close();
    if (lost_handler_) lost_handler_(reason);
}

void InProcessPort::set_open_error(std::optional<std::string> message) { open_error_ = std::move(message); }

}  // namespace vorlane_board
