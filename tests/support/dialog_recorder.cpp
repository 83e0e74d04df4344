/*
 * Installs callbacks that log each request and answer it from the queues, and removes them on
 * destruction because they point into this object.
 */
#include "support/dialog_recorder.h"

namespace korvella::testing {

DialogRecorder::DialogRecorder() {
    dialogs::Answerer answerer;
    answerer.on_message = [this](const dialogs::MessageRequest& request) {
        messages.push_back(request);
        // Only the kind decides here: other boxes get Ok and use up no answer, even if they offer
        // Yes.
        if (request.kind != dialogs::Kind::Question) return QMessageBox::Ok;
        const bool yes = !answers.empty() && answers.front();
        if (!answers.empty()) answers.pop_front();
        return yes ? QMessageBox::Yes : QMessageBox::No;
    };
    answerer.on_file = [this](const dialogs::FileRequest& request) {
        files.push_back(request);
        return file_answer;
    };
    answerer.on_text = [this](const dialogs::TextRequest& request) -> std::optional<QString> {
        texts.push_back(request);
        // front() on an empty deque is undefined, hence the test first.
        if (text_answers.empty()) return std::nullopt;
        const auto answer = text_answers.front();
        text_answers.pop_front();
        return answer;
    };
    dialogs::set_answerer(answerer);
}

DialogRecorder::~DialogRecorder() { dialogs::set_answerer(std::nullopt); }

}  // namespace korvella::testing
