// Remote control round trips over loopback against the same work done through the library.
//
//   remote_roundtrip/opc:            "*OPC?" through the server (no library operation: the
//                                    cost of the socket, parser and event loop alone)
//   remote_roundtrip/tune_query:     "TUNE:WAV?" through the server
//   library_direct/tune_query:       tune().wavelength() called directly
//   remote_roundtrip/tec_target:     "TEC:TARG?" through the server (one board exchange)
//   library_direct/tec_target:       tec().target() called directly
//
// The laser runs on the in-process virtual board, so board exchanges cost no serial time and
// the figures show what the server adds. The server runs on the main thread's event loop, as
// in vorlanectl serve and the GUI; the benchmarks run on a second thread with a blocking
// loopback client.
//   QT_QPA_PLATFORM=offscreen <dir>/bench/remote_bench

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>

#include <benchmark/benchmark.h>

#include "vorlane_board/cycler_table.h"
#include "vorlane_board/in_process_port.h"
#include "vorlane_board/virtual_board.h"
#include "vorlane_remote/remote_server.h"
#include "vorlanelasers/comm.h"
#include "vorlanelasers/laser.h"
#include "vorlanelasers/laser_components/tec.h"
#include "vorlanelasers/modes/tune_mode.h"

namespace {

const std::string TALVEN_EXAMPLE = VL_EXAMPLES_DIR "/calibration/talven_example.csv";

vorlanelasers::Laser* g_laser = nullptr;
int g_port = 0;

class LineClient {
public:
    LineClient() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(g_port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) throw std::runtime_error("connect");
        const int on = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    ~LineClient() { ::close(fd_); }
    std::string query(const std::string& text) {
        if (::write(fd_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) throw std::runtime_error("write");
        std::string reply;
        char buffer[256];
        while (reply.empty() || reply.back() != '\n') {
            const auto n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) throw std::runtime_error("read");
            reply.append(buffer, static_cast<std::size_t>(n));
        }
        return reply;
    }

private:
    int fd_;
};

void remote_roundtrip(benchmark::State& state, const std::string& line) {
    LineClient client;
    const std::string text = line + "\n";
    for (auto _ : state) benchmark::DoNotOptimize(client.query(text));
}

BENCHMARK_CAPTURE(remote_roundtrip, opc, std::string("*OPC?"))->UseRealTime();
BENCHMARK_CAPTURE(remote_roundtrip, tune_query, std::string("TUNE:WAV?"))->UseRealTime();
BENCHMARK_CAPTURE(remote_roundtrip, tec_target, std::string("TEC:TARG?"))->UseRealTime();

// Runs while the server is idle (the bench thread is the only user of the laser then).
void library_direct_tune_query(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(g_laser->tune().wavelength());
}
BENCHMARK(library_direct_tune_query)->UseRealTime();

void library_direct_tec_target(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(g_laser->tec().target());
}
BENCHMARK(library_direct_tec_target)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    vorlane_board::BoardConfig config;
    config.cycler_table = vorlane_board::load_cycler_table(TALVEN_EXAMPLE);
    auto board = std::make_shared<vorlane_board::VirtualBoard>(config);
    auto comm = std::make_unique<vorlanelasers::Communication>(
        "virtual", std::make_unique<vorlane_board::InProcessPort>(board), std::chrono::milliseconds(50));
    vorlanelasers::Laser laser(std::move(comm), TALVEN_EXAMPLE);
    laser.set_mode(vorlanelasers::LaserMode::TUNE);
    g_laser = &laser;

    vorlane_remote::ServerConfig server_config;
    server_config.port = 0;
    vorlane_remote::RemoteServer server([&laser] { return &laser; }, {"remote_bench", "0"}, server_config);
    if (!server.listen()) return 1;
    g_port = server.port();

    std::thread runner([&app] {
        benchmark::RunSpecifiedBenchmarks();
        QMetaObject::invokeMethod(&app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    });
    const int status = app.exec();
    runner.join();
    server.close();
    laser.comm().close_connection();
    benchmark::Shutdown();
    return status;
}
