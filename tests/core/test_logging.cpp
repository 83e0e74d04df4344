/*
 * Points the logger at a file in a temporary folder, writes messages and reads the results back
 * from disk, checking the line format first and then the rotation into numbered copies.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>

#include "core/logging_setup.h"
#include "support/temp_root.h"

namespace korvella {
namespace {
namespace fs = std::filesystem;

class LoggingTest : public ::testing::Test {
protected:
    // The logging setup outlives a test object, so it is undone here, before temp_ is destroyed
    // and its folder goes away.
    void TearDown() override { reset_logging(); }
    fs::path log() const { return temp_.path() / "logs" / "korvella305.log"; }
    testing::TempDir temp_;
};

TEST_F(LoggingTest, LineFormatAndTrace) {
    configure_logging_to(log());
    configure_logging_to(log());  // a second attachment adds nothing
    log_info("Запуск");
    log_warning("осторожно");
    const std::runtime_error failure("сломалось");
    log_error("Fatal application error", &failure);

    const QString text = QString::fromStdString(testing::read_text(log()));
    const QStringList lines = text.split('\n', Qt::SkipEmptyParts);
    // Three messages plus at least one line of error trace.
    ASSERT_GE(lines.size(), 4);
    const QRegularExpression line(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} \| (INFO|WARNING|ERROR) \| root \| .+$)");
    EXPECT_TRUE(line.match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(" | INFO | root | Запуск"));
    EXPECT_TRUE(lines[1].endsWith(" | WARNING | root | осторожно"));
    EXPECT_TRUE(lines[2].endsWith(" | ERROR | root | Fatal application error"));
    EXPECT_TRUE(text.contains("сломалось")) << "the error's trace follows its line";
    // Had the second call attached the file again, this message would appear twice.
    EXPECT_EQ(text.count("Запуск"), 1);
}

TEST_F(LoggingTest, RotatesBeforeTheLimitAndKeepsFiveCopies) {
    const std::uintmax_t limit = 1000;
    configure_logging_to(log(), limit);
    const std::string message(100, 'x');
    // 200 messages of 100 characters make over 20000 bytes, far more than six files under 1000
    // bytes can hold, so old copies must be dropped.
    for (int i = 0; i < 200; ++i) log_info(message);

    EXPECT_TRUE(fs::exists(log()));
    for (int i = 1; i <= 5; ++i) {
        const fs::path copy = log().string() + "." + std::to_string(i);
        ASSERT_TRUE(fs::exists(copy)) << i;
        EXPECT_LT(fs::file_size(copy), limit);
    }
    EXPECT_FALSE(fs::exists(log().string() + ".6"));
    EXPECT_LT(fs::file_size(log()), limit);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(log().parent_path())) ++files;
    // The current file and its five copies.
    EXPECT_EQ(files, 6u);
}

}  // namespace
}  // namespace korvella
