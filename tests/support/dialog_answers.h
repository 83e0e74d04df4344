#pragma once

#include <QDialog>
#include <functional>
#include <vector>

#include "ui/dialogs.h"

namespace korvella::testing {

// Answers every box and dialog of the program while it lives: boxes are recorded and confirmed,
// file dialogs get `file_answer`, the program's own dialogs go to `on_dialog` (rejected by default).
class DialogAnswers {
  public:
    DialogAnswers() {
        dialogs::Answerer answerer;
        answerer.on_message = [this](const dialogs::MessageRequest& request) {
            messages.push_back(request);
            return request.buttons.testFlag(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
        };
        answerer.on_file = [this](const dialogs::FileRequest& request) {
            files.push_back(request);
            return file_answer;
        };
        answerer.on_dialog = [this](QDialog& dialog) {
            ++dialogs_run;
            return on_dialog ? on_dialog(dialog) : int(QDialog::Rejected);
        };
        dialogs::set_answerer(answerer);
    }
    ~DialogAnswers() { dialogs::set_answerer(std::nullopt); }
    DialogAnswers(const DialogAnswers&) = delete;
    DialogAnswers& operator=(const DialogAnswers&) = delete;

    std::vector<dialogs::MessageRequest> messages;
    std::vector<dialogs::FileRequest> files;
    QString file_answer;
    std::function<int(QDialog&)> on_dialog;
    int dialogs_run = 0;
};

}  // namespace korvella::testing
