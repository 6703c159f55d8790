/*
 * Checks the handlers for the status bar, the terminal and critical records, and the installer
 * that registers them together with the file handler. A record logged on the GUI thread takes
 * effect inside the log call, while one from a worker thread is queued until the test sends the
 * posted events by hand. The critical tests replace the message box and the save dialog with
 * callbacks that note each call and return a preset answer, so nothing waits for a person.
 */
#include <cstdio>
#include <thread>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStatusBar>
#include <QThread>
#include <QTimer>

#include <spdlog/details/log_msg.h>

#include <vorlanelasers/log.h>

#include "support/backend.h"
#include "capture_handler.h"
#include "loggers_handlers/critical_error_handler.h"
#include "loggers_handlers/file_logger.h"
#include "loggers_handlers/install.h"
#include "loggers_handlers/status_bar_logger.h"
#include "loggers_handlers/terminal_logger.h"
#include "logging_fixture.h"
#include "settings/settings_manager.h"

using loggers_handlers::CriticalErrorHandler;
using loggers_handlers::FileLogger;
using loggers_handlers::StatusBarLogger;
using loggers_handlers::TerminalLogger;
using settings::SettingsManager;

namespace {

// Shared by all handler tests; status_bar_ is created on the test's own thread, which is therefore
// the GUI thread that queued records must reach.
class GuiHandlersTest : public LoggingTest {
protected:
    std::shared_ptr<spdlog::logger> logger_ = vorlanelasers::log::get_logger("app.test");
    QStatusBar status_bar_;
};

TEST_F(GuiHandlersTest, StatusBarShowsTheMessageTextOnlyAndKeepsIt) {
    auto handler = std::make_shared<StatusBarLogger>(&status_bar_);
    vorlanelasers::log::add_handler(handler);
    VL_INFO(logger_, "Laser connected on {}", "COM3");
    EXPECT_EQ(status_bar_.currentMessage(), "Laser connected on COM3");

    handler->setLevel("WARNING");
    VL_INFO(logger_, "below the level");
    // A record below the level must neither replace nor clear the text already shown.
    EXPECT_EQ(status_bar_.currentMessage(), "Laser connected on COM3");
    VL_ERROR(logger_, "Failed");
    EXPECT_EQ(status_bar_.currentMessage(), "Failed");
}

TEST_F(GuiHandlersTest, StatusBarRecordsFromAWorkerAreShownOnTheGuiThread) {
    vorlanelasers::log::add_handler(std::make_shared<StatusBarLogger>(&status_bar_));
    VL_INFO(logger_, "before");
    QThread* shown_on = nullptr;
    // The lambda has no receiver object, so it runs on whichever thread changes the message. It is
    // connected after "before" was shown and so sees just the worker's record.
    QObject::connect(&status_bar_, &QStatusBar::messageChanged, [&](const QString&) { shown_on = QThread::currentThread(); });

    std::thread worker([this] { VL_INFO(logger_, "from the worker"); });
    worker.join();
    EXPECT_EQ(status_bar_.currentMessage(), "before") << "the worker does not touch the widget";
    // Delivers the queued call without running an event loop.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(status_bar_.currentMessage(), "from the worker");
    EXPECT_EQ(shown_on, status_bar_.thread());
}

TEST_F(GuiHandlersTest, StatusBarGoneIsNotAnError) {
    auto bar = std::make_unique<QStatusBar>();
    vorlanelasers::log::add_handler(std::make_shared<StatusBarLogger>(bar.get()));
    std::thread worker([this] { VL_INFO(logger_, "queued for a bar about to go"); });
    worker.join();
    // The bar goes while a record for it is still queued. Delivery must then do nothing, and the
    // direct record after it must notice that the bar no longer exists.
    bar.reset();
    EXPECT_NO_THROW(QCoreApplication::sendPostedEvents());
    EXPECT_NO_THROW(VL_INFO(logger_, "no bar any more"));
}

TEST_F(GuiHandlersTest, TerminalLinesCarryNameFunctionAndLine) {
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    TerminalLogger handler(stream);
    EXPECT_EQ(handler.level(), spdlog::level::info);
    const QDateTime time(QDate(2025, 1, 31), QTime(14, 5, 7));
    const spdlog::log_clock::time_point at{std::chrono::milliseconds(time.toMSecsSinceEpoch())};
    handler.log(spdlog::details::log_msg(at, spdlog::source_loc{"comm.cpp", 42, "query"}, "vorlanelasers.comm",
                                         spdlog::level::warn, "R E032 busy"));
    // A stream that was written to must be repositioned before it is read; this also flushes what
    // the handler wrote.
    std::rewind(stream);
    char buffer[256] = {};
    const auto read = std::fread(buffer, 1, sizeof buffer - 1, stream);
    std::fclose(stream);
    EXPECT_EQ(std::string(buffer, read), "2025/01/31 02:05:07 PM - WARNING - vorlanelasers.comm:query:42 - R E032 busy\n");
}

// --- Critical records

class CriticalTest : public GuiHandlersTest {
protected:
    // The handler exists only once installation is done, so instance() is asked after it. Both
    // callbacks read the members when called, which lets a test change its answer between two
    // records.
    void SetUp() override {
        GuiHandlersTest::SetUp();
        loggers_handlers::install_log_handlers(&status_bar_);
        handler_ = CriticalErrorHandler::instance();
        ASSERT_NE(handler_, nullptr);
        handler_->set_prompt([this](const QString& message) {
            prompts_.push_back(message);
            prompt_threads_.push_back(QThread::currentThread());
            return answer_;
        });
        handler_->set_save_dialog([this] {
            ++save_dialogs_;
            return save_path_;
        });
    }

