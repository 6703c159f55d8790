#pragma once

#include <memory>
#include <string>

#include "vorlanelasers/comm.h"

class QSerialPort;

namespace vorlanelasers::comm {

// SerialIo on a real serial port (QSerialPort): 8 data bits, no parity, one stop bit, no flow
// control, blocking exchanges without an event loop. The port object belongs to the thread
// that created it until move_to_thread hands it on.
class QtSerialIo final : public SerialIo {
public:
    explicit QtSerialIo(std::string port_name);
    ~QtSerialIo() override;

    void open(int baudrate) override;
    void close() override;
    bool is_open() const override;
    int baudrate() const override;
    void write(const std::string& bytes) override;
    std::string read_line(std::chrono::milliseconds timeout) override;
    void move_to_thread(QThread* thread) override;

private:
    std::string name_;
    int baudrate_ = 0;
    std::unique_ptr<QSerialPort> port_;
};

}  // namespace vorlanelasers::comm
