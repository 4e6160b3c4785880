#pragma once

// The records that cross the boundary between the page and the backend, and
// their JSON writers. Fields are declared in the order in which they are
// written; the page reads them under the same names.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json_writer.hpp"

namespace kavri {

struct Word {
    std::string text;
    double start = 0;       // seconds
    double end = 0;         // seconds
    double confidence = 0;  // 0 to 1
};

struct SubtitleStyle {
    std::string font_name;
    std::uint32_t font_size = 0;
    std::string font_color;  // "#RRGGBB", not checked here
    std::string outline_color;
    std::uint32_t outline_size = 0;
    std::string highlight_color;
    std::string highlight_style;
    std::string caption_animation;
    std::string caption_bg_color;
    double caption_bg_opacity = 0;
    std::string position;
    std::uint32_t words_per_caption = 0;
    bool highlight_current_word = false;
    bool rtl = false;
    bool emphasize_viral_words = false;
    std::optional<double> x;  // percent of the frame
    std::optional<double> y;
};

struct FrameData {
    std::string path;
    std::vector<std::uint8_t> data;  // PNG bytes
};

struct FrameDataB64 {
    std::string path;
    std::string data_b64;  // standard base64, not decoded when read
};

// One picture of the page's frame export in its own protocol with the backend
// (see export/frame_images.hpp): shown from frame `index` until the frame of
// the next picture; its pixels fill the box (x, y, width, height) of the
// frame, everything else is transparent. An empty box is a blank frame.
struct FrameImage {
    std::uint64_t index = 0;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct VideoInfo {
    std::string path;
    std::string filename;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double duration = 0;  // seconds
    double file_size_mb = 0;
    double fps = 0;
    std::string codec;
};

struct FontInfo {
    std::string name;
    std::string path;
    std::string family_name;
};

struct GpuInfo {
    bool available = false;
    std::string encoder;
    std::string name;
};

struct ModelInfo {
    std::string name;
    std::string display_name;
    std::uint64_t size_mb = 0;
    bool is_installed = false;
    std::optional<std::uint64_t> file_size_bytes;
    std::string download_url;
};

struct VoiceInfo {
    std::string name;
    std::string short_name;
    std::string gender;
    std::string locale;
    std::string friendly_name;
};

struct TranslationResult {
    std::vector<Word> words;
    std::vector<Word> sentences;
};

struct ExportProgress {
    double percent = 0;
    double current_time = 0;    // seconds
    double total_duration = 0;  // seconds
};

void write_json(JsonWriter& out, const Word& word);
void write_json(JsonWriter& out, const VideoInfo& info);
void write_json(JsonWriter& out, const FontInfo& font);
void write_json(JsonWriter& out, const GpuInfo& gpu);
void write_json(JsonWriter& out, const ModelInfo& model);
void write_json(JsonWriter& out, const VoiceInfo& voice);
void write_json(JsonWriter& out, const TranslationResult& result);
void write_json(JsonWriter& out, const ExportProgress& progress);
void write_json(JsonWriter& out, const std::string& text);
void write_json(JsonWriter& out, const std::vector<std::uint8_t>& bytes);

template <class Record>
void write_json(JsonWriter& out, const std::vector<Record>& list) {
    out.begin_array();
    for (const auto& element : list) write_json(out, element);
    out.end_array();
}

// The compact JSON text of a result: one reply body or one event payload.
template <class T>
std::string to_json(const T& value) {
    JsonWriter out;
    write_json(out, value);
    return std::move(out).take();
}

}  // namespace kavri