    std::shared_ptr<CriticalErrorHandler> handler_;
    QMessageBox::StandardButton answer_ = QMessageBox::Ignore;
    // Empty stands for a save dialog the operator cancelled.
    QString save_path_;
    std::vector<QString> prompts_;
    std::vector<QThread*> prompt_threads_;
    int save_dialogs_ = 0;
};

TEST_F(CriticalTest, OnlyCriticalRecordsOpenTheBox) {
    VL_ERROR(logger_, "an error");
    VL_CRITICAL(logger_, "Laser overheated");
    // No events are processed before this check: on the GUI thread the box opens within the log
    // call, with the bare message text.
    EXPECT_EQ(prompts_, std::vector<QString>{"Laser overheated"});
}

TEST_F(CriticalTest, ACriticalRecordFromAWorkerOpensTheBoxOnTheGuiThreadWithoutWaiting) {
    std::thread worker([this] { VL_CRITICAL(logger_, "No more supported baudrates available."); });
    worker.join();
    // The worker has ended and no box has been shown, so it cannot have waited for an answer.
    EXPECT_TRUE(prompts_.empty()) << "the worker went on before the box was shown";
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(prompts_.size(), 1u);
    EXPECT_EQ(prompts_[0], "No more supported baudrates available.");
    EXPECT_EQ(prompt_threads_[0], QCoreApplication::instance()->thread());
}

TEST_F(CriticalTest, SaveCopiesTheLogFileThatAlreadyHoldsTheRecord) {
    answer_ = QMessageBox::Save;
    save_path_ = temp_path("saved.txt");
    write_file(save_path_, "an older file the operator chose to replace");
    // The copy can hold this record only because the file handler is installed ahead of the
    // critical one and has written it by the time the box opens.
    VL_CRITICAL(logger_, "Laser overheated");
    EXPECT_EQ(save_dialogs_, 1);
    const std::string copy = read_file(save_path_);
    EXPECT_NE(copy.find(" - CRITICAL - Laser overheated"), std::string::npos) << copy;
    EXPECT_EQ(copy.find("an older file"), std::string::npos);
    // The live file may have grown since the copy was made, so the copy has to match only its
    // beginning.
    EXPECT_EQ(copy.substr(0, copy.size()), read_file(FileLogger::instance()->current_path()).substr(0, copy.size()));
}

TEST_F(CriticalTest, CancelledSaveAndIgnoreSaveNothing) {
    answer_ = QMessageBox::Save;
    save_path_.clear();
    VL_CRITICAL(logger_, "cancelled");
    answer_ = QMessageBox::Ignore;
    VL_CRITICAL(logger_, "ignored");
    // The first answer opened the dialog and got no path; Ignore must not open it at all.
    EXPECT_EQ(save_dialogs_, 1);
    EXPECT_EQ(prompts_.size(), 2u);
    // Lists plain files directly in the folder; the log itself lies in a subfolder and does not
    // count.
    EXPECT_EQ(QDir(appdata_.path()).entryList(QDir::Files), QStringList{});
}

TEST_F(CriticalTest, AFailedCopyIsLogged) {
    vltest::ScopedCapture capture;
    answer_ = QMessageBox::Save;
    save_path_ = temp_path("no/such/folder/saved.txt");
    // The failure is logged while the critical record is still being handled, so the handlers must
    // cope with a record nested inside another.
    EXPECT_NO_THROW(VL_CRITICAL(logger_, "Laser overheated"));
    const auto errors = capture->messages(vorlanelasers::log::Level::error);
    ASSERT_EQ(errors.size(), 1u);
    // rfind from position 0 can match only at the start, so this tests how the message begins.
    EXPECT_EQ(errors[0].rfind("Failed to save the log file to " + save_path_.toStdString(), 0), 0u) << errors[0];
}

TEST_F(CriticalTest, CloseQuitsOnlyWhileALaserIsConnected) {
    answer_ = QMessageBox::Close;
    // Notices the application's quit request without letting it end the loop.
    struct QuitWatch : QObject {
        bool asked = false;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() != QEvent::Quit) return false;
            asked = true;
            // Returning true swallows the event, so the request is noted but goes no further.
            return true;
        }
    };
    const auto close_box_in_event_loop = [this] {
        QuitWatch watch;
        QCoreApplication::instance()->installEventFilter(&watch);
        // A quit request needs a running loop, so the record is logged from inside it. The exit is
        // queued after the record has been handled and ends the loop whether or not a quit was
        // asked for.
        QTimer::singleShot(0, [this] {
            VL_CRITICAL(logger_, "Laser overheated");
            QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        });
        QCoreApplication::exec();
        QCoreApplication::instance()->removeEventFilter(&watch);
        return watch.asked;
    };

    EXPECT_FALSE(close_box_in_event_loop()) << "no laser: the program goes on";
    // The box only asks whether the handle is set; this laser is never used.
    auto owner = std::make_shared<int>(0);
    // The pointer shares ownership of the int, so releasing it destroys that int and never runs a
    // Laser destructor.
    backend::set_laser(std::shared_ptr<vorlanelasers::Laser>(owner, reinterpret_cast<vorlanelasers::Laser*>(owner.get())));
    EXPECT_TRUE(close_box_in_event_loop());
    EXPECT_EQ(prompts_.size(), 2u);
}

