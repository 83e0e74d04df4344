#pragma once

#include <deque>
#include <functional>
#include <vector>

#include "ui/dialogs.h"

namespace korvella::testing {

// Answers the program's dialogs for the lifetime of the object, so a widget test never blocks:
// every message box is recorded and answered with `reply`; each of the program's own dialogs goes
// to the next of `steps`, which fills it and returns its result (none left: Rejected).
class DialogScript {
  public:
    DialogScript();
    ~DialogScript();
    DialogScript(const DialogScript&) = delete;
    DialogScript& operator=(const DialogScript&) = delete;

    // Adds a step for the next dialog, cast to the type the step expects (a wrong type fails the
    // test and rejects the dialog).
    template <class Dialog>
    void then(std::function<int(Dialog&)> step) {
        steps.push_back([step](QDialog& dialog) { return run_as<Dialog>(dialog, step); });
    }

    std::vector<dialogs::MessageRequest> messages;
    QMessageBox::StandardButton reply = QMessageBox::Yes;
    std::deque<std::function<int(QDialog&)>> steps;
    int dialogs_run = 0;

  private:
    template <class Dialog>
    static int run_as(QDialog& dialog, const std::function<int(Dialog&)>& step) {
        auto* typed = dynamic_cast<Dialog*>(&dialog);
        if (!typed) return wrong_dialog(dialog);
        return step(*typed);
    }
    static int wrong_dialog(QDialog& dialog);
};

}  // namespace korvella::testing
