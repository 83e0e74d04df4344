#pragma once

#include <QString>
#include <deque>
#include <optional>
#include <vector>

#include "ui/dialogs.h"

namespace korvella::testing {

// While it lives, answers every dialog of the program and records what was asked: questions from
// `answers` (No once it is used up), file dialogs with `file_answer`, text dialogs from
// `text_answers` (cancelled once it is used up).
class DialogRecorder {
  public:
    DialogRecorder();
    ~DialogRecorder();
    DialogRecorder(const DialogRecorder&) = delete;
    DialogRecorder& operator=(const DialogRecorder&) = delete;

    std::vector<dialogs::MessageRequest> messages;
    std::vector<dialogs::FileRequest> files;
    std::vector<dialogs::TextRequest> texts;
    std::deque<bool> answers;
    std::deque<std::optional<QString>> text_answers;
    QString file_answer;
};

}  // namespace korvella::testing
