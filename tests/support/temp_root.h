#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/clock.h"

namespace korvella::testing {

// A temporary folder removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Fixture: a fresh data root for each test (every data folder and the default files point there).
class DataRootTest : public ::testing::Test {
protected:
    void SetUp() override;
    const std::filesystem::path& root() const { return temp_.path(); }

private:
    TempDir temp_;
};

void write_text(const std::filesystem::path& file, const std::string& text);
std::string read_text(const std::filesystem::path& file);

}  // namespace korvella::testing
