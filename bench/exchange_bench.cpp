// Cost of one serial exchange through the library's link, side by side with a raw POSIX client
// on the same virtual board (vorlane-board-sim on a pseudo-terminal).
//
//   BM_RawClientExchange   write() of "SYST:STAT?" and read() up to the reply's LF (raw_serial_client)
//   BM_LinkExchange        Communication::query("SYST:STAT?") on an established link
//
// Both report the CPU time of the whole benchmark process per exchange (all its threads; the
// board runs in its own process and is not counted).
//
//   exchange_bench [benchmark flags]             starts a board of its own
//   VL_BENCH_PORT=/dev/pts/N exchange_bench ...  uses a board that is already running
//   exchange_bench --count raw|link N [PORT]     N exchanges and nothing else, for
//                                                 `strace -c -f` (see exchange_syscalls.sh)

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "raw_serial_client.h"
#include "vorlane_board/board_process.h"
#include "vorlanelasers/comm.h"
#include "vorlanelasers/constants.h"

namespace {

constexpr const char* COMMAND = "SYST:STAT?";

std::unique_ptr<vorlane_board::BoardProcess> own_board;
std::string board_port;

// The board tidies the pseudo-terminal up after a client has closed it (it opens the port itself
// to drop unread bytes); a client that reopens the port at that very moment can find it hung
// up. Sessions therefore leave the board a moment after closing (outside the timed loops).
void let_board_settle() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }

void check_reply(const std::string& reply) {
    if (reply != "0" && reply != "1") throw std::runtime_error("unexpected reply to SYST:STAT?: '" + reply + "'");
}

// A raw client at the rate the link works at: it opens at the board's start-up rate, moves
// the board to the link's working rate as the link does, and puts it back when done.
struct RawSession {
    RawSerialClient client;
    explicit RawSession(const std::string& port) {
        if (raw_client_open(&client, port.c_str(), vorlanelasers::Constants::TLM_INITIAL_BAUDRATE) != 0 ||
            raw_client_set_rate(&client, vorlanelasers::Constants::DEFAULT_BAUDRATE) != 0) {
            throw std::runtime_error("cannot open " + port + ": " + std::strerror(errno));
        }
    }
    ~RawSession() {
        raw_client_set_rate(&client, vorlanelasers::Constants::TLM_INITIAL_BAUDRATE);
        raw_client_close(&client);
        let_board_settle();
    }
    void exchange() {
        if (raw_client_exchange(&client, COMMAND) != 0) throw std::runtime_error("raw exchange failed");
        // "0 1\r\n": return code, space, value.
        if (client.reply_size < 3 || client.reply[0] != '0') {
            throw std::runtime_error("raw exchange: bad reply \"" + std::string(client.reply, client.reply_size) + "\"");
        }
    }
};

void BM_RawClientExchange(benchmark::State& state) {
    RawSession raw(board_port);
    for (auto _ : state) raw.exchange();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_RawClientExchange)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

void BM_LinkExchange(benchmark::State& state) {
    {
        vorlanelasers::Communication link(board_port);
        for (auto _ : state) {
            const std::string reply = link.query(COMMAND);
            benchmark::DoNotOptimize(reply.data());
        }
        check_reply(link.query(COMMAND));
    }
    let_board_settle();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_LinkExchange)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

// N exchanges after the same set-up as the benchmarks, so that a run with N = 0 gives the
// set-up's own system calls.
int count_mode(const std::string& which, long count) {
    if (which == "raw") {
        RawSession raw(board_port);
        for (long i = 0; i < count; ++i) raw.exchange();
        return 0;
    }
    if (which == "link") {
        vorlanelasers::Communication link(board_port);
        for (long i = 0; i < count; ++i) check_reply(link.query(COMMAND));
        return 0;
    }
    std::fprintf(stderr, "--count takes raw or link\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    try {
        if (argc >= 4 && std::strcmp(argv[1], "--count") == 0) {
            if (argc >= 5) board_port = argv[4];
            else own_board = std::make_unique<vorlane_board::BoardProcess>();
            if (own_board) board_port = own_board->port();
            return count_mode(argv[2], std::strtol(argv[3], nullptr, 10));
        }
        if (const char* port = std::getenv("VL_BENCH_PORT")) {
            board_port = port;
        } else {
            own_board = std::make_unique<vorlane_board::BoardProcess>();
            board_port = own_board->port();
        }
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "exchange_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
