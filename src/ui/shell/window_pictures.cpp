/*
 * Reads the main window's pictures from the asset folder into QImage values, which, unlike
 * QPixmap, may be made outside the GUI thread. One asynchronous task fits the logo, navigation
 * icons and dashboard card pictures to their sizes, while a second one decodes the window icon.
 * The result is handed over through a future once both are done.
 */
#include "ui/shell/window_pictures.h"

#include <QImageReader>
#include <QPair>
#include <algorithm>

#include "ui/common/assets.h"
#include "ui/home/dashboard_widgets.h"
#include "ui/shell/main_window.h"

namespace korvella {

namespace {

std::vector<QImage> read_all_sizes(const std::filesystem::path& folder, const QString& relative) {
    std::vector<QImage> images;
    const QString file = asset_file(folder, relative);
    if (file.isEmpty()) return images;
    QImageReader reader(file);
    // A count of 0 means the format cannot tell or reading failed, so one read is still tried. The
    // reader already stands on the first image, hence no jump at 0.
    for (int i = 0, count = std::max(reader.imageCount(), 1); i < count; ++i) {
        if (i > 0 && !reader.jumpToNextImage()) break;
        if (QImage image = reader.read(); !image.isNull()) images.push_back(std::move(image));
    }
    return images;
}

}  // namespace

std::future<WindowPictures> start_reading_window_pictures() {
    // The folder is looked up on the calling thread; only the reading runs on the new one.
    return std::async(std::launch::async, read_window_pictures, ui_assets_dir());
}

QString nav_icon_file(const QString& key) {
    if (key == QLatin1String("milk")) return QStringLiteral("ui/milk_drop.svg");
    if (key == QLatin1String("herd")) return QStringLiteral("ui/cow_icon_v1.png");
    if (key == QLatin1String("repro")) return QStringLiteral("ui/calf_icon_v1.png");
    if (key == QLatin1String("disposal")) return QStringLiteral("ui/disposal.svg");
    if (key == QLatin1String("reports")) return QStringLiteral("ui/reports.svg");
    if (key == QLatin1String("settings")) return QStringLiteral("ui/settings.svg");
    return QStringLiteral("korvella305.png");  // home and vet
}

WindowPictures read_window_pictures(const std::filesystem::path& folder) {
    // The icon file holds every size up to 256 pixels and takes longer to read than every other
    // picture together: it is read beside them.
    auto window_icon =
        std::async(std::launch::async, read_all_sizes, folder, QStringLiteral("korvella305.ico"));
    WindowPictures pictures;
    // A file shown at one size in several places is read once.
    QHash<QPair<QString, int>, QImage> read;
    // The reference points into the hash and may dangle after the next insertion, so use or copy
    // it before calling again.
    const auto fitted = [&](const QString& relative, int side) -> const QImage& {
        const QPair<QString, int> key(relative, side);
        auto at = read.find(key);
        // Null results are kept too, so a failed file is not retried at that size. Home and vet
        // share one entry at 52, while the logo's 116 is another.
        if (at == read.end()) at = read.insert(key, read_asset_picture(folder, relative, QSize(side, side)));
        return *at;
    };
    pictures.logo = fitted(QStringLiteral("korvella305.png"), 116);
    for (const QString& key : NAV_KEYS)
        if (const QImage& icon = fitted(nav_icon_file(key), 52); !icon.isNull())
            pictures.nav.insert(key, icon);
    for (const DashboardCardSpec& spec : DASHBOARD_CARDS) {
        const QString file = QString::fromUtf8(spec.image);
        if (file.isEmpty()) continue;
        if (const QImage& picture = fitted(QStringLiteral("ui/") + file, 56); !picture.isNull())
            pictures.cards.insert(QString::fromUtf8(spec.key), picture);
    }
    // Waits for the icon task if it is still running.
    pictures.window_icon = window_icon.get();
    return pictures;
}

}  // namespace korvella
