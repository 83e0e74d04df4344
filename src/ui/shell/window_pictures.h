#pragma once

#include <QHash>
#include <QImage>
#include <QSize>
#include <QString>
#include <filesystem>
#include <future>
#include <vector>

namespace korvella {

// The pictures of the main window and its home page, read from the asset files and scaled to the
// size they are shown at. Reading them needs no GUI thread (images, not pixmaps), so the window
// has it done on another thread while it builds its widgets. A missing or unreadable file leaves
// its picture out.
struct WindowPictures {
    std::vector<QImage> window_icon;  // every size the program's icon file holds
    QImage logo;                      // fits 116 × 116
    QHash<QString, QImage> nav;       // navigation key -> icon, 52 × 52 for sharp high-density screens
    QHash<QString, QImage> cards;     // metric card key -> picture fitting 56 × 56
};

// `folder`: the interface's assets folder, found on the GUI thread (`ui_assets_dir`).
WindowPictures read_window_pictures(const std::filesystem::path& folder);
// The same on a thread of its own, for the folder the interface reads its images from now.
std::future<WindowPictures> start_reading_window_pictures();

// Icon file of a navigation button, under the assets folder.
QString nav_icon_file(const QString& key);

}  // namespace korvella
