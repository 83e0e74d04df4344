#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace korvella {

// Work that takes seconds (a backup, a restore, a synchronisation, a download), run off the GUI
// thread while the window shows that it is busy: a wait cursor and a modal progress dialog
// without a cancel button. The event loop keeps running, so the window keeps repainting, and the
// outcome is handled on the GUI thread. Nothing here blocks, so a test simply lets the event
// loop run until `running_count()` is 0.
class BusyTask : public QObject {
    Q_OBJECT
  public:
    // What the worker hands back: run on the GUI thread once the work has ended.
    using Continuation = std::function<void()>;

    // Starts `work` on a thread of its own and returns at once. The continuation it returns runs
    // on the GUI thread after the busy state has ended, unless `parent` is gone by then.
    static BusyTask* start(QWidget* parent, const QString& text, std::function<Continuation()> work);

    // Tasks started and not yet handled, in this process.
    static int running_count();

  signals:
    // After the continuation has run (or was dropped with its parent).
    void finished();

  private:
    BusyTask(QWidget* parent, const QString& text);
    void deliver(const Continuation& continuation);

    QPointer<QWidget> parent_;
    QPointer<QWidget> dialog_;
};

// Runs `work` (any return type) as a busy task. `done` gets its result on the GUI thread; when it
// throws, `failed` gets the error's text instead.
template <typename Work, typename Done, typename Failed>
BusyTask* run_busy(QWidget* parent, const QString& text, Work work, Done done, Failed failed) {
    using Result = std::invoke_result_t<Work&>;
    return BusyTask::start(parent, text,
                           [work = std::move(work), done = std::move(done),
                            failed = std::move(failed)]() mutable -> BusyTask::Continuation {
                               try {
                                   if constexpr (std::is_void_v<Result>) {
                                       work();
                                       return [done] { done(); };
                                   } else {
                                       auto result = std::make_shared<Result>(work());
                                       return [done, result] { done(std::move(*result)); };
                                   }
                               } catch (const std::exception& e) {
                                   return [failed, message = std::string(e.what())] { failed(message); };
                               } catch (...) {
                                   return [failed] { failed("Неизвестная ошибка"); };
                               }
                           });
}

}  // namespace korvella
