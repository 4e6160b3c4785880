/*
 * Builds the shell's start-up context from constants and parses semantic version strings.
 * generate_app_context fills every field itself and passes the package version text through
 * parse_version, so a malformed constant surfaces as std::invalid_argument from it.
 */
#include "app_context.hpp"

#include <charconv>
#include <stdexcept>
#include <string>

#include "core/app_handle.hpp"

namespace kavri::shell {

namespace {

constexpr std::uint8_t kWindowIcon[] = {
#include "window_icon.inc"
};
// The included table must hold exactly 16 × 16 RGBA pixels, matching the icon's declared width and
// height.
static_assert(sizeof kWindowIcon == 16 * 16 * 4);

}  // namespace

SemanticVersion parse_version(std::string_view text) {
    SemanticVersion version;
    std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
    const char* at = text.data();
    const char* end = text.data() + text.size();
    for (std::size_t i = 0; i < 3; ++i) {
        if (i > 0) {
            if (at == end || *at != '.') throw std::invalid_argument("version: " + std::string(text));
            ++at;
        }
        // from_chars rejects a sign or an empty part and reports a value past 64 bits as an error,
        // so "1.-2.3", "1..3" and "18446744073709551616.0.0" all throw. "1.02.3" fails the
        // leading-zero test, while a lone "0" passes.
        const auto [next, ec] = std::from_chars(at, end, *parts[i]);
        // No leading zeros ("01") and nothing after the patch number.
        if (ec != std::errc{} || (next - at > 1 && *at == '0')) {
            throw std::invalid_argument("version: " + std::string(text));
        }
        at = next;
    }
    if (at != end) throw std::invalid_argument("version: " + std::string(text));
    return version;
}

AppContext generate_app_context() {
    AppContext context;
    context.product_name = "Kavri Rozivorev Pro";
    context.version = "2.0.0";
    context.identifier = kApplicationIdentifier;
    context.window = WindowDefinition{};
    context.package = PackageInfo{"Kavri Rozivorev Pro", parse_version("2.0.0"), "Kavri Rozivorev",
                                  "Beautiful cross-platform video subtitling application", "kavri-rozivorev-pro"};
    // The span points at static storage, so the icon stays valid as long as the program runs.
    context.default_icon = WindowIcon{kWindowIcon, 16, 16};
    return context;
}

}  // namespace kavri::shell
