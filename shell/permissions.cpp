/*
 * Decides which commands the page may call and which links it may open. build_access_list expands
 * the kPermitted table into one key per command, each granted to local content in the window
 * "main". admit checks a call against the denied grants first and the permitted ones second,
 * matching window labels with wildcard_match. Commands without the service prefix pass unchecked
 * unless check_own_commands is set. link_allowed tests a target against kLinkPattern by hand,
 * without a regex engine.
 */
#include "permissions.hpp"

#include <array>
#include <initializer_list>

namespace kavri::shell {

namespace {

// One service and its permitted commands; build_access_list joins each pair into a key such as
// "plugin:fs|read".
struct ServiceCommands {
    std::string_view service;
    // The names are string literals, so the views stay valid for the whole run.
    std::initializer_list<std::string_view> commands;
};

// The permitted commands, by service. What a service offers beyond these (a
// window's move and close, creating webviews, starting processes, a file's
// size...) is refused.
const std::array<ServiceCommands, 13> kPermitted{{
    {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "version", "shell_version"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
              "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
              "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
              "set_text", "text"}},
    {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
    {"resources", {"close"}},
    {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
              "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window", {"available_monitors", "current_monitor", "cursor_position", "get_all_windows", "inner_position",
                "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated",
                "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable",
                "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
                "primary_monitor", "scale_factor", "theme", "title"}},
    {"dialog", {"ask", "confirm", "message", "open", "save"}},
    {"fs", {"copy_file", "create", "exists", "fstat", "ftruncate", "lstat", "mkdir", "open", "read", "read_dir",
            "read_file", "read_text_file", "read_text_file_lines", "read_text_file_lines_next", "remove", "rename",
            "seek", "stat", "truncate", "unwatch", "watch", "write", "write_file", "write_text_file"}},
    {"shell", {"open"}},
    // The page's secrets (the Groq API key) in the desktop keyring.
    {"secret", {"get", "set", "delete"}},
}};

// Marks a service command: admit compares the start of a name with it, and build_access_list puts
// it before every key.
constexpr std::string_view kServicePrefix = "plugin:";

// Both parts must agree: a grant for local content never admits other content in the same window,
// and the label must fit the grant's pattern.
bool grant_matches(const Grant& grant, std::string_view window_label, bool local_content) {
    return grant.local_content == local_content && wildcard_match(grant.window_pattern, window_label);
}

}  // namespace

// Walks pattern and text once, and on a mismatch after a "*" retries with that star swallowing one
// more character of text. For "ma*n" against "main", "m" and "a" match and "*" is recorded at p=2
// with resume=2. Then "n" fails against "i", so t moves to 3 and "n" matches the last "n", giving
// true.
bool wildcard_match(std::string_view pattern, std::string_view text) {
    // Iterative glob with backtracking to the last "*".
    std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            // The star matches nothing at first; resume remembers where in text it began.
            star = p++;
            resume = t;
        } else if (star != std::string_view::npos) {
            // Backtrack: the star takes one more character and matching restarts right after it.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // The text is used up and only trailing stars may remain, so "main*" fits "main" but "main?"
    // does not.
    return p == pattern.size();
}

// Every key gets one Grant{true, "main"}; denied stays empty and check_own_commands keeps its
// default of false.
AccessList build_access_list() {
    AccessList list;
    for (const auto& [service, commands] : kPermitted) {
        for (const auto command : commands) {
            // The key is prefix, service, "|" and command, the same form admit looks up, e.g.
            // "plugin:secret|get".
            list.permitted[std::string(kServicePrefix) + std::string(service) + "|" + std::string(command)].push_back(
                Grant{true, "main"});
        }
    }
    return list;
}

// kLinkPattern, matched by hand: one of the prefixes, a word character, and at
// least one more character that is not a line break ("\w+" can always give
// back all but its first character to ".+").
bool link_allowed(std::string_view target) {
    const auto word = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    };
    for (const std::string_view prefix : {"mailto:", "tel:", "http://", "https://"}) {
        if (target.substr(0, prefix.size()) != prefix) continue;
        const auto rest = target.substr(prefix.size());
        if (rest.size() >= 2 && word(rest[0]) && rest[1] != '\n' && rest[1] != '\r') return true;
    }
    return false;
}

std::string link_refusal_message(std::string_view target) {
    return "url " + std::string(target) + " does not match the pattern " + std::string(kLinkPattern) +
           " of the links the page may open";
}

std::string refusal_message(std::string_view name) { return "Command " + std::string(name) + " not allowed by ACL"; }

Admission admit(const AccessList& list, std::string_view name, std::string_view window_label, bool local_content) {
    // Only names that start with "plugin:" are service commands; any other name is the system's
    // own.
    const bool service_command = name.substr(0, kServicePrefix.size()) == kServicePrefix;
    // With check_own_commands false, own commands skip both lists; with it true they must be on
    // the permitted list too.
    if (!service_command && !list.check_own_commands) return Admission::kOwnCommand;

    // A matching denied grant wins over any permitted one, so it is checked first.
    const auto denied = list.denied.find(name);
    if (denied != list.denied.end()) {
        for (const auto& grant : denied->second) {
            if (grant_matches(grant, window_label, local_content)) return Admission::kRefused;
        }
    }
    const auto permitted = list.permitted.find(name);
    // A name on no list is refused, e.g. "plugin:window|close".
    if (permitted == list.permitted.end()) return Admission::kRefused;
    for (const auto& grant : permitted->second) {
        if (grant_matches(grant, window_label, local_content)) {
            // "plugin:fs|read" from "main" by local content gives kAllowed; from a window labelled
            // "other" the single grant does not match and the call is refused. An own command that
            // passed the check still goes to the command dispatch.
            return service_command ? Admission::kAllowed : Admission::kOwnCommand;
        }
    }
    return Admission::kRefused;
}

}  // namespace kavri::shell
