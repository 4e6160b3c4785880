#pragma once

// The page's calls into the shell and the backend, and the events back: the
// WebKit side of window.__KAVRI__.

#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_context.hpp"
#include "core/app_handle.hpp"
#include "core/dispatch.hpp"
#include "core/tasks.hpp"
#include "file_scope.hpp"
#include "file_server.hpp"
#include "page_secrets.hpp"
#include "permissions.hpp"

namespace kavri::shell {

// The origin of the embedded page, and the address the window opens.
inline constexpr std::string_view kPageOrigin = "kavri://app";

// Calls whose arguments carry bytes come as a POST to this path of the page's
// origin (the message channel would lose them), with the invocation key in
// this header; see the glue's byteCall.
inline constexpr std::string_view kByteCallPath = "/.kavri-call";
inline constexpr const char* kInvocationKeyHeader = "X-Kavri-Key";

// The application handle of the window: events go to the page's listeners.
class WebviewApplication final : public RunningApplication {
public:
    explicit WebviewApplication(WebKitWebView* view);
    ~WebviewApplication() override;
    bool emit(std::string_view event, std::string payload_json) override;

private:
    WebKitWebView* view_;
};

using Answer = std::function<void(const Reply&)>;

// Everything the bridge works with, owned by the running shell.
struct ShellState {
    const AppContext* context = nullptr;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    std::shared_ptr<WebviewApplication> app;
    AccessList access = build_access_list();
    FileScope read_scope;   // what the page may load through the file server
    FileScope write_scope;  // where the page may write text
    std::unique_ptr<LocalFileServer> files;
    std::string invocation_key;
    PageSecrets secrets;  // the keyring, or this run's memory where there is none
    bool automation = false;
    // Test opt-in only: the answers the next file dialogs give, without showing.
    std::deque<std::optional<std::string>> queued_picks;
    SerialWorker test_emitter;
    // Replies of dropped calls: kept, never answered.
    std::vector<WebKitScriptMessageReply*> dropped;
};

// Puts window.__KAVRI__ (and, on the test opt-in, window.__KAVRI_TEST__) into
// the page and handles their messages.
void connect_page_bridge(ShellState& state, WebKitUserContentManager* content);

// Answers a request to kByteCallPath: a call of the page's glue whose
// arguments carry bytes, answered like a message call (the reply envelope as
// the response's JSON body). A request that does not come from the glue is
// refused with an error and runs nothing.
void answer_byte_call(ShellState& state, WebKitURISchemeRequest* request);

// Whether `uri` belongs to the embedded page.
bool is_page_uri(std::string_view uri);

// Shows the open or save dialog described by `options` (the page's
// OpenDialogOptions / SaveDialogOptions) and answers the chosen path(s) or
// null; picks are added to the scopes.
void run_file_dialog(ShellState& state, bool save, const nlohmann::json& options, Answer answer);

// The text under `key` of a JSON object from the page, or null when `object`
// is no object or the member is missing or not a text.
const std::string* string_member(const nlohmann::json& object, const char* key);

}  // namespace kavri::shell
