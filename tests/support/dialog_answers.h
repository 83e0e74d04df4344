#pragma once

#include <QDialog>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "ui/common/dialogs.h"

namespace korvella::testing {

// Answers every box and dialog of the program while it lives, so a widget test never blocks, and
// records what was asked.
// - A question takes the next of `answers` (true = Yes), then `reply`; other boxes get Ok.
// - File dialogs get `file_answer`; text dialogs the next of `text_answers` (none left: cancelled).
// - The program's own dialogs go to the next of `steps` (see `then`), then to `on_dialog`; with
//   neither they are rejected.
class DialogAnswers {
  public:
    explicit DialogAnswers(QMessageBox::StandardButton default_reply = QMessageBox::Yes);
    ~DialogAnswers();
    DialogAnswers(const DialogAnswers&) = delete;
    DialogAnswers& operator=(const DialogAnswers&) = delete;

    // Adds a step for the next dialog, cast to the type the step expects (a wrong type fails the
    // test and rejects the dialog).
    template <class Dialog>
    void then(std::function<int(Dialog&)> step) {
        steps.push_back([step](QDialog& dialog) { return run_as<Dialog>(dialog, step); });
    }

    // The boxes shown so far, each as "title: text".
    QStringList box_texts() const;

    std::vector<dialogs::MessageRequest> messages;
    std::vector<dialogs::FileRequest> files;
    std::vector<dialogs::TextRequest> texts;

    std::deque<bool> answers;
    QMessageBox::StandardButton reply;
    QString file_answer;
    std::deque<std::optional<QString>> text_answers;
    std::deque<std::function<int(QDialog&)>> steps;
    std::function<int(QDialog&)> on_dialog;
    // Sees each box before it is answered.
    std::function<void(const dialogs::MessageRequest&)> on_message;
    int dialogs_run = 0;

  private:
    QMessageBox::StandardButton answer(const dialogs::MessageRequest& request);
    std::optional<QString> text_answer();
    int run_dialog(QDialog& dialog);

    template <class Dialog>
    static int run_as(QDialog& dialog, const std::function<int(Dialog&)>& step) {
        auto* typed = dynamic_cast<Dialog*>(&dialog);
        if (!typed) return wrong_dialog(dialog);
        return step(*typed);
    }
    static int wrong_dialog(QDialog& dialog);
};

}  // namespace korvella::testing
