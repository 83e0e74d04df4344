/*
 * Creates and removes private folders for tests, points the data root at them and moves text to
 * and from files byte for byte.
 */
#include "support/temp_root.h"

#include <fstream>
#include <random>
#include <sstream>

#include "core/paths.h"

namespace korvella::testing {
namespace fs = std::filesystem;

TempDir::TempDir() {
    std::random_device rd;
    const fs::path base = fs::temp_directory_path();
    for (;;) {
        path_ = base / ("korvella-test-" + std::to_string(rd()));
        // False means the name is already taken, so another number is drawn; other failures throw.
        if (fs::create_directory(path_)) break;
    }
}

TempDir::~TempDir() {
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

void DataRootTest::SetUp() { override_data_root(temp_.path()); }

void write_text(const fs::path& file, const std::string& text) {
    if (file.has_parent_path()) fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << text;
}

std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace korvella::testing
