// The simulator executable on a real pseudo-terminal, driven through QSerialPort.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

#include <unistd.h>

#include <QCoreApplication>
#include <QSerialPort>

#include "wire_traffic.h"
#include "board_fixture.h"
#include "capture_handler.h"
#include "vorlane_board/board_process.h"
#include "vorlanelasers/comm.h"

using namespace std::chrono_literals;
using vorlane_board::BoardProcess;

namespace {

// A host port on the simulator's pty.
class HostPort {
public:
    HostPort(const std::string& name, int rate) : port_(QString::fromStdString(name)) { open(rate); }

    // The rate is set before the port is opened, so the port opens at it. Tests call close() and
    // then open() with another rate to move the same object to a new rate.
    void open(int rate) {
        port_.setBaudRate(rate);
        if (!port_.open(QIODevice::ReadWrite)) {
            // Records the failure without leaving the function, which also lets the constructor
            // use it. The test carries on, and later asks fail as well.
            ADD_FAILURE() << "cannot open " << port_.portName().toStdString() << ": " << port_.errorString().toStdString();
        }
    }
    void close() { port_.close(); }

    void write(const std::string& command) {
        port_.write(QByteArray::fromStdString(command + "\r\n"));
        // Qt buffers the write and no event loop runs here, so the bytes are pushed out now.
        // Without this, a close() right after the write could drop the command.
        port_.waitForBytesWritten(1000);
    }

    // One reply line with its line end removed, or what arrived before the time-out.
    std::string ask(const std::string& command, std::chrono::milliseconds timeout = 5000ms) {
        write(command);
        QByteArray line;
        // One deadline covers the whole reply, so bytes that trickle in do not extend the wait.
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!line.endsWith('\n')) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // Buffered data is looked at before the clock, so a complete line that has already
            // arrived is returned even when the deadline has passed.
            if (!port_.canReadLine() && (left.count() <= 0 || !port_.waitForReadyRead(static_cast<int>(left.count())))) {
                line += port_.readAll();
                break;
            }
            // This may be only part of a line when the reply arrives in pieces; the loop goes on
            // until the newline is there.
            line += port_.readLine();
        }
        std::string text = line.toStdString();
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        return text;
    }

private:
    QSerialPort port_;
};


TEST(BoardSimulator, AnswersOnlyAtItsOwnRate) {
    struct Case {
        int board_rate;
        int other_rate;
    };
    // 912600 has no standard rate constant: the pty reports it only through the numeric settings.
    for (const Case& c : {Case{57600, 115200}, Case{115200, 57600}, Case{460800, 912600}, Case{912600, 460800}}) {
        SCOPED_TRACE("board at " + std::to_string(c.board_rate));
        std::vector<std::string> flags;
        // At 57600 no flag is passed, so that case also checks the simulator's default rate.
        if (c.board_rate != 57600) flags = {"--rate", std::to_string(c.board_rate)};
        BoardProcess sim(flags);
        HostPort host(sim.port(), c.other_rate);
        // A command sent at the wrong rate is answered with bytes outside ASCII.
        EXPECT_TRUE(boardtest::has_non_ascii(host.ask("SYST:COMM:PFX 1")));
        host.close();
        host.open(c.board_rate);
        EXPECT_EQ(host.ask("SYST:COMM:PFX 1"), "0");
        // With prefixes on, a reply starts with a status, 0 for success, and the value follows
        // after a blank.
        EXPECT_EQ(host.ask("SYST:SER:BAUD?"), "0 " + std::to_string(c.board_rate));
        // Three commands were sent but only two are in the trace: the one at the wrong rate was
        // not taken as a command.
        EXPECT_EQ(sim.trace_lines(), (std::vector<std::string>{"SYST:COMM:PFX 1", "SYST:SER:BAUD?"}));
    }
}

