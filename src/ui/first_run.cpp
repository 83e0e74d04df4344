#include "ui/first_run.h"

namespace korvella {

// Stand-in until the dialog lands.
FirstRunDialog::FirstRunDialog(QWidget* parent) : QDialog(parent) {}

}  // namespace korvella
