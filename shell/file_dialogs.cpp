// The open and save dialogs of the page, as native choosers that do not block
// the event loop.

#include <filesystem>
#include <optional>

#include "page_bridge.hpp"

namespace kavri::shell {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Answers the page's open and save requests with paths, either from a queue of scripted picks or
// from a native GTK chooser that replies later through a signal. run_file_dialog builds a heap
// request and sets up the chooser from the page's options (title, filters, default path). It then
// hands the request to the "response" signal, and on_response collects the chosen filenames.
// answer_picks widens the shell's read or write scope for each path before replying with JSON. A
// save forces multiple and directory off, so a save reply is one path or null.
struct DialogRequest {
    ShellState* state;
    bool save;
    bool multiple;
    bool directory;
    Answer answer;
};

// "*.[mM][pP]4": GTK's patterns are case-sensitive, the page's extensions are not.
std::string case_insensitive_pattern(const std::string& extension) {
    std::string pattern = "*.";
    for (const unsigned char c : extension) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (letter) {
            pattern += '[';
            // The letter test keeps these bit flips to ASCII letters, where setting 0x20 gives the
            // lowercase form and clearing it the uppercase, whichever case came in.
            pattern += static_cast<char>(c | 0x20);
            pattern += static_cast<char>(c & ~0x20);
            pattern += ']';
        } else if (c == '*' || c == '?' || c == '[' || c == ']') {
            // Glob metacharacters are bracketed so they match literally: extension "a*" becomes
            // "*.[aA][*]".
            pattern += '[';
            pattern += static_cast<char>(c);
            pattern += ']';
        } else {
            pattern += static_cast<char>(c);
        }
    }
    return pattern;
}

// What a pick lets the page do: read what it opened; write where it saved.
void allow_pick(ShellState& state, const DialogRequest& request, const std::string& path) {
    if (request.save) {
        // A save target may not exist yet; it also enters the read scope, so the page can read
        // back what it wrote.
        state.write_scope.allow_file(path);
        state.read_scope.allow_file(path);
    } else if (request.directory) {
        // A chosen folder opens everything strictly beneath it, not the folder entry itself.
        state.read_scope.allow_tree(path);
    } else {
        state.read_scope.allow_file(path);
    }
}

void answer_picks(DialogRequest& request, const std::vector<std::string>& paths) {
    // The scopes are widened before the answer goes out, so the page's first access after the
    // reply is already allowed.
    for (const auto& path : paths) allow_pick(*request.state, request, path);
    JsonWriter out;
    // No paths, from a cancel or an empty queued pick, answers null even when multiple was asked.
    if (paths.empty()) {
        out.null();
    } else if (request.multiple) {
        out.begin_array();
        for (const auto& path : paths) out.string(path);
        out.end_array();
    } else {
        out.string(paths.front());
    }
    request.answer(Reply::success(std::move(out).take()));
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    // Reclaims the request whose ownership was released to the signal, so it is freed when this
    // handler returns.
    std::unique_ptr<DialogRequest> request(static_cast<DialogRequest*>(data));
    std::vector<std::string> paths;
    // Any response other than accept, such as cancel or closing the window, leaves paths empty.
    if (response == GTK_RESPONSE_ACCEPT) {
        GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        for (GSList* item = files; item; item = item->next) {
            paths.emplace_back(static_cast<char*>(item->data));
            // Each filename is copied into paths before its GTK-allocated string is freed.
            g_free(item->data);
        }
        g_slist_free(files);
    }
    answer_picks(*request, paths);
    // Drops the reference from gtk_file_chooser_native_new, after the answer has been sent.
    g_object_unref(dialog);
}

bool flag_option(const json& options, const char* key) {
    if (!options.is_object()) return false;
    const auto found = options.find(key);
    // Only a real JSON true counts; a missing key, a string "true" or a non-object options value
    // gives false.
    return found != options.end() && found->is_boolean() && found->get<bool>();
}

}  // namespace

void run_file_dialog(ShellState& state, bool save, const json& options, Answer answer) {
    auto request = std::make_unique<DialogRequest>(
        DialogRequest{&state, save, !save && flag_option(options, "multiple"), !save && flag_option(options, "directory"),
                      std::move(answer)});

    // Under automation, each dialog takes the oldest queued pick and shows no chooser; an empty
    // pick answers as a cancel. Once the queue is empty, real choosers are shown again.
    if (state.automation && !state.queued_picks.empty()) {
        const auto pick = state.queued_picks.front();
        state.queued_picks.pop_front();
        // A queued pick holds at most one path, so a multiple request gets a one-element array.
        answer_picks(*request, pick ? std::vector<std::string>{*pick} : std::vector<std::string>{});
        return;
    }

    const GtkFileChooserAction action = save                 ? GTK_FILE_CHOOSER_ACTION_SAVE
                                        : request->directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                             : GTK_FILE_CHOOSER_ACTION_OPEN;
    const std::string* title = string_member(options, "title");
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(title ? title->c_str() : nullptr, state.window, action,
                                    save ? "_Save" : "_Open", "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, request->multiple);
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);

    if (options.is_object() && options.contains("filters") && options["filters"].is_array()) {
        for (const auto& filter : options["filters"]) {
            const std::string* name = string_member(filter, "name");
            // Entries without an extensions array add no filter; non-string extensions are
            // skipped.
            if (!filter.is_object() || !filter.contains("extensions") || !filter["extensions"].is_array()) continue;
            GtkFileFilter* gtk_filter = gtk_file_filter_new();
            if (name) gtk_file_filter_set_name(gtk_filter, name->c_str());
            for (const auto& extension : filter["extensions"]) {
                if (extension.is_string()) {
                    gtk_file_filter_add_pattern(gtk_filter, case_insensitive_pattern(extension.get<std::string>()).c_str());
                }
            }
            gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes the floating reference
        }
    }

    // For a save, "/home/u/a.mp4" opens in "/home/u" with the name "a.mp4". For an open, an
    // existing directory is used itself, and any other path falls back to its parent. The
    // error_code keeps is_directory from throwing.
    if (const std::string* default_path = string_member(options, "defaultPath")) {
        const fs::path suggested(*default_path);
        if (save) {
            if (suggested.has_parent_path()) {
                gtk_file_chooser_set_current_folder(chooser, suggested.parent_path().c_str());
            }
            gtk_file_chooser_set_current_name(chooser, suggested.filename().c_str());
        } else if (std::error_code ec; fs::is_directory(suggested, ec)) {
            gtk_file_chooser_set_current_folder(chooser, suggested.c_str());
        } else if (suggested.has_parent_path()) {
            gtk_file_chooser_set_current_folder(chooser, suggested.parent_path().c_str());
        }
    }

    // Ownership of the request passes to the signal's data until on_response takes it back.
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), request.release());
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace kavri::shell
