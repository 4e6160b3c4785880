#include "page_bridge.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>

#include "core/json_reader.hpp"
#include "core/json_writer.hpp"
#include "core/process.hpp"
#include "core/random.hpp"
#include "file_server.hpp"
#include "page_glue.hpp"

namespace kavri::shell {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Runs `work` on the main thread (the thread of the event loop), in the order
// of the calls.
void post_to_main(std::function<void()> work) {
    auto* task = new std::function<void()>(std::move(work));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

std::string random_key() {
    auto key = random_hex(16);
    if (!key) std::abort();  // no randomness at all: nothing here can be made safe
    return *key;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

void add_user_script(WebKitUserContentManager* content, const std::string& source) {
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

// plugin:fs|write_text_file {path, contents}: only to a path the user chose in
// the save dialog.
Reply write_text_file(const ShellState& state, const json& args) {
    const std::string* path = string_member(args, "path");
    const std::string* contents = string_member(args, "contents");
    if (!path || !contents) return Reply::failure("write_text_file needs a text `path` and a text `contents`");
    // What is written is the canonical path that was judged, not the text given;
    // it ends in no symlink, so one swapped in since is refused, not written through.
    const auto target = fs::path(*path).is_absolute() ? state.write_scope.resolve(*path) : std::nullopt;
    if (!target) return Reply::failure("forbidden path: " + *path);
    const int fd = ::open(target->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return Reply::failure("failed to open file at path: " + *path + " with error: " + os_error_text(errno));
    const auto written = write_all(fd, *contents);
    if (!written) {
        ::close(fd);
        return Reply::failure("failed to write file at path: " + *path + " with error: " + written.error());
    }
    if (::close(fd) != 0) {
        return Reply::failure("failed to write file at path: " + *path + " with error: " + os_error_text(errno));
    }
    return Reply::success("null");
}

// plugin:shell|open {path}: a web, mail or telephone link, with the desktop's handler.
Reply open_link(const ShellState& state, const json& args) {
    const std::string* target = string_member(args, "path");
    if (!target) return Reply::failure("open needs a text `path`");
    if (!link_allowed(*target)) return Reply::failure(link_refusal_message(*target));
    GError* error = nullptr;
    if (!gtk_show_uri_on_window(state.window, target->c_str(), GDK_CURRENT_TIME, &error)) {
        std::string message = std::string("failed to open ") + *target + ": " + (error ? error->message : "unknown");
        if (error) g_error_free(error);
        return Reply::failure(message);
    }
    return Reply::success("null");
}

// A permitted service command: the ones the page uses are built; the others
// are not offered by this shell.
void run_service_command(ShellState& state, const std::string& name, const json& args, const Answer& answer) {
    if (name == "plugin:event|listen" || name == "plugin:event|unlisten") {
        // Every event reaches the page; the page's own listener table decides who hears it.
        if (!string_member(args, "event")) return answer(Reply::failure(name + " needs a text `event`"));
        return answer(Reply::success("null"));
    }
    if (name == "plugin:dialog|open" || name == "plugin:dialog|save") {
        const auto options = args.is_object() && args.contains("options") ? args["options"] : json::object();
        return run_file_dialog(state, name == "plugin:dialog|save", options, answer);
    }
    if (state.secrets.take(name, args, answer)) return;
    if (name == "plugin:fs|write_text_file") return answer(write_text_file(state, args));
    if (name == "plugin:shell|open") return answer(open_link(state, args));
    answer(Reply::failure(unknown_command_message(name)));
}

// The caption fonts that get_fonts listed become readable by the page, which
// loads them through the file server.
void allow_listed_fonts(ShellState& state, const Reply& reply) {
    if (!reply.ok) return;
    const auto fonts = json::parse(reply.json, nullptr, false);
    if (!fonts.is_array()) return;
    for (const auto& font : fonts) {
        if (const std::string* path = string_member(font, "path")) state.read_scope.allow_file(*path);
    }
}

// The reply of a call as the glue reads it: {"ok":true,"value":V} or {"ok":false,"error":"message"}.
std::string reply_envelope(const Reply& outcome) {
    JsonWriter envelope;
    envelope.begin_object().key("ok").boolean(outcome.ok);
    envelope.key(outcome.ok ? "value" : "error").raw(outcome.json);
    envelope.end_object();
    return std::move(envelope).take();
}

// A call from the page whose key has been checked: refused unless the view
// shows the embedded page, then a permitted service command or one of the
// system's commands. `answer` may be called on any thread.
void dispatch_page_call(ShellState& state, const std::string& name, json args, const Answer& answer) {
    // Only the embedded page may call anything, the system's own commands included.
    const char* uri = webkit_web_view_get_uri(state.view);
    const bool local = uri && is_page_uri(uri);
    if (!local) return answer(Reply::failure(refusal_message(name)));

    switch (admit(state.access, name, state.context->window.label, local)) {
        case Admission::kRefused: return answer(Reply::failure(refusal_message(name)));
        case Admission::kAllowed: return run_service_command(state, name, args, answer);
        case Admission::kOwnCommand: break;
    }

    CommandCall call;
    call.name = name;
    call.args = std::move(args);
    call.app = state.app;
    if (call.name == "get_fonts") {
        call.respond = [&state, answer](Reply outcome) {  // runs inline, on this thread
            allow_listed_fonts(state, outcome);
            answer(outcome);
        };
    } else {
        call.respond = [answer](Reply outcome) { answer(outcome); };
    }
    if (!invoke_handler(call)) answer(Reply::failure(unknown_command_message(call.name)));
}

gboolean on_command_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                            gpointer data) {
    auto& state = *static_cast<ShellState*>(data);

    char* text = jsc_value_to_json(message, 0);
    // Text that is not JSON, or nested too deep to read safely, carries no key we could check.
    auto parsed = parse_json(text ? text : "");
    g_free(text);
    const json request = parsed ? std::move(*parsed) : json();

    // A call without our key did not come from our page's glue: no answer at all.
    const std::string* key = string_member(request, "key");
    if (!key || *key != state.invocation_key) {
        std::fprintf(stderr, "kavri: dropped a call from the page that carries a wrong invocation key\n");
        webkit_script_message_reply_ref(reply);
        state.dropped.push_back(reply);
        return TRUE;
    }

    JSCContext* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
    webkit_script_message_reply_ref(reply);
    Answer answer = [js, reply](const Reply& outcome) {
        post_to_main([js, reply, text = reply_envelope(outcome)] {
            JSCValue* value = jsc_value_new_string(js, text.c_str());
            webkit_script_message_reply_return_value(reply, value);
            g_object_unref(value);
            webkit_script_message_reply_unref(reply);
            g_object_unref(js);
        });
    };

    const std::string* name = string_member(request, "cmd");
    if (!name) {
        answer(Reply::failure("Malformed call from the page"));
        return TRUE;
    }
    json args = request.contains("args") && request["args"].is_object() ? request["args"] : json::object();
    dispatch_page_call(state, *name, std::move(args), answer);
    return TRUE;
}

void finish_with_error(WebKitURISchemeRequest* request, const char* why) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, why);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

// The whole body of a request, read on this thread (WebKit hands it over in memory).
std::optional<std::vector<std::uint8_t>> request_body(WebKitURISchemeRequest* request) {
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    std::vector<std::uint8_t> body;
    if (!stream) return body;
    bool complete = true;
    std::uint8_t chunk[64 * 1024];
    for (;;) {
        const gssize got = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr);
        if (got < 0) complete = false;
        if (got <= 0) break;
        body.insert(body.end(), chunk, chunk + got);
    }
    g_object_unref(stream);
    if (!complete) return std::nullopt;
    return body;
}

// {"cmd", "args", "bytes": [{"name", "size"}]} and the bytes after it, as the
// glue's byteCall lays them out; the bytes join the arguments as byte values.
std::optional<std::pair<std::string, json>> read_byte_call(const std::vector<std::uint8_t>& body) {
    if (body.size() < 4) return std::nullopt;
    const std::size_t head_size = body[0] | (body[1] << 8) | (body[2] << 16) | (std::size_t{body[3]} << 24);
    if (head_size > body.size() - 4) return std::nullopt;
    auto head = parse_json(std::string_view(reinterpret_cast<const char*>(body.data()) + 4, head_size));
    if (!head) return std::nullopt;
    const std::string* name = string_member(*head, "cmd");
    if (!name || !head->contains("args") || !(*head)["args"].is_object() || !head->contains("bytes") ||
        !(*head)["bytes"].is_array()) {
        return std::nullopt;
    }
    json args = std::move((*head)["args"]);
    std::size_t at = 4 + head_size;
    for (const auto& part : (*head)["bytes"]) {
        const std::string* part_name = string_member(part, "name");
        if (!part_name || !part.contains("size") || !part["size"].is_number_unsigned()) return std::nullopt;
        const auto size = part["size"].get<std::uint64_t>();
        if (size > body.size() - at) return std::nullopt;
        args[*part_name] = json::binary(std::vector<std::uint8_t>(body.begin() + static_cast<std::ptrdiff_t>(at),
                                                                  body.begin() + static_cast<std::ptrdiff_t>(at + size)));
        at += size;
    }
    if (at != body.size()) return std::nullopt;
    return std::pair{*name, std::move(args)};
}

// Test opt-in only.
void on_test_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto& state = *static_cast<ShellState*>(data);
    char* text = jsc_value_to_json(webkit_javascript_result_get_js_value(result), 0);
    auto parsed = parse_json(text ? text : "");
    g_free(text);
    const json request = parsed ? std::move(*parsed) : json();
    const std::string* action = string_member(request, "action");
    if (!action) return;
    if (*action == "emit") {
        const std::string* event = string_member(request, "event");
        if (!event) return;
        // One worker for all of them, so that events asked for in order are emitted in order.
        JsonWriter out;
        out.value(request.value("payload", json()));
        state.test_emitter.post([app = state.app, event = *event, payload = std::move(out).take()]() mutable {
            app->emit(event, std::move(payload));
        });
    } else if (*action == "pick") {
        const std::string* path = string_member(request, "path");
        state.queued_picks.push_back(path ? std::optional<std::string>(*path) : std::nullopt);
    }
}

}  // namespace

