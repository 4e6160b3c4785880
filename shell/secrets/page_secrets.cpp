/*
 * Answers the page's secret commands against a SecretStore. take filters by name and queues the
 * call on calls_, which later runs run_secret_command and hands its Reply to respond.
 * run_secret_command checks the arguments, resolves the name against kPageSecrets and dispatches
 * get, set or delete to the store. The destructor closes the store before calls_ is destroyed, so
 * whatever still runs then uses memory instead of waiting on the keyring.
 */
#include "page_secrets.hpp"

#include <algorithm>
#include <cstdio>

#include "core/json_writer.hpp"

namespace kavri::shell {

namespace {

using json = nlohmann::json;

// Null for anything but an object whose "name" is text equal to the name of an entry in
// kPageSecrets.
const PageSecret* page_secret(const json& args) {
    if (!args.is_object()) return nullptr;
    const auto name = args.find("name");
    if (name == args.end() || !name->is_string()) return nullptr;
    const auto& text = name->get_ref<const std::string&>();
    const auto found = std::find_if(kPageSecrets.begin(), kPageSecrets.end(),
                                    [&](const PageSecret& secret) { return secret.name == text; });
    // The pointer is into the static table, so it stays valid after args is gone.
    return found == kPageSecrets.end() ? nullptr : &*found;
}

Reply place_reply(SecretPlace place) {
    JsonWriter out;
    out.begin_object().key("store").string(place_name(place)).end_object();
    return Reply::success(std::move(out).take());
}

}  // namespace

bool is_secret_command(std::string_view command) {
    return command == kSecretGet || command == kSecretSet || command == kSecretDelete;
}

Reply run_secret_command(SecretStore& store, std::string_view command, const json& args) {
    if (!is_secret_command(command)) return Reply::failure(std::string(command) + " is not a secret command");
    if (!args.is_object() || !args.contains("name") || !args["name"].is_string()) {
        return Reply::failure(std::string(command) + " needs a text `name`");
    }
    const PageSecret* secret = page_secret(args);
    // The name is not repeated: a page that mixed up its arguments may have sent the secret there.
    if (!secret) return Reply::failure("Refused: the page may not use that secret entry");
    const std::string name(secret->name);

    if (command == kSecretGet) {
        const auto found = store.lookup(name);
        JsonWriter out;
        out.begin_object().key("value");
        // A missing entry is not a failure: it answers {"value": null} together with the place
        // that was asked.
        if (found.value) {
            out.string(*found.value);
        } else {
            out.null();
        }
        out.key("store").string(place_name(found.place)).end_object();
        return Reply::success(std::move(out).take());
    }
    if (command == kSecretSet) {
        const auto value = args.find("value");
        if (value == args.end() || !value->is_string()) {
            return Reply::failure(std::string(command) + " needs a text `value`");
        }
        const auto& text = value->get_ref<const std::string&>();
        // SecretStore::store hands the value to the keyring as a C string, which would end at the
        // first NUL and keep less than was sent.
        if (text.find('\0') != std::string::npos) {
            return Reply::failure(std::string(command) + ": a secret cannot hold a NUL character");
        }
        return place_reply(store.store(name, std::string(secret->label), text));
    }
    // Delete, the only secret command left once get and set are ruled out.
    return place_reply(store.clear(name));
}

PageSecrets::PageSecrets()
    : store_([](const std::string& reason) {
          std::fprintf(stderr, "kavri: secrets are kept for this session only: %s\n", reason.c_str());
      }) {}

PageSecrets::~PageSecrets() { store_.close(); }

bool PageSecrets::take(std::string_view command, const json& args, std::function<void(const Reply&)> respond) {
    if (!is_secret_command(command)) return false;
    // command is copied out of its view and args by value, since the caller's objects may be gone
    // by the time the worker runs this.
    calls_.post([this, command = std::string(command), args, respond = std::move(respond)] {
        respond(run_secret_command(store_, command, args));
    });
    return true;
}

}  // namespace kavri::shell
