#pragma once

// Tests of the secret store run in the environment that
// tests/keyring/private_keyring.sh (or CTest) made for them, named by
// KAVRI_KEYRING_CASE; elsewhere they skip, so that running the test program by
// hand never touches the user's own keyring.

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>

namespace kavri::test {

inline std::string keyring_case() {
    const char* name = std::getenv("KAVRI_KEYRING_CASE");
    return name ? name : "";
}

inline bool in_keyring_case(std::initializer_list<std::string_view> cases) {
    const auto current = keyring_case();
    for (const auto name : cases) {
        if (current == name) return true;
    }
    return false;
}

}  // namespace kavri::test

// Skips the test unless it runs in one of the named cases.
#define KAVRI_REQUIRE_KEYRING_CASE(...)                                                                   \
    do {                                                                                                  \
        if (!::kavri::test::in_keyring_case({__VA_ARGS__})) {                                             \
            GTEST_SKIP() << "runs in a private session bus of tests/keyring/private_keyring.sh (or CTest)"; \
        }                                                                                                 \
    } while (false)
