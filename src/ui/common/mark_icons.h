#pragma once

#include <QIcon>

namespace korvella {

// The herd's marks as pictures of our own (a system may have no colour emoji font): a red sign
// for a problematic animal, a blue clock for a running withdrawal, side by side when both apply.
// A null icon when neither does.
QIcon marks_icon(bool problematic, bool withdrawal);

}  // namespace korvella