// --- Installation

TEST_F(GuiHandlersTest, InstallationPutsTheFourHandlersInOrderAndTheFirstRecordReachesThem) {
    FileLogger::set_clock([] { return QDateTime(QDate(2025, 1, 31), QTime(9, 0)); });
    // Starts from a stricter level so that the next check proves installation sets it to debug.
    vorlanelasers::log::set_root_level(vorlanelasers::log::Level::warning);
    loggers_handlers::install_log_handlers(&status_bar_);
    EXPECT_EQ(vorlanelasers::log::root_level(), vorlanelasers::log::Level::debug);

    const auto handlers = vorlanelasers::log::handlers();
    ASSERT_EQ(handlers.size(), 4u);
    // The order is a rule: the file handler must come before the critical one, or a log saved from
    // the box would lack the record that opened it.
    EXPECT_NE(std::dynamic_pointer_cast<FileLogger>(handlers[0]), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<StatusBarLogger>(handlers[1]), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<CriticalErrorHandler>(handlers[2]), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<TerminalLogger>(handlers[3]), nullptr);
    for (const auto& h : handlers) EXPECT_EQ(h->level(), h == handlers[2] ? spdlog::level::critical : spdlog::level::info);

    testing::internal::CaptureStdout();
    VL_INFO(logger_, "Application started");
    const std::string terminal = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status_bar_.currentMessage(), "Application started");
    // TestBody is the function the test macro generates; the line number after it is left open so
    // that edits here do not break the check.
    EXPECT_NE(terminal.find(" - INFO - app.test:TestBody:"), std::string::npos) << terminal;

    // APPDATA pointed at an empty folder: the configuration folder, the log folder and the
    // dated file are made.
    const QString log_file = config_dir() + "/logs/2025-01-31.log";
    EXPECT_EQ(FileLogger::instance()->current_path(), QDir::toNativeSeparators(log_file));
    const std::string content = read_file(log_file);
    EXPECT_EQ(content.find("Vorlane Log File\nLog file created on 2025-01-31 09:00:00\n"), 0u);
    EXPECT_NE(content.find(" - INFO - Application started\n"), std::string::npos) << content;
}

}  // namespace
