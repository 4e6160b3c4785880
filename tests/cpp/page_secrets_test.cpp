// The page's secret commands: what the page may ask, what it is answered, and
// that no value or name it sent ever comes back in a rejection.

#include "page_secrets.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "support/keyring_case.hpp"

namespace kavri::shell {
namespace {

using json = nlohmann::json;
using ::testing::Not;
using test::keyring_case;
using ::testing::HasSubstr;

// The one entry name the page may use in these tests; other names, including case variants, are
// refused.
constexpr const char* kKey = "kavri_groq_api_key";

// Parses a reply's JSON text so that messages and objects can be compared as values.
json value_of(const Reply& reply) { return json::parse(reply.json); }

// A command, its arguments, and the exact message it must be refused with.
struct Refusal {
    const char* command;
    json args;
    const char* message;
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.command << " " << c.args.dump(); }

class SecretCommandRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(SecretCommandRefusal, RejectsWithoutRepeatingWhatWasSentAndChangesNothing) {
    // Runs only in the no-bus keyring case, where the store keeps secrets for the session.
    KAVRI_REQUIRE_KEYRING_CASE("no-bus");
    SecretStore store;
    // Storing a value first lets the test show that a refused call left it untouched.
    store.store(kKey, "label", "kept before");
    const auto& c = GetParam();
    const auto reply = run_secret_command(store, c.command, c.args);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(value_of(reply), c.message);
    // No "gsk_" text the page sent, in a name or in a value, may appear in the reply.
    EXPECT_THAT(reply.json, Not(HasSubstr("gsk_")));
    EXPECT_EQ(store.lookup(kKey).value, "kept before");
}

// Names must match exactly, so the upper-case variant is refused. A value must be a string with no
// NUL. list is not a secret command, even though it has the same prefix.
INSTANTIATE_TEST_SUITE_P(
    Calls, SecretCommandRefusal,
    ::testing::Values(
        Refusal{"plugin:secret|get", json::object(), "plugin:secret|get needs a text `name`"},
        Refusal{"plugin:secret|get", json::array(), "plugin:secret|get needs a text `name`"},
        Refusal{"plugin:secret|get", {{"name", 5}}, "plugin:secret|get needs a text `name`"},
        Refusal{"plugin:secret|get", {{"name", "kavri_recent_colors"}}, "Refused: the page may not use that secret entry"},
        Refusal{"plugin:secret|get", {{"name", "KAVRI_GROQ_API_KEY"}}, "Refused: the page may not use that secret entry"},
        // A page that mixed up its arguments: the secret in the name.
        Refusal{"plugin:secret|set", {{"name", "gsk_mixed_up"}, {"value", kKey}},
                "Refused: the page may not use that secret entry"},
        Refusal{"plugin:secret|set", {{"name", kKey}}, "plugin:secret|set needs a text `value`"},
        Refusal{"plugin:secret|set", {{"name", kKey}, {"value", nullptr}}, "plugin:secret|set needs a text `value`"},
        Refusal{"plugin:secret|set", {{"name", kKey}, {"value", json::array({"gsk_in_a_list"})}},
                "plugin:secret|set needs a text `value`"},
        Refusal{"plugin:secret|set", {{"name", kKey}, {"value", std::string("gsk_before\0after", 16)}},
                "plugin:secret|set: a secret cannot hold a NUL character"},
        Refusal{"plugin:secret|delete", {{"name", "other"}}, "Refused: the page may not use that secret entry"},
        Refusal{"plugin:secret|list", {{"name", kKey}}, "plugin:secret|list is not a secret command"}));

TEST(SecretCommands, GetSetDeleteAnswerTheValueAndWhereItIsKept) {
    KAVRI_REQUIRE_KEYRING_CASE("unlocked", "no-bus");
    // With an unlocked keyring the reply names the keyring as the store; without a bus it names
    // the session.
    const std::string place = keyring_case() == "unlocked" ? "keyring" : "session";
    SecretStore store;
    const json name = {{"name", kKey}};

    auto reply = run_secret_command(store, kSecretGet, name);
    ASSERT_TRUE(reply.ok) << reply.json;
    // A missing secret is answered with a null value, not an error.
    EXPECT_EQ(reply.json, R"({"value":null,"store":")" + place + R"("})");

    // Leading and trailing spaces are kept, and the value reads back exactly as it was stored.
    reply = run_secret_command(store, kSecretSet, {{"name", kKey}, {"value", " gsk_as given "}});
    ASSERT_TRUE(reply.ok) << reply.json;
    EXPECT_EQ(reply.json, R"({"store":")" + place + R"("})");

    reply = run_secret_command(store, kSecretGet, name);
    EXPECT_EQ(value_of(reply), (json{{"value", " gsk_as given "}, {"store", place}}));

    reply = run_secret_command(store, kSecretDelete, name);
    EXPECT_EQ(reply.json, R"({"store":")" + place + R"("})");
    // After delete the entry reads back as null again.
    EXPECT_EQ(value_of(run_secret_command(store, kSecretGet, name))["value"], nullptr);
}

// take queues secret commands and answers each one through its callback. The four answers must
// keep the order of the calls, so each get sees the set made just before it.
TEST(PageSecrets, AnswersInTheOrderOfTheCallsWithoutWaitingForEachOther) {
    KAVRI_REQUIRE_KEYRING_CASE("no-bus");
    std::mutex mutex;
    std::vector<std::string> answers;
    {
        PageSecrets secrets;
        // The mutex guards answers because the callback may run on another thread.
        const auto record = [&](const Reply& reply) {
            std::lock_guard lock(mutex);
            answers.push_back(reply.json);
        };
        EXPECT_TRUE(secrets.take(kSecretSet, {{"name", kKey}, {"value", "first"}}, record));
        EXPECT_TRUE(secrets.take(kSecretGet, {{"name", kKey}}, record));
        EXPECT_TRUE(secrets.take(kSecretSet, {{"name", kKey}, {"value", "second"}}, record));
        EXPECT_TRUE(secrets.take(kSecretGet, {{"name", kKey}}, record));
        // Commands that are not secret commands are declined with false and never reach the
        // callback, which is why only four answers are expected.
        EXPECT_FALSE(secrets.take("get_fonts", json::object(), record));
        EXPECT_FALSE(secrets.take("plugin:fs|write_text_file", json::object(), record));
        // Leaving the scope answers what is still queued.
    }
    EXPECT_EQ(answers, (std::vector<std::string>{
                           R"({"store":"session"})",
                           R"({"value":"first","store":"session"})",
                           R"({"store":"session"})",
                           R"({"value":"second","store":"session"})",
                       }));
}

}  // namespace
}  // namespace kavri::shell