void answer_byte_call(ShellState& state, WebKitURISchemeRequest* request) {
    // Only our page, in our view, with the glue's key.
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* key = headers ? soup_message_headers_get_one(headers, kInvocationKeyHeader) : nullptr;
    if (webkit_uri_scheme_request_get_web_view(request) != state.view || !method || std::string_view(method) != "POST" ||
        !key || !token_matches(key, state.invocation_key)) {
        std::fprintf(stderr, "kavri: refused a call with bytes that does not come from our page's glue\n");
        return finish_with_error(request, "refused");
    }
    const auto body = request_body(request);
    auto call = body ? read_byte_call(*body) : std::nullopt;

    g_object_ref(request);
    Answer answer = [request](const Reply& outcome) {
        post_to_main([request, text = reply_envelope(outcome)] {
            auto* copy = new std::string(text);
            GBytes* bytes = g_bytes_new_with_free_func(copy->data(), copy->size(),
                                                       [](gpointer data) { delete static_cast<std::string*>(data); }, copy);
            GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
            WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
            webkit_uri_scheme_response_set_content_type(response, "application/json");
            webkit_uri_scheme_response_set_status(response, 200, nullptr);
            webkit_uri_scheme_request_finish_with_response(request, response);
            g_object_unref(response);
            g_object_unref(stream);
            g_bytes_unref(bytes);
            g_object_unref(request);
        });
    };
    if (!call) return answer(Reply::failure("Malformed call from the page"));
    dispatch_page_call(state, call->first, std::move(call->second), answer);
}

