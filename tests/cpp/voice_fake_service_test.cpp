/*
 * Checks VoiceFakeService itself. It starts on its own port with a CA file for its test
 * certificate and records nothing until called. It removes its folder when destroyed, and writes
 * the chosen certificate into the script it serves. A script it rejects turns into a runtime_error
 * that carries the service's own message.
 */
#include "support/fake_service.hpp"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace kavri::testing {
namespace {

TEST(VoiceFakeService, StartsWithItsOwnTestCaAndNothingRecorded) {
    std::filesystem::path folder;
    {
        VoiceFakeService fake({{"voices", {{{"Name", "A"}}}}, {"faults", {{"times", 1}}}});
        EXPECT_GT(fake.port(), 0);
        EXPECT_TRUE(std::filesystem::is_regular_file(fake.ca_file()));
        EXPECT_EQ(fake.base_url(),
                  "https://127.0.0.1:" + std::to_string(fake.port()) + "/consumer/speech/synthesize/readaloud");
        EXPECT_TRUE(fake.requests().empty());
        // The record folder's parent is the instance's working folder; the check after the block
        // shows that destruction deletes it.
        folder = fake.record_dir().parent_path();
    }
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST(VoiceFakeService, TheUntrustedCertificateAndTheEmptyScriptStartToo) {
    VoiceFakeService untrusted({{"tls", "untrusted"}});
    VoiceFakeService empty;
    EXPECT_NE(untrusted.port(), empty.port());
    EXPECT_NE(untrusted.ca_file(), empty.ca_file());
    // Reads back the script the service was started with, to see which certificate file it was
    // told to serve.
    const auto served = [](const VoiceFakeService& fake) {
        std::ifstream in(fake.record_dir().parent_path() / "script.json");
        return nlohmann::json::parse(in).at("tls").at("cert").get<std::string>();
    };
    EXPECT_EQ(served(untrusted), (untrusted.ca_file().parent_path() / "untrusted.pem").string());
    EXPECT_EQ(served(empty), (empty.ca_file().parent_path() / "server.pem").string());
}

TEST(VoiceFakeService, ABrokenScriptIsAClearFailureToStart) {
    try {
        // An unknown fault key makes the service stop before reporting its port, and the
        // constructor throws with both facts in its message.
        VoiceFakeService fake({{"faults", {{"listt", 500}}}});
        FAIL() << "started with an unknown fault";
    } catch (const std::runtime_error& error) {
        const std::string what = error.what();
        EXPECT_NE(what.find("voice fake service: it ended before telling its port"), std::string::npos) << what;
        EXPECT_NE(what.find("faults: unknown key \"listt\""), std::string::npos) << what;
    }
}

}  // namespace
}  // namespace kavri::testing
