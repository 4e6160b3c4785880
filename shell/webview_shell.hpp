#pragma once

// The window shell over GTK 3 and WebKitGTK: the only code that includes them.

#include <string>

#include "app_context.hpp"
#include "core/result.hpp"

namespace kavri::shell {

// Opens the main window of `context` showing the embedded page and runs the
// event loop until the window is closed. Fails, before any window is shown,
// when the display or the webview cannot be set up.
Result<int> run_webview_shell(const AppContext& context);

}  // namespace kavri::shell
