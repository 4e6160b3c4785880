#pragma once

// The speech models local transcription can use: a fixed catalogue of five
// ggml models, listed with their state on this machine, downloaded into the
// models folder and deleted from it.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.hpp"
#include "core/records.hpp"
#include "core/result.hpp"

namespace kavri {

inline constexpr std::string_view kModelDownloadProgressEvent = "model-download-progress";

struct CatalogueModel {
    std::string_view name;
    std::string_view display_name;
    std::uint64_t size_mb;
};

inline constexpr std::array<CatalogueModel, 5> kModelCatalogue = {{
    {"tiny", "Tiny (~75 MB)", 75},
    {"base", "Base (~142 MB)", 142},
    {"small", "Small (~466 MB)", 466},
    {"medium", "Medium (~1.5 GB)", 1500},
    {"large-v3", "Large V3 (~3 GB)", 3100},
}};

// "ggml-NAME.bin"
std::string model_file_name(std::string_view name);
// The model repository's address of a model file (KAVRI_MODEL_BASE_URL + "/resolve/main/" + file).
std::string model_download_url(std::string_view name);

// A model name joins into a file path: only a plain name may (no "/", "\",
// "..", NUL, nothing empty). Fails with "Invalid model name: " + name.
Result<Done> check_model_name(std::string_view name);

// The five catalogue rows in order, each with its state: installed when an
// entry of its file name is in the models folder, else in the shipped models
// folder; the size of the entry found (null when unreadable).
Result<std::vector<ModelInfo>> get_installed_models(const AppHandle& app);

// The models folder's path as text (made when missing).
Result<std::string> get_models_directory(const AppHandle& app);

// Fetches a catalogue model into the models folder through "ggml-NAME.tmp",
// which becomes "ggml-NAME.bin" only when the whole body has come (as many
// bytes as announced) and begins as a ggml file does. Emits
// "model-download-progress" about every 256 KiB and for the last piece.
// Answers "Model NAME downloaded successfully" or "Model NAME is already
// installed"; refuses a second download of a model being downloaded.
Result<std::string> download_whisper_model(AppHandle& app, const std::string& name);

// Deletes "ggml-NAME.bin" from the models folder (never the shipped one).
Result<std::string> delete_whisper_model(const AppHandle& app, const std::string& name);

// The payload of "model-download-progress": keys in byte order.
std::string model_download_progress_json(std::uint64_t downloaded, std::string_view model, std::uint32_t progress,
                                         std::uint64_t total);
// Whole percent, truncated, not clamped to 100; 0 without a total.
std::uint32_t download_percent(std::uint64_t downloaded, std::uint64_t total);

}  // namespace kavri
