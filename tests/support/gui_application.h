#pragma once

namespace korvella::testing {

// Fonts and PDF painting need a QGuiApplication; test programs without widgets create one here,
// on the offscreen platform, the first time a test asks. It lives until the program ends.
void ensure_gui_application();

}  // namespace korvella::testing
