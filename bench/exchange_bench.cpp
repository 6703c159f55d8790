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
//                                                 `strace -c -f` (see exchange_syscalls.sh);
//                                                 prints the CPU time (user + system, all
//                                                 threads) of the N exchanges on stderr
//   exchange_bench --compare ROUNDS N [PORT]     CPU time per exchange of the raw client, the
//                                                 raw client waiting with poll() as the link
//                                                 does, and the link, in turns of N exchanges
//                                                 on one board, so that all meet the same load

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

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
    // Set when the board was moved to the working rate by this session (and is to be moved back).
    bool moved_rate = true;
    explicit RawSession(const std::string& port) {
        if (raw_client_open(&client, port.c_str(), vorlanelasers::Constants::TLM_INITIAL_BAUDRATE) != 0 ||
            raw_client_set_rate(&client, vorlanelasers::Constants::DEFAULT_BAUDRATE) != 0) {
            throw std::runtime_error("cannot open " + port + ": " + std::strerror(errno));
        }
    }
    // A board that already runs at `rate` (a link has moved it there).
    RawSession(const std::string& port, int rate) : moved_rate(false) {
        if (raw_client_open(&client, port.c_str(), rate) != 0) {
            throw std::runtime_error("cannot open " + port + ": " + std::strerror(errno));
        }
    }
    ~RawSession() {
        if (moved_rate) raw_client_set_rate(&client, vorlanelasers::Constants::TLM_INITIAL_BAUDRATE);
        raw_client_close(&client);
        let_board_settle();
    }
    void exchange(bool polled = false) {
        const int result = polled ? raw_client_exchange_polled(&client, COMMAND, 1000) : raw_client_exchange(&client, COMMAND);
        if (result != 0) throw std::runtime_error("raw exchange failed");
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

// CPU time (user plus system) of the whole process, every thread, so far: std::clock() is the
// process's CPU clock on POSIX systems, where the benchmark runs.
using CpuTime = std::clock_t;

CpuTime process_cpu() { return std::clock(); }

double cpu_us_since(CpuTime start) {
    return static_cast<double>(std::clock() - start) * 1e6 / static_cast<double>(CLOCKS_PER_SEC);
}

void report_cpu(const char* which, long count, CpuTime start) {
    const double cpu_us = cpu_us_since(start);
    std::fprintf(stderr, "%s: %ld exchanges, %.0f us CPU, %.3f us CPU per exchange\n", which, count, cpu_us,
                 count > 0 ? cpu_us / static_cast<double>(count) : 0.0);
}

// N exchanges after the same set-up as the benchmarks, so that a run with N = 0 gives the
// set-up's own system calls. The CPU time reported covers the exchanges only.
int count_mode(const std::string& which, long count) {
    if (which == "raw") {
        RawSession raw(board_port);
        const CpuTime start = process_cpu();
        for (long i = 0; i < count; ++i) raw.exchange();
        report_cpu("raw", count, start);
        return 0;
    }
    if (which == "link") {
        vorlanelasers::Communication link(board_port);
        const CpuTime start = process_cpu();
        for (long i = 0; i < count; ++i) check_reply(link.query(COMMAND));
        report_cpu("link", count, start);
        return 0;
    }
    std::fprintf(stderr, "--count takes raw or link\n");
    return 2;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Both clients on the board at once, used in turns: the link connects first (handshake, fast
// rate), then the raw client opens the same port at that rate. Each round times N exchanges of
// the raw client, N of the raw client waiting as the link must (poll with a time-out, then
// read) and N of the link, a fraction of a second apart, so that a change in the machine's load
// meets all three alike; the per-round ratios then say more than separate runs. Nothing reads
// the port but the client whose turn it is.
int compare_mode(long rounds, long count) {
    vorlanelasers::Communication link(board_port);
    RawSession raw(board_port, vorlanelasers::Constants::DEFAULT_BAUDRATE);
    std::vector<double> raw_us;
    std::vector<double> polled_us;
    std::vector<double> link_us;
    std::vector<double> ratios;
    const auto per_exchange = [count](CpuTime start) { return cpu_us_since(start) / static_cast<double>(count); };
    std::printf("round  raw us  raw+poll us  link us  link/raw\n");
    for (long r = 1; r <= rounds; ++r) {
        CpuTime start = process_cpu();
        for (long i = 0; i < count; ++i) raw.exchange();
        raw_us.push_back(per_exchange(start));
        start = process_cpu();
        for (long i = 0; i < count; ++i) raw.exchange(true);
        polled_us.push_back(per_exchange(start));
        start = process_cpu();
        for (long i = 0; i < count; ++i) check_reply(link.query(COMMAND));
        link_us.push_back(per_exchange(start));
        ratios.push_back(link_us.back() / raw_us.back());
        std::printf("%5ld  %6.2f  %11.2f  %7.2f  %8.3f\n", r, raw_us.back(), polled_us.back(), link_us.back(),
                    ratios.back());
        std::fflush(stdout);
    }
    std::printf("median: raw %.2f us, raw+poll %.2f us, link %.2f us, link/raw %.3f (median of the rounds' ratios)\n",
                median(raw_us), median(polled_us), median(link_us), median(ratios));
    // Other jobs only ever add CPU time (cache and scheduler disturbance): the least each client
    // took in any round is the figure they disturb least.
    const double least_raw = *std::min_element(raw_us.begin(), raw_us.end());
    const double least_polled = *std::min_element(polled_us.begin(), polled_us.end());
    const double least_link = *std::min_element(link_us.begin(), link_us.end());
    std::printf("least:  raw %.2f us, raw+poll %.2f us, link %.2f us, link/raw %.3f, link/(raw+poll) %.3f\n", least_raw,
                least_polled, least_link, least_link / least_raw, least_link / least_polled);
    return 0;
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
        if (argc >= 4 && std::strcmp(argv[1], "--compare") == 0) {
            if (argc >= 5) board_port = argv[4];
            else own_board = std::make_unique<vorlane_board::BoardProcess>();
            if (own_board) board_port = own_board->port();
            const long rounds = std::strtol(argv[2], nullptr, 10);
            const long count = std::strtol(argv[3], nullptr, 10);
            if (rounds < 1 || count < 1) throw std::runtime_error("--compare needs ROUNDS >= 1 and N >= 1");
            return compare_mode(rounds, count);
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
