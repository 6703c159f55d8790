// The file handler on a full disk (its file replaced by /dev/full): one WARNING for the run of
// failures, no torn record, and writing resumes once the file can take records again.
#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

#include <vorlanelasers/log.h>

#include "capture_handler.h"
#include "loggers_handlers/file_logger.h"
#include "logging_fixture.h"

using loggers_handlers::FileLogger;
using vorlanelasers::log::Level;

namespace {

class FileLoggerWriteFailure : public LoggingTest {};

TEST_F(FileLoggerWriteFailure, AFullDiskIsReportedOnceAndWritingResumesWithWholeRecords) {
    if (!QFile::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
    auto handler = std::make_shared<FileLogger>();
    vorlanelasers::log::add_handler(handler);
    vltest::ScopedCapture capture;
    const auto logger = vorlanelasers::log::get_logger("app.test");
    const QString path = handler->current_path();
    const std::string header = read_file(path);

    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::link("/dev/full", path));
    VL_INFO(logger, "lost to the full disk");
    VL_INFO(logger, "lost as well");
    QCoreApplication::processEvents();
    const auto warnings = capture->messages(Level::warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("Could not write to the log file"), std::string::npos) << warnings[0];

    // Space again: the next record lands, whole, in the file.
    ASSERT_TRUE(QFile::remove(path));
    write_file(path, header);
    VL_INFO(logger, "written again");
    const std::string text = read_file(path);
    EXPECT_EQ(text.substr(header.size()).find("lost"), std::string::npos);
    EXPECT_NE(text.find(" - INFO - written again\n"), std::string::npos) << text;
}

}  // namespace
