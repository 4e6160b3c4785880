#pragma once

// Reading command arguments and the records inside them from the JSON object
// of a call. Readers check form only (JSON types, integer ranges, presence of
// fields), never content such as colour syntax or time order.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/records.hpp"
#include "core/result.hpp"

namespace kavri {

// Each record is read from an object keyed by field name or from an array of
// exactly its fields in field order. A fault carries the reader's message,
// e.g. "missing field `confidence`" or
// "invalid length 3, expected struct Word with 4 elements".
Result<Word> read_word(const nlohmann::json& value);
Result<SubtitleStyle> read_subtitle_style(const nlohmann::json& value);
Result<FrameData> read_frame_data(const nlohmann::json& value);
Result<FrameDataB64> read_frame_data_b64(const nlohmann::json& value);
Result<FrameImage> read_frame_image(const nlohmann::json& value);

Result<std::vector<Word>> read_word_list(const nlohmann::json& value);
Result<std::vector<FrameData>> read_frame_data_list(const nlohmann::json& value);
Result<std::vector<FrameDataB64>> read_frame_data_b64_list(const nlohmann::json& value);
Result<std::vector<FrameImage>> read_frame_image_list(const nlohmann::json& value);

// Bytes as the shell hands them over (a JSON byte array, from the window's
// bridge) or as standard base64 text (from a transport of JSON text); the
// cause of a fault is the base64 decoder's.
Result<std::vector<std::uint8_t>> read_byte_buffer(const nlohmann::json& value);

// The arguments of one call, read key by key in the command's order. The first
// key that is missing or ill-formed is remembered as the call's fault; reads
// after it return empty values and are not looked at, so the first bad
// argument decides the message:
//   "invalid args `KEY` for command `CMD`: CAUSE"
class Arguments {
public:
    Arguments(std::string_view command, const nlohmann::json& args);

    std::string string(std::string_view key);
    double number(std::string_view key);
    std::uint32_t unsigned32(std::string_view key);
    bool boolean(std::string_view key);
    std::vector<Word> words(std::string_view key);
    SubtitleStyle style(std::string_view key);
    std::vector<FrameData> frames(std::string_view key);
    std::vector<FrameDataB64> frames_b64(std::string_view key);
    std::vector<FrameImage> frame_images(std::string_view key);
    std::vector<std::uint8_t> bytes(std::string_view key);

    const std::optional<std::string>& fault() const { return fault_; }

private:
    template <class T, class Reader>
    T read(std::string_view key, Reader reader);

    std::string command_;
    const nlohmann::json& args_;
    std::optional<std::string> fault_;
};

// How a fault message names a JSON value it did not expect:
// integer `5`, floating point `0.5`, string "abc", boolean `true`, null,
// sequence, map.
std::string describe_unexpected(const nlohmann::json& value);

}  // namespace kavri
