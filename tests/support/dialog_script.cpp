/*
 * Routes message boxes to one fixed reply and the program's own dialogs to a queue of steps, for
 * as long as the object lives.
 */
#include "support/dialog_script.h"

#include <gtest/gtest.h>

#include <QDialog>

namespace korvella::testing {

DialogScript::DialogScript() {
    dialogs::Answerer answerer;
    answerer.on_message = [this](const dialogs::MessageRequest& request) {
        messages.push_back(request);
        return reply;
    };
    answerer.on_dialog = [this](QDialog& dialog) {
        ++dialogs_run;
        if (steps.empty()) return static_cast<int>(QDialog::Rejected);
        // Taken off the queue before it runs, so a nested dialog gets the next step.
        const auto step = steps.front();
        steps.pop_front();
        return step(dialog);
    };
    dialogs::set_answerer(answerer);
}

DialogScript::~DialogScript() { dialogs::set_answerer(std::nullopt); }

int DialogScript::wrong_dialog(QDialog& dialog) {
    ADD_FAILURE() << "unexpected dialog " << dialog.metaObject()->className();
    return QDialog::Rejected;
}

}  // namespace korvella::testing
