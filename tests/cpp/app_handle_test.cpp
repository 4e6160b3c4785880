/*
 * Checks how a RunningApplication works out its data, cache, executable and resource folders from
 * the environment and from the running binary. HostApp is the smallest concrete subclass: its emit
 * always returns true, so only the base class's folder logic is exercised.
 */
#include "core/app_handle.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

namespace kavri {
namespace {

class HostApp final : public RunningApplication {
public:
    bool emit(std::string_view, std::string) override { return true; }
};

TEST(RunningApplication, DataFolderFollowsTheBaseDirectoryRules) {
    HostApp app;
    ::setenv("HOME", "/home/ada", 1);
    ::setenv("XDG_DATA_HOME", "/srv/data", 1);
    EXPECT_EQ(app.data_dir().value(), "/srv/data/dud.azadevidirozid.azu");

    ::setenv("XDG_DATA_HOME", "relative/data", 1);  // invalid: ignored
    // A relative XDG value is not used, so data_dir falls back to HOME plus .local/share. The
    // cache root falls back to HOME plus .cache in the same way.
    EXPECT_EQ(app.data_dir().value(), "/home/ada/.local/share/dud.azadevidirozid.azu");

    ::setenv("XDG_CACHE_HOME", "/srv/cache", 1);
    EXPECT_EQ(user_cache_root().value(), "/srv/cache");
    ::setenv("XDG_CACHE_HOME", "cache", 1);
    EXPECT_EQ(user_cache_root().value(), "/home/ada/.cache");

    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CACHE_HOME");
    ::unsetenv("HOME");
    EXPECT_FALSE(app.data_dir().ok());
    EXPECT_FALSE(user_cache_root().ok());
}

TEST(RunningApplication, NamesTheFolderOfTheRunningExecutable) {
    HostApp app;
    const auto folder = app.executable_dir();
    ASSERT_TRUE(folder.has_value());
    // The executable folder must hold this test binary itself. The resource folder is expected to
    // be that same folder.
    EXPECT_TRUE(std::filesystem::exists(*folder / "kavri_core_tests"));
    EXPECT_EQ(app.resource_dir(), folder);
}

}  // namespace
}  // namespace kavri
