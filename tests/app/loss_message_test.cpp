// A board that stops answering in the middle of an action: the operator gets one ERROR for the
// loss, and it is the last record the status bar shows; the failing query's own record may
// come before it, the close sequence tried on the silent board adds none.
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QPushButton>
#include <gtest/gtest.h>

#include "app_rig.h"
#include "capture_handler.h"
#include "side_bar/side_bar_widget.h"
#include "support/backend.h"
#include "vorlanelasers/log.h"

using vorlanelasers::log::Level;

namespace apptest {
namespace {

TEST_F(AppTest, SilentBoardGivesOneLossRecordAsTheLastWordOfTheStatusBar) {
    MainWidget main;
    QPushButton* toggle = main.side_bar()->system_widget()->toggle_button();
    // How many lines a connection and "Turn on" take, on a healthy board.
    auto probe = connect_in_process(main);
    toggle->click();
    const int lines = static_cast<int>(probe->trace().size());
    main.side_bar()->connection_widget()->connect_button()->click();

    vorlane_board::BoardConfig config;
    config.faults.stop_after_lines = lines;
    auto board = connect_in_process(main, config);
    toggle->click();
    ASSERT_EQ(toggle->text(), "Turn off");
    vltest::ScopedCapture capture;

    ::testing::internal::CaptureStderr();
    toggle->click();  // "Turn off" gets no reply
    ::testing::internal::GetCapturedStderr();
    QCoreApplication::processEvents();
    ASSERT_FALSE(backend::has_laser()) << "the loss took the GUI back to the start state";

    std::vector<std::string> errors;
    std::string last_shown;  // the status bar shows WARNING and above
    for (const auto& record : capture->records()) {
        if (record.level >= Level::error) errors.push_back(record.message);
        if (record.level >= Level::warning) last_shown = record.message;
    }
    EXPECT_EQ(last_shown, "Connection to the laser lost: no reply from the board");
    ASSERT_GE(errors.size(), 1u);
    ASSERT_LE(errors.size(), 2u) << testing::PrintToString(errors);
    EXPECT_EQ(errors.back(), "Connection to the laser lost: no reply from the board");
    if (errors.size() == 2) {
        EXPECT_EQ(errors.front(), "Empty reply from device");
    }
}

}  // namespace
}  // namespace apptest
