// Kavri Rozivorev Pro. No configuration file and no command-line arguments of
// its own: build the application context, then run the window until it closes.

#include "app_context.hpp"
#include "startup.hpp"
#include "webview_shell.hpp"

int main() { kavri::shell::start_application(kavri::shell::generate_app_context, kavri::shell::run_webview_shell); }
