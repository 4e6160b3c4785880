#include "webview_shell.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <utility>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string_view>

#include "assets.hpp"
#include "core/dispatch.hpp"
#include "core/json_writer.hpp"
#include "page_bridge.hpp"

namespace kavri::shell {

namespace {

constexpr const char* kAssetScheme = "kavri";

// Whether the test-only opt-in for automation (WebDriver) is set.
bool automation_opted_in() {
    const char* value = std::getenv("KAVRI_AUTOMATION");
    return value && std::string_view(value) == "1";
}

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    if (path && std::string_view(path) == kByteCallPath) {
        return answer_byte_call(*static_cast<ShellState*>(data), request);
    }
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

// The window shows the embedded page and nothing else: no navigation away
// (a dropped file, a link), no frame of another origin, no new windows.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string_view target = uri ? uri : "";
    if (is_page_uri(target) || target == "about:blank") return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// Files dropped onto the window: the page may read them from now on, and its
// drop hook gets their paths.
void on_drag_data_received(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint,
                           gpointer user) {
    auto& state = *static_cast<ShellState*>(user);
    gchar** uris = gtk_selection_data_get_uris(data);
    if (!uris) return;
    JsonWriter payload;
    payload.begin_object().key("paths").begin_array();
    for (gchar** uri = uris; *uri; ++uri) {
        gchar* path = g_filename_from_uri(*uri, nullptr, nullptr);
        if (!path) continue;
        std::error_code ec;
        if (std::filesystem::is_directory(path, ec)) {
            state.read_scope.allow_tree(path);
        } else {
            state.read_scope.allow_file(path);
        }
        payload.string(path);
        g_free(path);
    }
    payload.end_array().end_object();
    g_strfreev(uris);
    state.app->emit("kavri://file-drop", std::move(payload).take());
}

// Test opt-in only, for the start-up benchmark: end the event loop once the
// page has loaded and painted two frames.
void quit_after_first_paint(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    webkit_web_view_call_async_javascript_function(
        view, "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));", -1, nullptr,
        nullptr, nullptr, nullptr, [](GObject*, GAsyncResult*, gpointer) { gtk_main_quit(); }, nullptr);
}

WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<ShellState*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* state = static_cast<ShellState*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, std::string(state->context->product_name).c_str());
    const auto& version = state->context->package.version;
    webkit_application_info_set_version(info, static_cast<guint64>(version.major), static_cast<guint64>(version.minor),
                                        static_cast<guint64>(version.patch));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), state);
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

    ShellState state;
    state.context = &context;
    state.automation = automation_opted_in();

    // Local files reach the page through a loopback server, since a <video>
    // does not play from a custom scheme.
    state.files = std::make_unique<LocalFileServer>(state.read_scope, std::string(kPageOrigin));
    if (auto started = state.files->start(); !started) return fail("cannot serve local files: " + started.error());

    // The webview keeps its storage (the page's local storage) in the
    // application's data folder, so the page's settings survive a restart.
    auto data_root = user_data_root();
    if (!data_root) return fail("cannot name the application's data folder: " + data_root.error());
    const auto data_dir = *data_root / context.identifier / "webview";
    const auto cache_root = user_cache_root();
    const auto cache_dir = (cache_root ? *cache_root : std::filesystem::path("/tmp/.cache")) / context.identifier / "webview";
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
    WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);

    webkit_web_context_register_uri_scheme(web_context, kAssetScheme, serve_asset, &state, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kAssetScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAssetScheme);
    if (state.automation) {
        webkit_web_context_set_automation_allowed(web_context, TRUE);
        g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started), &state);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    connect_page_bridge(state, content);

    state.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                              content, "is-controlled-by-automation", state.automation, nullptr));
    g_object_ref_sink(state.view);
    g_object_unref(content);
    state.app = std::make_shared<WebviewApplication>(state.view);
    WebKitSettings* settings = webkit_web_view_get_settings(state.view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    g_signal_connect(state.view, "decide-policy", G_CALLBACK(on_decide_policy), &state);
    if (context.window.drag_drop_enabled) {
        g_signal_connect(state.view, "drag-data-received", G_CALLBACK(on_drag_data_received), &state);
    }

    set_default_icon(context.default_icon);
    const auto& def = context.window;
    GtkWidget* window_widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    state.window = GTK_WINDOW(window_widget);
    gtk_window_set_title(state.window, std::string(def.title).c_str());
    gtk_window_set_default_size(state.window, static_cast<int>(def.width), static_cast<int>(def.height));
    // GTK keeps to these hints in its own resizes too, so they hold without a window manager.
    GdkGeometry limits{};
    limits.min_width = static_cast<int>(def.min_width);
    limits.min_height = static_cast<int>(def.min_height);
    gtk_window_set_geometry_hints(state.window, nullptr, &limits, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(state.window, def.resizable);
    gtk_window_set_decorated(state.window, def.decorations);
    if (def.center) gtk_window_set_position(state.window, GTK_WIN_POS_CENTER);
    gtk_container_add(GTK_CONTAINER(window_widget), GTK_WIDGET(state.view));
    g_signal_connect(window_widget, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    // The page (or an automation session) closing the view closes the window.
    g_signal_connect_swapped(state.view, "close", G_CALLBACK(gtk_widget_destroy), window_widget);

    if (state.automation && std::getenv("KAVRI_QUIT_AFTER_FIRST_PAINT")) {
        g_signal_connect(state.view, "load-changed", G_CALLBACK(quit_after_first_paint), nullptr);
    }

    const std::string url = std::string(kPageOrigin) + "/" + std::string(def.url);
    webkit_web_view_load_uri(state.view, url.c_str());
    if (def.visible) gtk_widget_show_all(window_widget);
    if (def.focus) gtk_widget_grab_focus(GTK_WIDGET(state.view));

    // A session's end, a kill or Ctrl+C in a terminal closes the window as its close button does.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        g_unix_signal_add(signal, [](gpointer window) -> gboolean {
            static bool closed = false;  // two signals may come in one turn of the loop
            if (!std::exchange(closed, true)) gtk_widget_destroy(GTK_WIDGET(window));
            return G_SOURCE_REMOVE;
        }, window_widget);
    }

    gtk_main();

    // Exports still running are cancelled and tidy up before the process ends:
    // no half-written video, no caption document left in the temporary folder.
    close_commands();
    state.files->stop();
    state.app.reset();
    g_object_unref(state.view);
    g_object_unref(web_context);
    return 0;
}

}  // namespace kavri::shell
