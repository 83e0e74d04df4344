#include "ui/common/dialogs.h"

#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>

namespace korvella::dialogs {
namespace {

std::optional<Answerer> g_answerer;

QMessageBox::Icon icon_of(Kind kind) {
    switch (kind) {
        case Kind::Information:
            return QMessageBox::Information;
        case Kind::Warning:
            return QMessageBox::Warning;
        case Kind::Critical:
            return QMessageBox::Critical;
        case Kind::Question:
            return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

void set_answerer(std::optional<Answerer> answerer) { g_answerer = std::move(answerer); }

QMessageBox::StandardButton message(QWidget* parent, Kind kind, const QString& title, const QString& text,
                                    QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton default_button) {
    const MessageRequest request{parent, kind, title, text, buttons, default_button};
    if (g_answerer && g_answerer->on_message) return g_answerer->on_message(request);
    QMessageBox box(icon_of(kind), title, text, buttons, parent);
    // Messages carry the farm's texts (tags, names, server answers): never read as markup.
    box.setTextFormat(Qt::PlainText);
    if (default_button != QMessageBox::NoButton) box.setDefaultButton(default_button);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

QString file_name(const FileRequest& request) {
    if (g_answerer && g_answerer->on_file) return g_answerer->on_file(request);
    return request.save ? QFileDialog::getSaveFileName(request.parent, request.title, request.directory,
                                                       request.filter)
                        : QFileDialog::getOpenFileName(request.parent, request.title, request.directory,
                                                       request.filter);
}

std::optional<QString> text(const TextRequest& request) {
    if (g_answerer && g_answerer->on_text) return g_answerer->on_text(request);
    bool ok = false;
    const QString value =
        QInputDialog::getText(request.parent, request.title, request.label,
                              request.password ? QLineEdit::Password : QLineEdit::Normal, QString(), &ok);
    if (!ok) return std::nullopt;
    return value;
}

int run(QDialog& dialog) {
    if (g_answerer && g_answerer->on_dialog) return g_answerer->on_dialog(dialog);
    return dialog.exec();
}

}  // namespace korvella::dialogs
