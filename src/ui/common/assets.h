#pragma once

#include <QString>
#include <filesystem>
#include <optional>

namespace korvella {

// The folder the interface reads its images from: the application's assets folder unless a
// test has pointed it elsewhere.
std::filesystem::path ui_assets_dir();
// Full path of a file under `folder` ("korvella305.png", "ui/milk_drop.svg"); empty text when the
// file does not exist, so callers simply skip the image.
QString asset_file(const std::filesystem::path& folder, const QString& relative);

// Test seam: resolve assets under `folder`; nothing restores the application folder.
void override_ui_assets_dir(const std::optional<std::filesystem::path>& folder);

}  // namespace korvella
