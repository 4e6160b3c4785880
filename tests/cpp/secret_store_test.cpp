// The secret store against a real gnome-keyring-daemon in a private session
// bus, and its fall-back to memory where no keyring can be used. CTest runs
// this program once per case through tests/keyring/private_keyring.sh (and once
// with no session bus at all); see tests/CMakeLists.txt.

#include "secret_store.hpp"

#include <libsecret/secret.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/process.hpp"
#include "support/keyring_case.hpp"

namespace kavri::shell {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using test::keyring_case;

// What an independent client (secret-tool) finds in the keyring for `name`:
// every item's label, secret, schema and attributes, as secret-tool prints them.
std::string keyring_items(const std::string& name) {
    // secret-tool searches every collection, unlocking as needed, for items whose name attribute
    // equals `name`, whatever their schema. Its stdout and stderr are joined so that a failure
    // message shows up in the assertion output.
    auto run = run_process("secret-tool", {"search", "--all", "--unlock", kSecretNameAttribute, name});
    if (!run) return "secret-tool did not start: " + run.error();
    return run->out + run->err;
}

// Records each reason the store reports through its fall-back notice. The sink captures this, so a
// Notices must outlive any store it was handed to.
struct Notices {
    std::vector<std::string> reasons;
    SecretStore::FallbackNotice sink() {
        return [this](const std::string& reason) { reasons.push_back(reason); };
    }
};

// ---------------------------------------------------------------------------
// A keyring that runs: gnome-keyring-daemon with a fresh, unlocked keyring.

TEST(SecretStoreKeyring, KeepsLooksUpAndClearsTheSecretInTheDesktopKeyring) {
    KAVRI_REQUIRE_KEYRING_CASE("unlocked");
    Notices notices;
    SecretStore store(notices.sink());
    const std::string name = "kept_in_keyring";

    // Before anything is stored, lookup finds no value but still reports the keyring as the place,
    // so an empty answer here is no fall-back.
    const auto before = store.lookup(name);
    EXPECT_EQ(before.value, std::nullopt);
    EXPECT_EQ(before.place, SecretPlace::kKeyring);

    EXPECT_EQ(store.store(name, "Kavri test: kept", "gsk_first value"), SecretPlace::kKeyring);
    const auto found = store.lookup(name);
    EXPECT_EQ(found.value, "gsk_first value");
    EXPECT_EQ(found.place, SecretPlace::kKeyring);

    // The daemon itself holds it, under our schema, label and attribute.
    const auto items = keyring_items(name);
    EXPECT_THAT(items, HasSubstr("secret = gsk_first value"));
    EXPECT_THAT(items, HasSubstr("label = Kavri test: kept"));
    EXPECT_THAT(items, HasSubstr("schema = dud.azadevidirozid.azu.Secret"));
    EXPECT_THAT(items, HasSubstr("attribute.name = " + name));

    // Clearing removes the item from the daemon too: secret-tool no longer prints any secret line
    // for the name.
    EXPECT_EQ(store.clear(name), SecretPlace::kKeyring);
    EXPECT_EQ(store.lookup(name).value, std::nullopt);
    EXPECT_THAT(keyring_items(name), Not(HasSubstr("secret =")));
    // Clearing what is not there is no failure.
    EXPECT_EQ(store.clear(name), SecretPlace::kKeyring);

    // With a working keyring no notice is sent and fallback_reason stays empty.
    EXPECT_TRUE(notices.reasons.empty());
    EXPECT_EQ(store.fallback_reason(), "");
}

// The first store is destroyed before the second exists, so the value can only come from the
// keyring and not from memory held by a store.
TEST(SecretStoreKeyring, ASecondStoreReadsWhatTheFirstKept) {
    KAVRI_REQUIRE_KEYRING_CASE("unlocked");
    const std::string name = "survives_the_store";
    {
        SecretStore first;
        ASSERT_EQ(first.store(name, "Kavri test: survives", "from the first run"), SecretPlace::kKeyring);
    }
    SecretStore second;
    EXPECT_EQ(second.lookup(name).value, "from the first run");
    second.clear(name);
}

// A second store under the same name must replace the item, not add one: counting "secret = " in
// the secret-tool output must give exactly 1.
TEST(SecretStoreKeyring, StoringAgainReplacesTheOneItem) {
    KAVRI_REQUIRE_KEYRING_CASE("unlocked");
    SecretStore store;
    const std::string name = "replaced";
    store.store(name, "Kavri test: replaced", "old");
    store.store(name, "Kavri test: replaced", "new");
    EXPECT_EQ(store.lookup(name).value, "new");
    const auto items = keyring_items(name);
    EXPECT_THAT(items, HasSubstr("secret = new"));
    EXPECT_THAT(items, Not(HasSubstr("secret = old")));
    std::size_t count = 0;
    // Each search resumes one byte past the previous hit, so every occurrence is counted once.
    for (auto at = items.find("secret = "); at != std::string::npos; at = items.find("secret = ", at + 1)) ++count;
    EXPECT_EQ(count, 1u) << items;
    store.clear(name);
}

// The values are empty, padded with spaces, 4100 bytes long, and multi-byte UTF-8 mixed with
// quotes, a backslash, a tab and a newline. Each must come back byte for byte from the same name.
TEST(SecretStoreKeyring, ValuesComeBackExactly) {
    KAVRI_REQUIRE_KEYRING_CASE("unlocked");
    SecretStore store;
    const std::vector<std::string> values = {
        "",
        " spaces around ",
        "gsk_" + std::string(4096, 'k'),
        "ünïcødé ✓ 🔑 \"quotes\" \\ backslash\ttab\nnewline",
    };
    for (const auto& value : values) {
        ASSERT_EQ(store.store("exact", "Kavri test: exact", value), SecretPlace::kKeyring);
        EXPECT_EQ(store.lookup("exact").value, value) << value.size() << " bytes";
    }
    store.clear("exact");
}

// Clearing one name leaves the other, so each name is a separate keyring item.
TEST(SecretStoreKeyring, EachNameIsItsOwnEntryAndOtherSchemasAreNotRead) {
    KAVRI_REQUIRE_KEYRING_CASE("unlocked");
    SecretStore store;
    store.store("first_entry", "Kavri test: first", "one");
    store.store("second_entry", "Kavri test: second", "two");
    store.clear("first_entry");
    EXPECT_EQ(store.lookup("first_entry").value, std::nullopt);
    EXPECT_EQ(store.lookup("second_entry").value, "two");
    store.clear("second_entry");

    // An item of another application with the same attribute is neither read nor removed.
    SecretSchema other{};
    // A schema of another name that uses the same attribute key. An item stored under it for
    // shared_name must be invisible to lookup, and clear must leave it in place while still
    // reporting the keyring as the place.
    other.name = "org.example.Other";
    other.flags = SECRET_SCHEMA_NONE;
    other.attributes[0] = {kSecretNameAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
    GError* error = nullptr;
    // Stored in the default collection; the attribute name and value pairs end with nullptr, and
    // on failure the GError message is shown.
    ASSERT_TRUE(secret_password_store_sync(&other, SECRET_COLLECTION_DEFAULT, "another application", "not ours",
                                           nullptr, &error, kSecretNameAttribute, "shared_name", nullptr))
        << (error ? error->message : "");
    EXPECT_EQ(store.lookup("shared_name").value, std::nullopt);
    EXPECT_EQ(store.clear("shared_name"), SecretPlace::kKeyring);
    EXPECT_THAT(keyring_items("shared_name"), HasSubstr("secret = not ours"));
}

// After close, a store goes to memory and reports kSession, and this store reads the newer value
// back. A fresh store still reads "before" from the keyring, and closing sends no notice.
TEST(SecretStoreKeyring, AfterCloseNothingMoreReachesTheKeyring) {
    KAVRI_REQUIRE_KEYRING_CASE("unlocked");
    Notices notices;
    SecretStore store(notices.sink());
    store.store("closed", "Kavri test: closed", "before");
    store.close();
    EXPECT_EQ(store.store("closed", "Kavri test: closed", "after"), SecretPlace::kSession);
    EXPECT_EQ(store.lookup("closed").value, "after");
    EXPECT_TRUE(notices.reasons.empty()) << "closing is no fall-back to report";
    SecretStore fresh;
    EXPECT_EQ(fresh.lookup("closed").value, "before");
    fresh.clear("closed");
}

// ---------------------------------------------------------------------------
// No keyring to use: the secret lives in this process's memory for the run.

TEST(SecretStoreWithoutKeyring, KeepsTheSecretForTheSessionOnlyAndSaysWhyOnce) {
    KAVRI_REQUIRE_KEYRING_CASE("unusable", "absent", "no-bus", "no-bus-address");
    Notices notices;
    SecretStore store(notices.sink());
    const std::string value = "gsk_session secret";

    // Once fallen back, store, lookup and clear all report kSession, including lookups of names
    // never set.
    EXPECT_EQ(store.store("session_entry", "Kavri test: session", value), SecretPlace::kSession);
    const auto found = store.lookup("session_entry");
    EXPECT_EQ(found.value, value);
    EXPECT_EQ(found.place, SecretPlace::kSession);
    EXPECT_EQ(store.lookup("never_set").value, std::nullopt);
    EXPECT_EQ(store.lookup("never_set").place, SecretPlace::kSession);

    EXPECT_EQ(store.clear("session_entry"), SecretPlace::kSession);
    EXPECT_EQ(store.lookup("session_entry").value, std::nullopt);

    // Several calls still give exactly one notice. Its text must not contain the secret, checked
    // by the absence of its "gsk_" prefix, and fallback_reason returns the same text.
    ASSERT_EQ(notices.reasons.size(), 1u);
    const auto& reason = notices.reasons[0];
    EXPECT_THAT(reason, HasSubstr("the desktop keyring did not keep the secret: "));
    EXPECT_THAT(reason, Not(HasSubstr("gsk_")));
    EXPECT_EQ(store.fallback_reason(), reason);
}

// Here a read succeeds with nothing found and stays on the keyring without notice. The first
// refused store moves the store to memory, sends one notice and reports kSession from then on.
TEST(SecretStoreWithoutKeyring, AKeyringThatAnswersReadsButRefusesToKeepIsLeftAtTheFirstRefusal) {
    KAVRI_REQUIRE_KEYRING_CASE("unusable");
    Notices notices;
    SecretStore store(notices.sink());
    // Nothing is kept there, and reading that is no failure...
    const auto before = store.lookup("refused");
    EXPECT_EQ(before.value, std::nullopt);
    EXPECT_EQ(before.place, SecretPlace::kKeyring);
    EXPECT_TRUE(notices.reasons.empty());
    // ...but keeping is refused, and from then on the store keeps to memory.
    EXPECT_EQ(store.store("refused", "Kavri test: refused", "in memory"), SecretPlace::kSession);
    const auto after = store.lookup("refused");
    EXPECT_EQ(after.value, "in memory");
    EXPECT_EQ(after.place, SecretPlace::kSession);
    EXPECT_EQ(notices.reasons.size(), 1u);
}

// When the read itself fails, lookup falls back at once with its own reason prefix, and the later
// store goes straight to memory with no second notice. A new store starts with empty memory, so
// nothing carries over between instances.
TEST(SecretStoreWithoutKeyring, AFailedReadAlsoFallsBackAndTheMemoryIsThisStoresOwn) {
    KAVRI_REQUIRE_KEYRING_CASE("absent", "no-bus", "no-bus-address");
    Notices notices;
    SecretStore store(notices.sink());
    const auto found = store.lookup("read_first");
    EXPECT_EQ(found.value, std::nullopt);
    EXPECT_EQ(found.place, SecretPlace::kSession);
    ASSERT_EQ(notices.reasons.size(), 1u);
    EXPECT_THAT(notices.reasons[0], HasSubstr("the desktop keyring could not be read: "));

    EXPECT_EQ(store.store("read_first", "Kavri test: read first", "kept"), SecretPlace::kSession);
    EXPECT_EQ(store.lookup("read_first").value, "kept");
    EXPECT_EQ(notices.reasons.size(), 1u);

    // A new store (a new run of the program) starts empty.
    SecretStore next;
    EXPECT_EQ(next.lookup("read_first").value, std::nullopt);
}

// The reason carries the underlying error text; each case checks for a substring naming its own
// cause.
TEST(SecretStoreWithoutKeyring, TheReasonNamesTheCause) {
    KAVRI_REQUIRE_KEYRING_CASE("absent", "no-bus", "no-bus-address");
    SecretStore store;
    store.lookup("cause");
    const auto reason = store.fallback_reason();
    if (keyring_case() == "absent") {
        EXPECT_THAT(reason, HasSubstr("org.freedesktop.secrets"));
    } else if (keyring_case() == "no-bus") {
        EXPECT_THAT(reason, HasSubstr("No such file or directory"));
    } else {
        EXPECT_THAT(reason, HasSubstr("DISPLAY"));
    }
}

}  // namespace
}  // namespace kavri::shell
