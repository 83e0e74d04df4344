/*
 * Runs long work on a thread of its own while a modal dialog keeps the user waiting. start shows
 * the dialog and launches the worker; the worker's result is a continuation, which is queued back
 * to the task's thread, where deliver removes the dialog, runs it and deletes the task.
 */
#include "ui/common/busy_task.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <atomic>
#include <thread>

#include "core/logging_setup.h"

namespace korvella {
namespace {

std::atomic<int> g_running{0};

// A progress dialog that the user cannot close: the work cannot be stopped half way.
class BusyDialog : public QDialog {
  public:
    BusyDialog(QWidget* parent, const QString& text) : QDialog(parent) {
        setObjectName(QStringLiteral("BusyDialog"));
        setWindowTitle(QStringLiteral("Korvella 305"));
        setWindowFlags(windowFlags() & ~Qt::WindowCloseButtonHint & ~Qt::WindowContextHelpButtonHint);
        // Window modality needs a parent window to block; without one the whole application is
        // blocked.
        setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
        auto* layout = new QVBoxLayout(this);
        auto* label = new QLabel(text);
        label->setWordWrap(true);
        layout->addWidget(label);
        auto* bar = new QProgressBar;
        bar->setRange(0, 0);  // moves without a known end
        bar->setTextVisible(false);
        layout->addWidget(bar);
        setMinimumWidth(360);
    }

    // Escape ends a dialog through reject, so the empty body keeps it open.
    void reject() override {}

  protected:
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

}  // namespace

BusyTask::BusyTask(QWidget* parent, const QString& text) : parent_(parent) {
    ++g_running;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    dialog_ = new BusyDialog(parent ? parent->window() : nullptr, text);
    dialog_->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog_->show();
}

BusyTask* BusyTask::start(QWidget* parent, const QString& text, std::function<Continuation()> work) {
    // No parent object: the task must outlive a page deleted while its worker still runs.
    auto* task = new BusyTask(parent, text);
    // work runs off the interface thread and must not touch widgets; that belongs in the
    // continuation it returns. An exception escaping from work would end the program.
    std::thread([task, work = std::move(work)] {
        Continuation continuation = work();
        QMetaObject::invokeMethod(
            task, [task, continuation = std::move(continuation)] { task->deliver(continuation); },
            Qt::QueuedConnection);
    }).detach();
    return task;
}

int BusyTask::running_count() { return g_running.load(); }

void BusyTask::deliver(const Continuation& continuation) {
    // The dialog goes first, so that it does not block windows the continuation opens.
    delete dialog_.data();
    QApplication::restoreOverrideCursor();
    if (parent_) {
        try {
            continuation();
        } catch (const std::exception& e) {
            log_error("A busy task's outcome could not be shown", &e);
        }
    }
    // Lowered before the signal, so handlers of finished no longer find this task in
    // running_count.
    --g_running;
    emit finished();
    deleteLater();
}

}  // namespace korvella