TEST(BoardSimulator, FollowsRateSwitchesAcrossReopens) {
    BoardProcess sim;
    HostPort host(sim.port(), 57600);
    // Sets the prefix mode once. The replies expected below carry the leading 0, so the mode has
    // to survive all the rate switches.
    ASSERT_EQ(host.ask("SYST:COMM:PFX 1"), "0");
    // As the serial link does it: write the rate command, close, reopen at the new rate at once.
    // Nothing of the old session may leak into the new one.
    const int rates[] = {460800, 57600, 912600, 115200, 460800, 9600, 912600, 57600};
    // The list ends at 57600, the rate the test began with, so each round starts from the same
    // state. Five rounds of eight rates make 40 switches.
    for (int round = 0; round < 5; ++round) {
        for (int rate : rates) {
            host.write("SYST:SER:BAUD " + std::to_string(rate));
            host.close();
            host.open(rate);
            // ASSERT, because after one missed switch host and board are out of step and the later
            // checks would say nothing new.
            ASSERT_EQ(host.ask("SYST:SER:BAUD?"), "0 " + std::to_string(rate)) << "round " << round;
        }
    }
}

TEST(BoardSimulator, LinkFindsABoardLeftAt115200AndClosesItDown) {
    BoardProcess sim({"--rate", "115200"});
    vltest::ScopedCapture capture;
    {
        vorlanelasers::Communication comm(sim.port());
        // The same query through HostPort returns "0 460800"; the link takes the status off and
        // hands back the value alone.
        EXPECT_EQ(comm.query("SYST:SER:BAUD?"), "460800");
        // Closing inside the block also ends the link's use of the port before HostPort opens it
        // below.
        comm.close_connection();
    }
    auto trace = sim.trace_lines();
    ASSERT_GE(trace.size(), vltest::CLOSE_SEQUENCE.size());
    EXPECT_EQ(vltest::last_lines(trace, 4), vltest::CLOSE_SEQUENCE);
    // The next session finds the board at its start-up rate.
    HostPort host(sim.port(), 57600);
    EXPECT_EQ(host.ask("SYST:SER:BAUD?"), "0 57600");
    // The first 0 is the status of the reply, the second is the system state: the close switched
    // it off.
    EXPECT_EQ(host.ask("SYST:STAT?"), "0 0");
}

TEST(BoardSimulator, FaultFlagsChangeTheReplies) {
    // A marker and not a literal reply: it tells the loop below to look for non-ASCII bytes
    // instead of comparing text.
    const std::string kGarbage = "<not ASCII>";
    struct Case {
        std::vector<std::string> flags;
        const char* command;
        std::string reply;
    };
    const Case cases[] = {
        {{"--identity", "Acme Optics TL-1"}, "*IDN?", "0 Acme Optics TL-1"},
        {{"--busy-idn", "1"}, "*IDN?", "1 E032: busy"},
        {{"--busy-idn", "1", "--busy-code", "E033"}, "*IDN?", "1 E033: not ready"},
        {{"--serial-number", "XY-9"}, "SYST:SRN?", "0 XY-9"},
        {{"--garbage", "SYST:STAT?"}, "SYST:STAT?", kGarbage},
        {{"--garbage", "LSR:IMAX?", "--garbage", "SYST:STAT?"}, "LSR:IMAX?", kGarbage},
        {{"--silent", "SYST:STAT?"}, "SYST:STAT?", ""},
        {{"--stop-after", "0"}, "SYST:COMM:PFX 1", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags.front() + " " + c.command);
        // A new simulator for each case, so a fault or a used-up busy count does not carry over to
        // the next.
        BoardProcess sim(c.flags);
        HostPort host(sim.port(), 57600);
        // A silent board is only recognisable by waiting a while for nothing.
        std::string reply = host.ask(c.command, c.reply.empty() ? 300ms : 5000ms);
        if (c.reply == kGarbage) {
            EXPECT_TRUE(boardtest::has_non_ascii(reply)) << reply;
        } else {
            EXPECT_EQ(reply, c.reply);
        }
        // Everything else still answers (unless the board was told to stop altogether).
        if (c.flags.front() != "--stop-after") {
            EXPECT_EQ(host.ask("SYST:SER:BAUD?"), "0 57600");
        }
    }
}

class CalibrationFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the name keeps test processes that run at the same time from sharing a
        // file.
        path_ = std::filesystem::temp_directory_path() / ("vorlane_board_cal_" + std::to_string(::getpid()) + ".csv");
    }
    void TearDown() override { std::filesystem::remove(path_); }
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before a simulator is started on it.
    void write(const std::string& text) { std::ofstream(path_) << text; }
    std::filesystem::path path_;
};

TEST_F(CalibrationFile, TableBecomesTheCyclerTableRowForRow) {
    write("[default_settings]\n"
          "laser_model = talven\n"
          "tune_diode_current = 250.0\n"
          "tune_tec_target = 24.5\n"
          "anti_hyst_phase_v_squared = [30.0, 5.0, 0.0]\n"
          "anti_hyst_interval = [20.0]\n"
          "sweep_diode_current = 260.0\n"
          "sweep_tec_target = 24.5\n"
          "sweep_interval = 200\n"
          "[look_up_table]\n"
          "1.20;3.40;2.20;0.50;1565.000;0\n"
          "1.10;3.50;2.30;0.60;1564.995;0\n"
          "0.90;3.10;2.00;0.40;1564.990;1\n"
          "0.80;3.00;2.05;0.45;1564.990;1\n"
          "1.00;3.20;2.10;0.50;1564.990;0\n"
          "1.30;3.30;2.15;0.55;1564.985;0\n");
    BoardProcess sim({"--calibration", path_.string()});
    HostPort host(sim.port(), 57600);
    // After the status come the first and last row of the span: six table rows are numbered 0 to
    // 5.
    EXPECT_EQ(host.ask("DRV:CYC:SPAN?"), "0 0 5");
    EXPECT_EQ(host.ask("DRV:CYC:GW? 0"), "0 1565.0000");
    // Rows count from zero, so row 3 is the fourth line of the table, 0.80;3.00;2.05;0.45, printed
    // with four decimals.
    EXPECT_EQ(host.ask("DRV:CYC:GET? 3"), "0 0.8000 3.0000 2.0500 0.4500");
    // Loading row 4 applies 1.00;3.20;2.10;0.50 to the outputs, which the next query reads back
    // from one of them.
    EXPECT_EQ(host.ask("DRV:CYC:LOAD 4"), "0");
    EXPECT_EQ(host.ask("DRV:D? 2"), "0 3.2000");  // the large ring's column drives heater channel 2
}

TEST_F(CalibrationFile, MalformedFileStopsTheSimulatorWithTheLoaderError) {
    write("1.20;3.40;2.20;0.50\n");  // too few cells
    try {
        // The constructor throws when the simulator exits instead of starting, and the exception
        // text carries both the exit status and what the simulator reported.
        BoardProcess sim({"--calibration", path_.string()});
        FAIL() << "the simulator started with a malformed calibration file";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("exit status 2"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("Incorrect file format, missing columns!"), std::string::npos) << e.what();
    }
}

TEST(BoardSimulator, LinkPathPointsAtThePortUntilTheSimulatorStops) {
    auto link = std::filesystem::temp_directory_path() / ("vorlane_board_link_" + std::to_string(::getpid()));
    BoardProcess sim({"--link", link.string()});
    ASSERT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(std::filesystem::read_symlink(link), sim.port());
    {
        // Opened through the link path and not through sim.port(), which shows that the symlink is
        // usable. The block closes the port before the simulator is stopped.
        HostPort host(link.string(), 57600);
        EXPECT_EQ(host.ask("SYST:COMM:PFX 1"), "0");
    }
    EXPECT_EQ(sim.stop(), 0);
    // symlink_status looks at the link itself. A plain exists(link) follows it and would also be
    // false for a leftover link whose target is gone.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
}

}  // namespace

int main(int argc, char** argv) {
    // The application object is created before the tests run and lives until main returns, so it
    // is there for every QSerialPort the tests use.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
