#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/records.hpp"
#include "core/result.hpp"

namespace kavri {

// What a command may ask of the application that called it: to send a named
// event to the page, and to name the application's folders. The window shell
// implements it over the webview; tests implement it with a recorder.
class AppHandle {
public:
    virtual ~AppHandle() = default;

    // Sends `payload_json` (compact JSON text) as the payload of the event
    // `event`. Safe to call from any thread; events keep the order of the
    // calls. Answers whether the event could be handed on.
    virtual bool emit(std::string_view event, std::string payload_json) = 0;

    // The per-user folder the application keeps its data in (speech models).
    virtual Result<std::filesystem::path> data_dir() const = 0;
    // The folder of the application's resources (caption fonts beside it).
    virtual std::optional<std::filesystem::path> resource_dir() const = 0;
    // The folder that holds the running executable.
    virtual std::optional<std::filesystem::path> executable_dir() const = 0;
};

template <class Payload>
bool emit_event(AppHandle& app, std::string_view event, const Payload& payload) {
    return app.emit(event, to_json(payload));
}

// The folders of this running program, as the window shell names them: data
// under $XDG_DATA_HOME (or ~/.local/share) in the application's identifier,
// resources beside the executable. Events are left to the concrete shell.
class RunningApplication : public AppHandle {
public:
    Result<std::filesystem::path> data_dir() const override;
    std::optional<std::filesystem::path> resource_dir() const override;
    std::optional<std::filesystem::path> executable_dir() const override;
};

// The application's reverse-domain identifier; its data folder is named after it.
inline constexpr std::string_view kApplicationIdentifier = "dud.azadevidirozid.azu";

std::optional<std::filesystem::path> running_executable_dir();
Result<std::filesystem::path> user_data_root();  // $XDG_DATA_HOME or ~/.local/share
Result<std::filesystem::path> user_cache_root();  // $XDG_CACHE_HOME or ~/.cache

}  // namespace kavri
