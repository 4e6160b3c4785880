#pragma once

// Secrets the user entrusts to the application (the Groq API key): kept in
// the desktop keyring through the Secret Service (libsecret), under a schema
// of our own whose items carry the attribute `name`. Where no keyring can be
// used (no session bus, no Secret Service on it, or one that refuses), the
// store keeps its secrets in this process's memory for the running session
// only, and says so. No secret ever goes into a reason, a message or a log.

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kavri::shell {

enum class SecretPlace { kKeyring, kSession };

// "keyring" or "session", as the page reads it.
std::string_view place_name(SecretPlace place);

// The schema of the application's keyring items: the application's identifier
// followed by ".Secret".
const std::string& secret_schema_name();
inline constexpr const char* kSecretNameAttribute = "name";

class SecretStore {
public:
    // Told once, with the reason, when the store stops using the keyring.
    using FallbackNotice = std::function<void(const std::string& reason)>;

    explicit SecretStore(FallbackNotice notice = {});
    ~SecretStore();
    SecretStore(const SecretStore&) = delete;
    SecretStore& operator=(const SecretStore&) = delete;

    struct Found {
        std::optional<std::string> value;  // none when nothing is kept under the name
        SecretPlace place;
    };

    // Each call blocks until the keyring has answered (the desktop may ask the
    // user to unlock it first). Calls from several threads take turns.
    Found lookup(const std::string& name);
    // `label` is what the desktop's keyring manager shows for the item.
    SecretPlace store(const std::string& name, const std::string& label, const std::string& value);
    SecretPlace clear(const std::string& name);

    // Why the keyring is not used; empty while it is.
    std::string fallback_reason() const;

    // Ends a keyring call under way and keeps to memory from then on, without
    // a notice: for the program's end, so that it never waits on the keyring.
    void close();

private:
    // Switches to memory for the rest of the run. Holds mutex_.
    void fall_back(std::string reason);
    void wipe_session();

    mutable std::mutex mutex_;  // one keyring call at a time; guards what follows
    bool session_only_ = false;
    bool closing_ = false;
    std::string reason_;
    std::map<std::string, std::string, std::less<>> session_;
    FallbackNotice notice_;
    void* cancellable_;  // GCancellable*, kept out of this header
};

}  // namespace kavri::shell
