/*
 * Tests the speech model catalogue, download and delete functions against a temporary root, using
 * a RecordingApp and a FakeService whose address goes in KAVRI_MODEL_BASE_URL. Listing reads
 * data/models and bin/binaries/models and reports five fixed catalogue entries in a set order.
 * Downloads are checked for a byte-exact file and for the order and spacing of progress events.
 * They are also checked for refusing repeats, concurrent duplicates and non-plain names, and for
 * leaving only a .tmp file after a cut transfer. Deletion is checked to touch only the models
 * folder.
 */
#include "speech/models.hpp"

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/fake_service.hpp"
#include "support/files.hpp"
#include "support/recording_app.hpp"
#include "support/temp_dir.hpp"

namespace kavri {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Strings = std::vector<std::string>;

// Each test gets a fresh root and an app that records emitted events; the base URL variable is
// cleared after each test so one server's address cannot reach the next.
class Models : public ::testing::Test {
protected:
    // Writable folder that downloads go into and that listing creates when missing.
    fs::path models() const { return root.path() / "data" / "models"; }
    // Models shipped beside the binary: listing counts them, deleting leaves them alone.
    fs::path shipped() const { return root.path() / "bin" / "binaries" / "models"; }
    void TearDown() override { ::unsetenv("KAVRI_MODEL_BASE_URL"); }

    testing::TempDir root;
    testing::RecordingApp app{root.path()};
};

TEST_F(Models, ListsTheCatalogueWithEachModelsState) {
    // With no files at all, the listing still has all five entries, none installed and none sized,
    // and the models folder now exists.
    const auto empty = get_installed_models(app);
    ASSERT_TRUE(empty.ok()) << empty.error();
    ASSERT_EQ(empty->size(), 5u);
    EXPECT_TRUE(fs::is_directory(models()));
    for (const auto& model : *empty) EXPECT_FALSE(model.is_installed || model.file_size_bytes) << model.name;

    fs::create_directories(shipped());
    // base is in both folders with different sizes, tiny only in the shipped folder, small is a
    // directory yet counts as installed, and the .tmp file and non-catalogue name are ignored.
    std::ofstream(models() / "ggml-base.bin") << "12345";
    std::ofstream(shipped() / "ggml-base.bin") << "1234567890";
    std::ofstream(shipped() / "ggml-tiny.bin") << "123";
    fs::create_directory(models() / "ggml-small.bin");
    std::ofstream(models() / "ggml-medium.tmp") << "partial";
    std::ofstream(models() / "ggml-large-v2.bin") << "not in the catalogue";
    const auto listed = get_installed_models(app);
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed->size(), 5u);
    const Strings names = {"tiny", "base", "small", "medium", "large-v3"};
    // medium has only a .tmp and large-v3 has nothing, so both stay uninstalled.
    const std::vector<bool> installed = {true, true, true, false, false};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ((*listed)[i].name, names[i]);
        EXPECT_EQ((*listed)[i].is_installed, installed[i]) << names[i];
    }
    EXPECT_EQ((*listed)[0].file_size_bytes, 3u);
    EXPECT_EQ((*listed)[1].file_size_bytes, 5u);  // the models folder's, not the shipped one's
    // A missing size is written as null, and with no base URL set the catalogue's default download
    // address is used.
    EXPECT_EQ(to_json((*listed)[4]),
              R"x({"name":"large-v3","display_name":"Large V3 (~3 GB)","size_mb":3100,"is_installed":false,)x"
              R"x("file_size_bytes":null,"download_url":"https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-large-v3.bin"})x");
    EXPECT_EQ(get_models_directory(app).value(), models().string());
}

TEST(ModelProgress, PercentAndPayload) {
    // The percent is truncated (290 of 1000 gives 28), a zero total gives 0 instead of dividing,
    // and a count above the total is not capped (3000 of 1000 gives 300).
    EXPECT_EQ(download_percent(290, 1000), 28u);
    EXPECT_EQ(download_percent(1000, 1000), 100u);
    EXPECT_EQ(download_percent(5, 0), 0u);
    EXPECT_EQ(download_percent(3000, 1000), 300u);
    // The payload's keys come out in alphabetical order.
    EXPECT_EQ(model_download_progress_json(290, "tiny", 28, 1000),
              R"({"downloaded":290,"model":"tiny","progress":28,"total":1000})");
}

