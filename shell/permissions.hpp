#pragma once

// Which shell service commands the page may call. The system's own commands
// are not on this list; they go straight to the command dispatch.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kavri::shell {

// Who may call: content of the embedded page (local) in a window whose label
// matches the pattern.
struct Grant {
    bool local_content = true;
    std::string window_pattern;
};

struct AccessList {
    std::map<std::string, std::vector<Grant>, std::less<>> permitted;  // "plugin:SERVICE|COMMAND" -> grants
    std::map<std::string, std::vector<Grant>, std::less<>> denied;     // empty
    bool check_own_commands = false;
};

// The page's permissions: every permitted command granted to the embedded
// page in the window "main".
AccessList build_access_list();

enum class Admission {
    kOwnCommand,  // not a service command: to the command dispatch, unchecked
    kAllowed,     // a permitted service command
    kRefused,     // "Command NAME not allowed by ACL"
};

// The call `name` from the window `window_label`, made by the embedded page
// (`local_content`) or by anything else.
Admission admit(const AccessList& list, std::string_view name, std::string_view window_label, bool local_content);

std::string refusal_message(std::string_view name);

// Whether `target` may be opened with the desktop's default handler: a mail
// or telephone link or an http(s) address, matching kLinkPattern.
inline constexpr std::string_view kLinkPattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";
bool link_allowed(std::string_view target);
std::string link_refusal_message(std::string_view target);

// "*" any run of characters, "?" one character.
bool wildcard_match(std::string_view pattern, std::string_view text);

}  // namespace kavri::shell
