#pragma once

// A minimal far end on a pseudo-terminal for testing the QSerialPort-backed port: it records
// every line it receives and answers "0" (or "0 460800" to "SYST:SER:BAUD?"); rate changes and
// the commands listed in `silent` get no answer. It keeps its own handle on the terminal side
// open, so the host may close and reopen the port as often as it likes.

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vltest {

class PtyResponder {
public:
    explicit PtyResponder(std::set<std::string> silent = {});
    ~PtyResponder();
    PtyResponder(const PtyResponder&) = delete;
    PtyResponder& operator=(const PtyResponder&) = delete;

    const std::string& path() const { return path_; }
    // The lines received once there are at least `count` of them (or after 5 s): the far end
    // reads on its own thread, so the last line written may still be on its way.
    std::vector<std::string> lines_when(std::size_t count);
    // Output speed currently set on the terminal (as a plain number, e.g. 460800).
    int line_rate() const;
    // Sends bytes to the host as they are.
    void send(const std::string& bytes);
    // The far end goes away: the responder stops and closes the master side, which hangs the
    // terminal up as an unplugged adapter or a killed board would.
    void hang_up();

private:
    void run();
    void stop();

    int master_ = -1;
    int slave_ = -1;
    int stop_[2] = {-1, -1};
    std::string path_;
    std::set<std::string> silent_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::string> lines_;
    std::thread thread_;
};

}  // namespace vltest
