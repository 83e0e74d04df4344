#pragma once

#include <QImage>
#include <QSize>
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

// The picture of an asset file fitting `box` with its aspect ratio kept: a drawing is rendered at that
// size, a bitmap smoothly scaled to it; null when the file is missing or unreadable.
QImage read_asset_picture(const std::filesystem::path& folder, const QString& relative, const QSize& box);

// Test seam: resolve assets under `folder`; nothing restores the application folder.
void override_ui_assets_dir(const std::optional<std::filesystem::path>& folder);

}  // namespace korvella
