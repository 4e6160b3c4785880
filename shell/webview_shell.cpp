#include "webview_shell.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "assets.hpp"
#include "core/app_handle.hpp"
#include "core/dispatch.hpp"
#include "core/json_writer.hpp"
#include "core/tasks.hpp"
#include "page_glue.hpp"

namespace kavri::shell {

namespace {

constexpr const char* kAssetScheme = "kavri";
constexpr const char* kAssetHost = "app";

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

// Whether the test-only opt-in for automation (WebDriver) is set.
bool automation_opted_in() {
    const char* value = std::getenv("KAVRI_AUTOMATION");
    return value && std::string_view(value) == "1";
}

// The application handle of the window: events go to the page's listeners.
class WebviewApplication final : public RunningApplication {
public:
    explicit WebviewApplication(WebKitWebView* view) : view_(WEBKIT_WEB_VIEW(g_object_ref(view))) {}
    ~WebviewApplication() override { g_object_unref(view_); }

    bool emit(std::string_view event, std::string payload_json) override {
        // JSON is a JavaScript expression, so the payload goes in as it is.
        std::string script = "window.__KAVRI__&&window.__KAVRI__._emit(" + json_quote(event) + "," +
                             payload_json + ");";
        WebKitWebView* view = view_;
        g_object_ref(view);
        post_to_main([view, script = std::move(script)] {
            webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                                nullptr, nullptr, nullptr, nullptr);
            g_object_unref(view);
        });
        return true;
    }

private:
    WebKitWebView* view_;
};

struct Shell {
    const AppContext* context = nullptr;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    std::shared_ptr<WebviewApplication> app;
};

void serve_asset(WebKitURISchemeRequest* request, gpointer) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto served = serve_request(path ? path : "");
    if (!served) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, served.error().c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // The decompressed bytes move into the stream; no further copy.
    auto* bytes = new std::vector<std::uint8_t>(std::move(served->bytes));
    GBytes* body = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                              [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); },
                                              bytes);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
    webkit_uri_scheme_response_set_content_type(response, served->content_type.c_str());
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(body);
}

// A page call: {cmd, args} in, a JSON envelope text out.
gboolean on_command_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                            gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    JSCContext* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
    webkit_script_message_reply_ref(reply);

    auto answer = [js, reply](const Reply& outcome) {
        JsonWriter envelope;
        envelope.begin_object().key("ok").boolean(outcome.ok);
        envelope.key(outcome.ok ? "value" : "error").raw(outcome.json);
        envelope.end_object();
        post_to_main([js, reply, text = std::move(envelope).take()] {
            JSCValue* value = jsc_value_new_string(js, text.c_str());
            webkit_script_message_reply_return_value(reply, value);
            g_object_unref(value);
            webkit_script_message_reply_unref(reply);
            g_object_unref(js);
        });
    };

    char* text = jsc_value_to_json(message, 0);
    auto request = nlohmann::json::parse(text ? text : "", nullptr, /*allow_exceptions=*/false);
    g_free(text);
    if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
        answer(Reply::failure("Malformed call from the page"));
        return TRUE;
    }

    CommandCall call;
    call.name = request["cmd"].get<std::string>();
    call.args = request.contains("args") && request["args"].is_object() ? std::move(request["args"])
                                                                         : nlohmann::json::object();
    call.app = shell->app;
    call.respond = answer;
    if (!invoke_handler(call)) answer(Reply::failure(unknown_command_message(call.name)));
    return TRUE;
}

// Test opt-in only: emit an event from a worker thread, as a command would.
void on_test_message(WebKitUserContentManager*, JSCValue* message, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    char* text = jsc_value_to_json(message, 0);
    auto request = nlohmann::json::parse(text ? text : "", nullptr, false);
    g_free(text);
    if (!request.is_object() || !request.contains("event") || !request["event"].is_string()) return;
    spawn_task([app = shell->app, event = request["event"].get<std::string>(),
                payload = request.contains("payload") ? request["payload"] : nlohmann::json()] {
        JsonWriter out;
        out.value(payload);
        app->emit(event, std::move(out).take());
    });
}

WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<Shell*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, std::string(shell->context->product_name).c_str());
    const auto& version = shell->context->package.version;
    webkit_application_info_set_version(info, static_cast<guint64>(version.major), static_cast<guint64>(version.minor),
                                        static_cast<guint64>(version.patch));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), shell);
}

// Test opt-in only, for the start-up benchmark: end the event loop once the
// page has loaded and painted two frames.
void quit_after_first_paint(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    webkit_web_view_call_async_javascript_function(
        view, "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));", -1, nullptr,
        nullptr, nullptr, nullptr, [](GObject*, GAsyncResult*, gpointer) { gtk_main_quit(); }, nullptr);
}

void add_user_script(WebKitUserContentManager* content, std::string_view source) {
    WebKitUserScript* script =
        webkit_user_script_new(std::string(source).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

void set_default_icon(const WindowIcon& icon) {
    GBytes* pixels = g_bytes_new_static(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                                  static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
    gtk_window_set_default_icon(pixbuf);
    g_object_unref(pixbuf);
    g_bytes_unref(pixels);
}

}  // namespace

Result<int> run_webview_shell(const AppContext& context) {
    g_set_prgname(std::string(context.package.package_name).c_str());  // the window's class, as the .desktop file expects
    g_set_application_name(std::string(context.product_name).c_str());
    if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open a display");

    Shell shell;
    shell.context = &context;
    const bool automation = automation_opted_in();

    // The webview keeps its storage (the page's local storage) in the
    // application's data folder, so the page's settings survive a restart.
    auto data_root = user_data_root();
    if (!data_root) return fail("cannot name the application's data folder: " + data_root.error());
    const auto data_dir = *data_root / context.identifier / "webview";
    const char* cache_home = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    const auto cache_root = cache_home && *cache_home && std::filesystem::path(cache_home).is_absolute()
                                ? std::filesystem::path(cache_home)
                                : std::filesystem::path(home ? home : "/tmp") / ".cache";
    const auto cache_dir = cache_root / context.identifier / "webview";
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
    WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);

    webkit_web_context_register_uri_scheme(web_context, kAssetScheme, serve_asset, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kAssetScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAssetScheme);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    add_user_script(content, kPageGlue);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "kavri", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::kavri", G_CALLBACK(on_command_message), &shell);
    if (automation) {
        add_user_script(content, kTestGlue);
        webkit_user_content_manager_register_script_message_handler(content, "kavriTest");
        g_signal_connect(content, "script-message-received::kavriTest", G_CALLBACK(on_test_message), &shell);
        webkit_web_context_set_automation_allowed(web_context, TRUE);
        g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started), &shell);
    }

    shell.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                              content, "is-controlled-by-automation", automation, nullptr));
    g_object_ref_sink(shell.view);
    g_object_unref(content);
    shell.app = std::make_shared<WebviewApplication>(shell.view);

    set_default_icon(context.default_icon);
    const auto& def = context.window;
    shell.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(shell.window);
    gtk_window_set_title(window, std::string(def.title).c_str());
    gtk_window_set_default_size(window, static_cast<int>(def.width), static_cast<int>(def.height));
    // GTK keeps to these hints in its own resizes too, so they hold without a window manager.
    GdkGeometry limits{};
    limits.min_width = static_cast<int>(def.min_width);
    limits.min_height = static_cast<int>(def.min_height);
    gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(window, def.resizable);
    gtk_window_set_decorated(window, def.decorations);
    if (def.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(shell.view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    if (automation && std::getenv("KAVRI_QUIT_AFTER_FIRST_PAINT")) {
        g_signal_connect(shell.view, "load-changed", G_CALLBACK(quit_after_first_paint), nullptr);
    }

    const std::string url = std::string(kAssetScheme) + "://" + kAssetHost + "/" + std::string(def.url);
    webkit_web_view_load_uri(shell.view, url.c_str());
    if (def.visible) gtk_widget_show_all(shell.window);
    if (def.focus) gtk_widget_grab_focus(GTK_WIDGET(shell.view));

    gtk_main();

    shell.app.reset();
    g_object_unref(shell.view);
    g_object_unref(web_context);
    return 0;
}

}  // namespace kavri::shell
