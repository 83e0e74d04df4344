/*
 * Installs itself as the program's answerer on construction and removes itself on destruction.
 * Each request is recorded first and then answered from a queue, with a fixed fallback once the
 * queue is empty.
 */
#include "support/dialog_answers.h"

#include <gtest/gtest.h>

namespace korvella::testing {

// The callbacks hold this object's address, so it must stay in place while installed. on_message
// runs before the answer is chosen and can still queue one.
DialogAnswers::DialogAnswers(QMessageBox::StandardButton default_reply) : reply(default_reply) {
    dialogs::Answerer answerer;
    answerer.on_message = [this](const dialogs::MessageRequest& request) {
        messages.push_back(request);
        if (on_message) on_message(request);
        return answer(request);
    };
    answerer.on_file = [this](const dialogs::FileRequest& request) {
        files.push_back(request);
        return file_answer;
    };
    answerer.on_text = [this](const dialogs::TextRequest& request) {
        texts.push_back(request);
        return text_answer();
    };
    answerer.on_dialog = [this](QDialog& dialog) { return run_dialog(dialog); };
    dialogs::set_answerer(answerer);
}

DialogAnswers::~DialogAnswers() { dialogs::set_answerer(std::nullopt); }

QStringList DialogAnswers::box_texts() const {
    QStringList shown;
    for (const auto& m : messages) shown << m.title + QStringLiteral(": ") + m.text;
    return shown;
}

QMessageBox::StandardButton DialogAnswers::answer(const dialogs::MessageRequest& request) {
    // A box of another kind that offers a Yes button is a question too.
    const bool question =
        request.kind == dialogs::Kind::Question || request.buttons.testFlag(QMessageBox::Yes);
    if (!question) return QMessageBox::Ok;
    if (answers.empty()) return reply;
    const bool yes = answers.front();
    answers.pop_front();
    return yes ? QMessageBox::Yes : QMessageBox::No;
}

// A queued nullopt cancels one dialog and is used up; an empty queue cancels every further one.
std::optional<QString> DialogAnswers::text_answer() {
    if (text_answers.empty()) return std::nullopt;
    // Taken apart: GCC 12 sees the copy of an optional QString as maybe uninitialised.
    const bool given = text_answers.front().has_value();
    const QString value = given ? *text_answers.front() : QString();
    text_answers.pop_front();
    if (!given) return std::nullopt;
    return value;
}

int DialogAnswers::run_dialog(QDialog& dialog) {
    ++dialogs_run;
    if (!steps.empty()) {
        const auto step = steps.front();
        // Removed before it runs, so a dialog opened inside the step gets the next step.
        steps.pop_front();
        return step(dialog);
    }
    return on_dialog ? on_dialog(dialog) : int(QDialog::Rejected);
}

int DialogAnswers::wrong_dialog(QDialog& dialog) {
    // Marks the test as failed but lets it run on, so the dialog still closes.
    ADD_FAILURE() << "unexpected dialog " << dialog.metaObject()->className();
    return QDialog::Rejected;
}

}  // namespace korvella::testing