// A model file of `size` bytes that begins as ggml files do.
std::string model_bytes(std::size_t size) {
    // The first four bytes are the header a ggml file starts with; the rest cycles through 23
    // letters from 'a' so the content is not uniform.
    std::string bytes = "lmgg";
    bytes.reserve(size);
    while (bytes.size() < size) bytes.push_back(static_cast<char>('a' + bytes.size() % 23));
    return bytes;
}

json model_route(const std::string& file, json responses) {
    return {{"method", "GET"}, {"path", "/resolve/main/" + file}, {"responses", std::move(responses)}};
}

TEST_F(Models, DownloadsWithOrderedProgressAndABytewiseCopy) {
    const auto body = model_bytes(1'300'000);
    std::ofstream(root.path() / "tiny.bin", std::ios::binary) << body;
    // tiny is served with a known length, and base is served chunked from the same bytes, so no
    // total is announced.
    testing::FakeService fake({{"routes",
                                {model_route("ggml-tiny.bin", {{{"file", (root.path() / "tiny.bin").string()}}}),
                                 model_route("ggml-base.bin", {{{"file", (root.path() / "tiny.bin").string()},
                                                                {"chunked", true}}})}}});
    ::setenv("KAVRI_MODEL_BASE_URL", fake.base_url().c_str(), 1);
    const auto done = download_whisper_model(app, "tiny");
    ASSERT_TRUE(done.ok()) << done.error();
    EXPECT_EQ(*done, "Model tiny downloaded successfully");
    EXPECT_EQ(testing::read_file(models() / "ggml-tiny.bin"), body);
    // Only the finished file remains; no .tmp is left after success.
    EXPECT_EQ(testing::names_in(models()), Strings{"ggml-tiny.bin"});
    const auto events = app.events();
    ASSERT_GE(events.size(), 2u);
    // 1,300,000 bytes in 262,144-byte steps gives 4 by integer division, so at most 6 events are
    // allowed.
    EXPECT_LE(events.size(), body.size() / (256 * 1024) + 2);  // about one a quarter megabyte
    std::uint64_t last = 0;
    for (const auto& event : events) {
        EXPECT_EQ(event.name, "model-download-progress");
        const auto payload = json::parse(event.payload);
        // downloaded must rise strictly from one event to the next.
        EXPECT_GT(payload["downloaded"].get<std::uint64_t>(), last);
        last = payload["downloaded"];
        EXPECT_EQ(payload["total"], body.size());
    }
    EXPECT_EQ(events.back().payload,
              R"({"downloaded":1300000,"model":"tiny","progress":100,"total":1300000})");

    // Without an announced length: total and progress stay 0.
    const auto chunked = download_whisper_model(app, "base");
    ASSERT_TRUE(chunked.ok()) << chunked.error();
    EXPECT_EQ(json::parse(app.events().back().payload)["total"], 0);
    EXPECT_EQ(json::parse(app.events().back().payload)["progress"], 0);
    EXPECT_EQ(json::parse(app.events().back().payload)["downloaded"], body.size());

    // A repeat for an installed model returns early, so the server saw only the two earlier
    // requests.
    const auto again = download_whisper_model(app, "tiny");
    EXPECT_EQ(again.value(), "Model tiny is already installed");
    EXPECT_EQ(fake.requests().size(), 2u);
}

