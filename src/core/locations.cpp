/*
 * Finds external tools, caption fonts and speech models by probing the file system on each call.
 * Entries beside the running executable are preferred, and the fallbacks are folders fixed at
 * build time. The per-user models folder is in the application's data directory and is created on
 * demand. A model file is looked for there first, then in the shipped folder.
 */
#include "core/locations.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "core/json_writer.hpp"
#include "core/process.hpp"

#ifndef KAVRI_SOURCE_FONTS_DIR
#error "KAVRI_SOURCE_FONTS_DIR must be set by the build"
#endif
#ifndef KAVRI_SOURCE_MODELS_DIR
#error "KAVRI_SOURCE_MODELS_DIR must be set by the build"
#endif

namespace kavri {

namespace fs = std::filesystem;

bool is_present(const fs::path& path) {
    struct stat info;
    // stat follows links, so a dangling link counts as absent, and so does any stat failure,
    // permission denied included.
    return ::stat(path.c_str(), &info) == 0;
}

// native() holds the path's raw bytes; any that are not UTF-8 become U+FFFD.
std::string path_text(const fs::path& path) { return valid_utf8(path.native()); }

fs::path source_fonts_dir() { return KAVRI_SOURCE_FONTS_DIR; }
fs::path source_models_dir() { return KAVRI_SOURCE_MODELS_DIR; }
fs::path source_binaries_dir() { return KAVRI_SOURCE_BINARIES_DIR; }

std::string tool_path(const std::optional<fs::path>& executable_dir, std::string_view name) {
    if (executable_dir) {
        // With executable_dir /opt/app and the name ffmpeg, /opt/app/binaries/ffmpeg is tried,
        // then /opt/app/ffmpeg. When neither exists or the directory is unknown, the bare name is
        // returned.
        for (const auto& candidate : {*executable_dir / "binaries" / name, *executable_dir / name}) {
            if (is_present(candidate)) return path_text(candidate);
        }
    }
    return std::string(name);
}

std::string ffmpeg_path() { return tool_path(running_executable_dir(), "ffmpeg"); }
std::string ffprobe_path() { return tool_path(running_executable_dir(), "ffprobe"); }

fs::path fonts_dir(const std::optional<fs::path>& executable_dir) {
    if (executable_dir && is_present(*executable_dir / "fonts")) return *executable_dir / "fonts";
    return source_fonts_dir();
}

fs::path fonts_dir() { return fonts_dir(running_executable_dir()); }

std::optional<fs::path> shipped_models_dir(const std::optional<fs::path>& executable_dir) {
    if (executable_dir && is_present(*executable_dir / "binaries" / "models")) {
        return *executable_dir / "binaries" / "models";
    }
    if (is_present(source_models_dir())) return source_models_dir();
    return std::nullopt;
}

std::optional<fs::path> shipped_models_dir() { return shipped_models_dir(running_executable_dir()); }

Result<fs::path> models_dir(const AppHandle& app) {
    auto data = app.data_dir();
    if (!data) return fail("Failed to get app data directory: " + data.error());
    auto models = *data / "models";
    // An existing entry of any kind is returned, with no check that it is a directory.
    if (is_present(models)) return models;
    std::error_code ec;
    fs::create_directories(models, ec);
    if (ec) return fail("Failed to create models directory: " + os_error_text(ec.value()));
    return models;
}

Result<fs::path> model_file_path(const AppHandle& app, std::string_view name) {
    // For the name "base" this is "ggml-base.bin".
    const std::string file = "ggml-" + std::string(name) + ".bin";
    auto models = models_dir(app);
    // The folder's failure is passed on unchanged.
    if (!models) return models;
    // The copy in the user's folder wins over a shipped file of the same name.
    if (is_present(*models / file)) return *models / file;
    if (auto shipped = shipped_models_dir(app.executable_dir()); shipped && is_present(*shipped / file)) {
        return *shipped / file;
    }
    return fail("Model " + std::string(name) + " not found. Please download it first.");
}

}  // namespace kavri
