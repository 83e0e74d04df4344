/*
 * Finds the interface's image files and loads them as pictures fitted to a box. read_asset_picture
 * resolves its file through asset_file, whose empty result becomes a null image. ui_assets_dir
 * gives the folder that callers can pass in.
 */
#include "ui/common/assets.h"

#include <QFileInfo>
#include <QImageReader>

#include "core/paths.h"

namespace korvella {

namespace {
// Empty means the application's own assets folder.
std::optional<std::filesystem::path> g_override;
}

std::filesystem::path ui_assets_dir() { return g_override ? *g_override : assets_dir(); }

QString asset_file(const std::filesystem::path& folder, const QString& relative) {
    const std::filesystem::path file = folder / std::filesystem::path(relative.toStdU16String());
    const QString path = QString::fromStdU16String(file.u16string());
    return QFileInfo(path).isFile() ? path : QString();
}

QImage read_asset_picture(const std::filesystem::path& folder, const QString& relative, const QSize& box) {
    const QString file = asset_file(folder, relative);
    if (file.isEmpty()) return {};
    QImageReader reader(file);
    // The size must be set before read(), so that the drawing is rendered at its final size
    // instead of being stretched as a bitmap.
    if (relative.endsWith(QLatin1String(".svg")) && reader.size().isValid())
        reader.setScaledSize(reader.size().scaled(box, Qt::KeepAspectRatio));
    const QImage image = reader.read();
    // Returns a picture that already fits without resampling it; a 200x100 one in a 50x50 box goes
    // on and becomes 50x25.
    if (image.isNull() || image.size() == image.size().scaled(box, Qt::KeepAspectRatio)) return image;
    return image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

void override_ui_assets_dir(const std::optional<std::filesystem::path>& folder) { g_override = folder; }

}  // namespace korvella
