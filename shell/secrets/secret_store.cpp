/*
 * Keeps named secrets in the desktop keyring through libsecret's blocking calls, each made under
 * mutex_ with one shared cancellable. The first keyring failure calls fall_back, which sets
 * session_only_ for the rest of the run. From then on lookup, store and clear use the in-memory
 * session_ map and never call fall_back again, so notice_ fires at most once. close cancels a call
 * under way and forces memory mode. Values leaving the map are overwritten with zeros first.
 */
#include "secret_store.hpp"

#include <libsecret/secret.h>

#include <algorithm>

#include "core/app_handle.hpp"

namespace kavri::shell {

namespace {

const SecretSchema* schema() {
    static const SecretSchema built = [] {
        SecretSchema s{};
        // The name points into the static string of secret_schema_name, which outlives this
        // schema. The zeroed attribute after the first ends libsecret's attribute list.
        s.name = secret_schema_name().c_str();
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {kSecretNameAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &built;
}

GCancellable* as_cancellable(void* pointer) { return static_cast<GCancellable*>(pointer); }

// The keyring's own words for a failure, which never include what was sent.
std::string take_error(GError*& error, std::string_view fallback) {
    // An error without a message, or with an empty one, gives the fallback text instead.
    std::string text = error && error->message && *error->message ? error->message : std::string(fallback);
    g_clear_error(&error);
    return text;
}

// Overwrite the bytes before emptying, so the secret does not stay behind in the string's buffer.
void wipe(std::string& text) {
    std::fill(text.begin(), text.end(), '\0');
    text.clear();
}

}  // namespace

std::string_view place_name(SecretPlace place) { return place == SecretPlace::kKeyring ? "keyring" : "session"; }

const std::string& secret_schema_name() {
    static const std::string name = std::string(kApplicationIdentifier) + ".Secret";
    return name;
}

// The cancellable is created once and lives as long as the store; the destructor releases it.
SecretStore::SecretStore(FallbackNotice notice) : notice_(std::move(notice)), cancellable_(g_cancellable_new()) {}

SecretStore::~SecretStore() {
    wipe_session();
    g_object_unref(as_cancellable(cancellable_));
}

void SecretStore::wipe_session() {
    for (auto& [name, value] : session_) wipe(value);
    session_.clear();
}

void SecretStore::fall_back(std::string reason) {
    session_only_ = true;
    // A failure caused by close's cancel is not a keyring failure: the reason says the program is
    // closing and no notice goes out.
    if (closing_ || g_cancellable_is_cancelled(as_cancellable(cancellable_))) {
        reason_ = "the program is closing";
        return;
    }
    reason_ = std::move(reason);
    if (notice_) notice_(reason_);
}

SecretStore::Found SecretStore::lookup(const std::string& name) {
    std::lock_guard lock(mutex_);
    if (!session_only_) {
        GError* error = nullptr;
        gchar* found = secret_password_lookup_sync(schema(), as_cancellable(cancellable_), &error,
                                                   kSecretNameAttribute, name.c_str(), nullptr);
        if (!error) {
            // No error and no text means nothing is kept under the name: an answer, not a failure.
            if (!found) return {std::nullopt, SecretPlace::kKeyring};
            std::string value(found);
            secret_password_free(found);  // wipes the keyring's copy
            return {std::move(value), SecretPlace::kKeyring};
        }
        // The same call then answers from session_ and reports kSession.
        fall_back("the desktop keyring could not be read: " + take_error(error, "no reason given"));
    }
    const auto kept = session_.find(name);
    if (kept == session_.end()) return {std::nullopt, SecretPlace::kSession};
    return {kept->second, SecretPlace::kSession};
}

SecretPlace SecretStore::store(const std::string& name, const std::string& label, const std::string& value) {
    std::lock_guard lock(mutex_);
    if (!session_only_) {
        GError* error = nullptr;
        const gboolean kept =
            secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                                       as_cancellable(cancellable_), &error, kSecretNameAttribute, name.c_str(), nullptr);
        if (kept && !error) return SecretPlace::kKeyring;
        fall_back("the desktop keyring did not keep the secret: " +
                  take_error(error, "the request was dismissed"));
    }
    // operator[] makes an empty slot for a new name; an old value is zeroed before it is replaced.
    auto& slot = session_[name];
    wipe(slot);
    slot = value;
    return SecretPlace::kSession;
}

SecretPlace SecretStore::clear(const std::string& name) {
    std::lock_guard lock(mutex_);
    // The memory copy goes first, whichever mode is in force.
    if (const auto kept = session_.find(name); kept != session_.end()) {
        wipe(kept->second);
        session_.erase(kept);
    }
    if (session_only_) return SecretPlace::kSession;
    GError* error = nullptr;
    // False without an error: there was nothing to remove.
    secret_password_clear_sync(schema(), as_cancellable(cancellable_), &error, kSecretNameAttribute, name.c_str(),
                               nullptr);
    // Also kKeyring when the item did not exist.
    if (!error) return SecretPlace::kKeyring;
    fall_back("the desktop keyring could not remove the secret: " + take_error(error, "no reason given"));
    return SecretPlace::kSession;
}

std::string SecretStore::fallback_reason() const {
    std::lock_guard lock(mutex_);
    return reason_;
}

void SecretStore::close() {
    // Not under the lock: the call under way holds it until this cancels it.
    g_cancellable_cancel(as_cancellable(cancellable_));
    std::lock_guard lock(mutex_);
    closing_ = true;
    // An earlier fallback keeps its own reason.
    if (!session_only_) {
        session_only_ = true;
        reason_ = "the program is closing";
    }
}

}  // namespace kavri::shell
