#pragma once

#include <QApplication>

namespace korvella {

// The GUI application object. An exception escaping a slot or event handler is logged and the
// event loop goes on instead of the process ending.
class KorvellaApplication : public QApplication {
public:
    KorvellaApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Steps after the application object exists: configuration or first-run dialog, language,
// database, main window, event loop. Returns the exit status; errors become the fatal-error box.
int run_application(QApplication& app);

class SingleInstance;

// What a copy started while another runs on the same data root does instead of starting: says so
// in the farm's language (Russian when farm.json cannot be read), asks the running copy to bring
// its window forward, and returns the exit status.
int report_already_running(const SingleInstance& instance);

// The whole start-up sequence of the process.
int korvella_main(int argc, char** argv);

}  // namespace korvella
