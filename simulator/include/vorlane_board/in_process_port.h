#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "vorlanelasers/comm.h"
#include "vorlane_board/virtual_board.h"

namespace vorlane_board {

// A serial port whose far end is a VirtualBoard in the same process. It behaves like a real
// port: writing hands the bytes to the board at the port's present rate; the board's reply
// waits in the port's receive buffer until it is read; closing discards both buffers and
// opening starts with empty ones. Reading never waits in real time: the board answers while
// the bytes are written, so anything that is not there already will not come.
//
//   auto board = std::make_shared<VirtualBoard>(cfg);
//   auto comm = std::make_unique<vorlanelasers::Communication>(
//       "virtual", std::make_unique<InProcessPort>(board), 50ms);
class InProcessPort : public vorlanelasers::SerialIo {
public:
    explicit InProcessPort(std::shared_ptr<VirtualBoard> board);

    void open(int baudrate) override;
    void close() override;
    bool is_open() const override;
    int baudrate() const override;
    void write(const std::string& bytes) override;
    std::string read_line(std::chrono::milliseconds timeout) override;
    void set_lost_handler(LostHandler handler) override { lost_handler_ = std::move(handler); }

    // The board is unplugged: the port releases itself and tells the link, as a real port does
    // when its device disappears; later writes fail as on a closed port.
    void unplug(const std::string& reason);

    // Makes every later open() fail with a SerialLinkError carrying this text (a port that is
    // missing or taken); nullopt makes it openable again.
    void set_open_error(std::optional<std::string> message);

    const std::shared_ptr<VirtualBoard>& board() const { return board_; }
    // Number of times open() succeeded (the baud-rate switch closes and reopens).
    int open_count() const { return open_count_; }

private:
    std::shared_ptr<VirtualBoard> board_;
    bool open_ = false;
    int rate_ = 0;
    int open_count_ = 0;
    std::string rx_;
    std::optional<std::string> open_error_;
    LostHandler lost_handler_;
};

}  // namespace vorlane_board
