#pragma once

// The one value the window shell starts from: the application's identity, its
// single window, the package information and the default window icon. Every
// value is a constant of the program.

#include <cstdint>
#include <span>
#include <string_view>

namespace kavri::shell {

struct WindowDefinition {
    std::string_view label = "main";
    std::string_view url = "index.html";
    std::string_view title = "Kavri Rozivorev Pro";
    double width = 1400, height = 900;         // logical pixels
    double min_width = 1200, min_height = 800;  // no upper bound
    bool center = true;
    bool resizable = true;
    bool decorations = true;
    bool focus = true;
    bool visible = true;
    bool drag_drop_enabled = true;
    bool zoom_hotkeys_enabled = false;
};

struct SemanticVersion {
    std::uint64_t major = 0, minor = 0, patch = 0;
};

struct PackageInfo {
    std::string_view name;
    SemanticVersion version;
    std::string_view authors;
    std::string_view description;
    std::string_view package_name;
};

struct WindowIcon {
    std::span<const std::uint8_t> rgba;  // red, green, blue, alpha; row by row
    std::uint32_t width = 0, height = 0;
};

struct AppContext {
    std::string_view product_name;
    std::string_view version;
    std::string_view identifier;
    WindowDefinition window;
    PackageInfo package;
    WindowIcon default_icon;
};

// Builds the context. Throws only if a constant fails to parse, which start-up
// reports as a failed context.
AppContext generate_app_context();

// "2.0.0" -> {2, 0, 0}; throws std::invalid_argument for anything else.
SemanticVersion parse_version(std::string_view text);

}  // namespace kavri::shell