const std::string* string_member(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return nullptr;
    return &found->get_ref<const std::string&>();
}

WebviewApplication::WebviewApplication(WebKitWebView* view) : view_(WEBKIT_WEB_VIEW(g_object_ref(view))) {}

WebviewApplication::~WebviewApplication() { g_object_unref(view_); }

bool WebviewApplication::emit(std::string_view event, std::string payload_json) {
    // JSON is a JavaScript expression, so the payload goes in as it is.
    std::string script =
        "window.__KAVRI__&&window.__KAVRI__._emit(" + json_quote(event) + "," + payload_json + ");";
    WebKitWebView* view = WEBKIT_WEB_VIEW(g_object_ref(view_));
    post_to_main([view, script = std::move(script)] {
        webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
        g_object_unref(view);
    });
    return true;
}

bool is_page_uri(std::string_view uri) {
    const std::string prefix = std::string(kPageOrigin) + "/";
    return uri.substr(0, prefix.size()) == prefix;
}

void connect_page_bridge(ShellState& state, WebKitUserContentManager* content) {
    state.invocation_key = random_key();
    std::string glue(kPageGlue);
    glue = replace_all(std::move(glue), "__KAVRI_KEY__", json_quote(state.invocation_key));
    glue = replace_all(std::move(glue), "__KAVRI_FILE_BASE__", json_quote(state.files ? state.files->base_url() : ""));
    glue = replace_all(std::move(glue), "__KAVRI_CALL_URL__", json_quote(std::string(kPageOrigin) + std::string(kByteCallPath)));
    add_user_script(content, glue);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "kavri", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::kavri", G_CALLBACK(on_command_message), &state);

    if (state.automation) {
        add_user_script(content, std::string(kTestGlue));
        webkit_user_content_manager_register_script_message_handler(content, "kavriTest");
        g_signal_connect(content, "script-message-received::kavriTest", G_CALLBACK(on_test_message), &state);
    }
}

}  // namespace kavri::shell
