// libFuzzer target for the serial link's reply handling: whatever bytes a board or a broken
// cable sends, the link must end each exchange in a value or in one of the library's own errors
// (VorlaneError and its kinds). Anything else (a crash, a sanitizer report, an escaping exception
// of another type, a hang) is a finding.
//
// The input is the stream of bytes the port delivers; each read takes one line (up to and
// including LF) or, when no LF is left, what remains, as a time-out would. An exhausted stream
// reads as silence. The link is opened (handshake, rate search, switch to the fast rate), asked
// a few queries whose replies are read as numbers, and closed with its close sequence.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "vorlanelasers/comm.h"
#include "vorlanelasers/exceptions/errors.h"
#include "vorlanelasers/format.h"
#include "vorlanelasers/log.h"

using namespace vorlanelasers;

namespace {

class ReplayedPort : public SerialIo {
public:
    explicit ReplayedPort(std::string_view bytes) : bytes_(bytes) {}

    void open(int baudrate) override {
        rate_ = baudrate;
        open_ = true;
    }
    void close() override { open_ = false; }
    bool is_open() const override { return open_; }
    int baudrate() const override { return rate_; }
    void write(const std::string& bytes) override {
        if (!open_) throw SerialLinkError("write on a closed port");
        written_ += bytes.size();
    }
    std::string read_line(std::chrono::milliseconds) override {
        if (!open_) throw SerialLinkError("read on a closed port");
        const auto lf = bytes_.find('\n');
        const std::size_t take = lf == std::string_view::npos ? bytes_.size() : lf + 1;
        std::string line(bytes_.substr(0, take));
        bytes_.remove_prefix(take);
        return line;
    }

private:
    std::string_view bytes_;
    int rate_ = 0;
    bool open_ = false;
    std::size_t written_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The link logs every failure at ERROR; without a handler those would flood standard error.
    log::set_last_resort_enabled(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::unique_ptr<Communication> link;
    try {
        link = std::make_unique<Communication>("fuzz", std::make_unique<ReplayedPort>(bytes),
                                               std::chrono::milliseconds(0));
    } catch (const VorlaneError&) {
        return 0;
    }
    const auto exchange = [&](auto&& step) {
        try {
            step();
        } catch (const VorlaneError&) {
        }
    };
    exchange([&] { (void)link->baudrate(); });
    exchange([&] { (void)parse_double(link->query("TEC:TTGT?")); });
    exchange([&] { (void)parse_int(link->query("DRV:CYC:CNT?")); });
    exchange([&] { (void)link->query("DRV:CYC:GET? 1"); });
    exchange([&] { (void)link->query("DRV:CYC:GET? 2"); });
    exchange([&] { link->set_prefix_mode(false); });
    exchange([&] { (void)link->query("SYST:STAT 1"); });
    exchange([&] { link->close_connection(); });
    return 0;
}
