#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QDialog;
class QWidget;

namespace korvella::dialogs {

// Every message box, file dialog and input dialog of the program goes through these functions, so
// a test can answer them without a modal window.
enum class Kind { Information, Warning, Critical, Question };

struct MessageRequest {
    QWidget* parent;
    Kind kind;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
    // The button Enter presses; NoButton leaves the choice to the box.
    QMessageBox::StandardButton default_button;
};

struct FileRequest {
    QWidget* parent;
    bool save;
    QString title;
    QString directory;
    QString filter;
};

struct TextRequest {
    QWidget* parent;
    QString title;
    QString label;
    bool password;
};

QMessageBox::StandardButton message(QWidget* parent, Kind kind, const QString& title, const QString& text,
                                    QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                    QMessageBox::StandardButton default_button = QMessageBox::NoButton);
inline void warning(QWidget* parent, const QString& title, const QString& text) {
    message(parent, Kind::Warning, title, text);
}
inline void critical(QWidget* parent, const QString& title, const QString& text) {
    message(parent, Kind::Critical, title, text);
}
inline void information(QWidget* parent, const QString& title, const QString& text) {
    message(parent, Kind::Information, title, text);
}
inline bool ask(QWidget* parent, const QString& title, const QString& text) {
    return message(parent, Kind::Question, title, text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

// Empty text when the user cancels.
QString file_name(const FileRequest& request);
std::optional<QString> text(const TextRequest& request);

// Runs one of the program's own dialogs (editor, card, event forms) modally; returns its result
// code (QDialog::Accepted or Rejected).
int run(QDialog& dialog);

// Test seam: while set, these answer instead of real dialogs. `on_dialog` gets the dialog built and
// ready: a test fills and accepts it (or rejects it) and returns the result code.
struct Answerer {
    std::function<QMessageBox::StandardButton(const MessageRequest&)> on_message;
    std::function<QString(const FileRequest&)> on_file;
    std::function<std::optional<QString>(const TextRequest&)> on_text;
    std::function<int(QDialog&)> on_dialog;
};
void set_answerer(std::optional<Answerer> answerer);

}  // namespace korvella::dialogs
