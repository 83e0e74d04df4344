#include <QProcess>
#include <QString>
#include <QStringList>
#include <system_error>

#include "platform/open_document.h"

namespace korvella::platform {

bool open_document_with_system(const std::filesystem::path& file) {
    // The path is one argument and no shell sees it; an absolute path cannot pass for an option.
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(file, ec);
    if (ec) return false;
    return QProcess::startDetached(QStringLiteral("xdg-open"), {QString::fromStdString(absolute.string())});
}

}  // namespace korvella::platform
