/*
 * Serializes each record of records.hpp as one JSON object through JsonWriter, writing one key per
 * field. Nested lists, such as the words of a TranslationResult, go through the template overload
 * in the header, which calls back into these writers element by element.
 */
#include "core/records.hpp"

namespace kavri {

void write_json(JsonWriter& out, const Word& word) {
    out.begin_object();
    out.key("text").string(word.text);
    out.key("start").number(word.start);
    out.key("end").number(word.end);
    out.key("confidence").number(word.confidence);
    out.end_object();
}

void write_json(JsonWriter& out, const VideoInfo& info) {
    out.begin_object();
    out.key("path").string(info.path);
    out.key("filename").string(info.filename);
    // Counts are written as unsigned numbers and measures as doubles, matching each field's
    // declared type.
    out.key("width").unsigned_number(info.width);
    out.key("height").unsigned_number(info.height);
    out.key("duration").number(info.duration);
    out.key("file_size_mb").number(info.file_size_mb);
    out.key("fps").number(info.fps);
    out.key("codec").string(info.codec);
    out.end_object();
}

void write_json(JsonWriter& out, const FontInfo& font) {
    out.begin_object();
    out.key("name").string(font.name);
    out.key("path").string(font.path);
    out.key("family_name").string(font.family_name);
    out.end_object();
}

void write_json(JsonWriter& out, const GpuInfo& gpu) {
    out.begin_object();
    out.key("available").boolean(gpu.available);
    out.key("encoder").string(gpu.encoder);
    out.key("name").string(gpu.name);
    out.end_object();
}

void write_json(JsonWriter& out, const ModelInfo& model) {
    out.begin_object();
    out.key("name").string(model.name);
    out.key("display_name").string(model.display_name);
    out.key("size_mb").unsigned_number(model.size_mb);
    out.key("is_installed").boolean(model.is_installed);
    // The key is always written; when the size is unknown its value is null, so the page still
    // finds the key.
    out.key("file_size_bytes");
    if (model.file_size_bytes) {
        out.unsigned_number(*model.file_size_bytes);
    } else {
        out.null();
    }
    out.key("download_url").string(model.download_url);
    out.end_object();
}

void write_json(JsonWriter& out, const VoiceInfo& voice) {
    out.begin_object();
    out.key("name").string(voice.name);
    out.key("short_name").string(voice.short_name);
    out.key("gender").string(voice.gender);
    out.key("locale").string(voice.locale);
    out.key("friendly_name").string(voice.friendly_name);
    out.end_object();
}

// Both members are vectors of Word, so the header's list template writes each one as an array of
// Word objects.
void write_json(JsonWriter& out, const TranslationResult& result) {
    out.begin_object();
    out.key("words");
    write_json(out, result.words);
    out.key("sentences");
    write_json(out, result.sentences);
    out.end_object();
}

void write_json(JsonWriter& out, const ExportProgress& progress) {
    out.begin_object();
    out.key("percent").number(progress.percent);
    out.key("current_time").number(progress.current_time);
    out.key("total_duration").number(progress.total_duration);
    out.end_object();
}

// Lets to_json of a plain string yield a bare JSON string, and lets the list template write string
// arrays.
void write_json(JsonWriter& out, const std::string& text) { out.string(text); }

// As a non-template overload, this one is chosen over the list template for byte vectors; bytes
// {137, 80} become [137,80].
void write_json(JsonWriter& out, const std::vector<std::uint8_t>& bytes) {
    out.begin_array();
    for (auto byte : bytes) out.unsigned_number(byte);
    out.end_array();
}

}  // namespace kavri