TEST_F(Models, FailedDownloadsInstallNothing) {
    const auto body = model_bytes(600'000);
    std::ofstream(root.path() / "model.bin", std::ios::binary) << body;
    // tiny fails first with 404 and then with 599, base sends 300,000 bytes and drops, and small
    // sends an HTML page without the ggml header.
    testing::FakeService fake(
        {{"routes",
          {model_route("ggml-tiny.bin", {{{"status", 404}, {"text", "gone"}}, {{"status", 599}}}),
           model_route("ggml-base.bin", {{{"file", (root.path() / "model.bin").string()}, {"cutAfter", 300'000}}}),
           model_route("ggml-small.bin", {{{"text", "<html>rate limited</html>"}}})}}});
    ::setenv("KAVRI_MODEL_BASE_URL", fake.base_url().c_str(), 1);
    EXPECT_EQ(download_whisper_model(app, "tiny").error(), "Download failed with status: 404 Not Found");
    // A status with no registered reason is written with "<unknown status code>".
    EXPECT_EQ(download_whisper_model(app, "tiny").error(), "Download failed with status: 599 <unknown status code>");
    EXPECT_EQ(testing::names_in(models()), Strings{});
    const auto cut = download_whisper_model(app, "base");
    ASSERT_FALSE(cut.ok());
    EXPECT_TRUE(cut.error().starts_with("Download error: ")) << cut.error();
    EXPECT_EQ(testing::names_in(models()), Strings{"ggml-base.tmp"});  // left to be rewritten, never counted
    EXPECT_EQ(download_whisper_model(app, "small").error(),
              "Download failed: the file that came is not a ggml speech model");
    // Catalogue names are matched case-sensitively.
    EXPECT_EQ(download_whisper_model(app, "Tiny").error(), "Unknown model: Tiny");
    EXPECT_EQ(testing::names_in(models()), Strings{"ggml-base.tmp"});
    const auto listed = get_installed_models(app);
    ASSERT_TRUE(listed.ok());
    for (const auto& model : *listed) EXPECT_FALSE(model.is_installed) << model.name;

    // The server is created and destroyed inside a block, so nothing answers at its address
    // afterwards.
    std::string nowhere;
    {
        testing::FakeService gone({{"routes", json::array()}});
        nowhere = gone.base_url();
    }
    ::setenv("KAVRI_MODEL_BASE_URL", nowhere.c_str(), 1);
    EXPECT_TRUE(download_whisper_model(app, "medium").error().starts_with("Download failed: "));
}

TEST_F(Models, ASecondDownloadOfTheSameModelIsRefused) {
    std::ofstream(root.path() / "model.bin", std::ios::binary) << model_bytes(400'000);
    // The first response sends part of the file, holds and then cuts, while the second serves the
    // whole file for the retry.
    testing::FakeService fake(
        {{"routes", {model_route("ggml-tiny.bin", {{{"file", (root.path() / "model.bin").string()},
                                                    {"cutAfter", 100'000}, {"holdMs", 1500}},
                                                   {{"file", (root.path() / "model.bin").string()}}})}}});
    ::setenv("KAVRI_MODEL_BASE_URL", fake.base_url().c_str(), 1);
    std::optional<Result<std::string>> first;
    std::thread slow([&] { first = download_whisper_model(app, "tiny"); });
    // The fake records the request before it answers, then holds the body.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Polls for up to 30 s until the first request is recorded, so the second call surely overlaps
    // the held download.
    while (fake.requests().empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(fake.requests().size(), 1u);
    // The overlapping call is refused without making a request of its own.
    EXPECT_EQ(download_whisper_model(app, "tiny").error(), "Model tiny is already being downloaded");
    slow.join();
    EXPECT_FALSE(first->ok());  // cut after the hold
    // Once the failed download has ended, the same model can be fetched again.
    const auto retried = download_whisper_model(app, "tiny");
    EXPECT_TRUE(retried.ok()) << retried.error();
}

TEST_F(Models, DeletesFromTheModelsFolderOnly) {
    fs::create_directories(shipped());
    fs::create_directories(models());
    std::ofstream(models() / "ggml-tiny.bin") << "x";
    // A name outside the catalogue can still be deleted if its file is in the models folder.
    std::ofstream(models() / "ggml-mine.bin") << "x";
    std::ofstream(shipped() / "ggml-base.bin") << "x";
    EXPECT_EQ(delete_whisper_model(app, "tiny").value(), "Model tiny deleted successfully");
    EXPECT_EQ(delete_whisper_model(app, "tiny").error(), "Model tiny is not installed");
    // base exists only in the shipped folder, so it counts as not installed and its file stays.
    EXPECT_EQ(delete_whisper_model(app, "base").error(), "Model base is not installed");
    EXPECT_TRUE(fs::exists(shipped() / "ggml-base.bin"));
    EXPECT_EQ(delete_whisper_model(app, "mine").value(), "Model mine deleted successfully");
}

TEST_F(Models, NamesThatAreNoPlainNamesAreRefusedEverywhere) {
    std::ofstream(root.path() / "ggml-x.bin") << "outside";
    // Parent references, both separators, an embedded NUL (kept by the length-5 constructor) and
    // the empty name must all be refused, and the ggml-x.bin outside the models folder must
    // survive.
    for (const std::string& name : Strings{"../x", "..", "a/b", "a\\b", std::string("ti\0ny", 5), "", "../../ggml-x"}) {
        EXPECT_EQ(download_whisper_model(app, name).error().substr(0, 20), "Invalid model name: ") << name;
        EXPECT_EQ(delete_whisper_model(app, name).error().substr(0, 20), "Invalid model name: ") << name;
    }
    EXPECT_TRUE(fs::exists(root.path() / "ggml-x.bin"));
}

}  // namespace
}  // namespace kavri
