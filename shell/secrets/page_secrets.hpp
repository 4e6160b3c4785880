#pragma once

// The page's secret commands, the one way the page reads and writes a secret:
//   plugin:secret|get    {name}        -> {"value": TEXT or null, "store": PLACE}
//   plugin:secret|set    {name, value} -> {"store": PLACE}
//   plugin:secret|delete {name}        -> {"store": PLACE}
// PLACE is "keyring" or "session" (kept in memory for this run only). Only the
// entries of kPageSecrets may be used. Neither a value nor a name the page
// sends ever appears in a rejection.

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/dispatch.hpp"
#include "core/tasks.hpp"
#include "secret_store.hpp"

namespace kavri::shell {

struct PageSecret {
    std::string_view name;
    std::string_view label;  // shown by the desktop's keyring manager
};

inline constexpr std::array kPageSecrets{
    PageSecret{"kavri_groq_api_key", "Kavri Rozivorev Pro: Groq API key"},
};

inline constexpr std::string_view kSecretGet = "plugin:secret|get";
inline constexpr std::string_view kSecretSet = "plugin:secret|set";
inline constexpr std::string_view kSecretDelete = "plugin:secret|delete";

bool is_secret_command(std::string_view command);

// Answers one secret command on the calling thread.
Reply run_secret_command(SecretStore& store, std::string_view command, const nlohmann::json& args);

// The secret commands of one program (the window, kavri-host): answered one
// after another on a thread of their own, since the keyring may take its time
// or ask the user to unlock it. When the store falls back to memory, one line
// on standard error says why.
class PageSecrets {
public:
    PageSecrets();
    // Cancels a keyring call under way, then answers what is still queued.
    ~PageSecrets();

    // Takes the call and answers it later through `respond` when `command` is
    // a secret command; returns false and leaves it otherwise.
    bool take(std::string_view command, const nlohmann::json& args, std::function<void(const Reply&)> respond);

private:
    SecretStore store_;
    SerialWorker calls_;  // declared last: gone before the store is
};

}  // namespace kavri::shell
