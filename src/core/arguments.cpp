/*
 * Turns the JSON arguments of a command call into typed values and records, with fault messages in
 * a fixed wording. Scalar readers return an optional message instead of throwing. A table of Field
 * entries for each record ties every key to one of these readers, and read_record applies a table
 * to either an object or an array. read_list and read_byte_buffer build on these readers.
 * Arguments::read wraps any reader with the command and key prefix and keeps only the first fault
 * of a call.
 */
#include "core/arguments.hpp"

#include <array>
#include <cstdint>
#include <limits>

#include "core/base64.hpp"

namespace kavri {

namespace {

using json = nlohmann::json;
using Fault = std::optional<std::string>;

// A found value is quoted in a message; a long one is cut, since a frame's
// base64 text in the wrong place must not become a megabyte of message.
constexpr std::size_t kMaxQuotedBytes = 64;

// Builds the common type message; e.g. a string where a number is wanted gives: invalid type:
// string "abc", expected f64.
std::string type_fault(const json& value, std::string_view expected) {
    return "invalid type: " + describe_unexpected(value) + ", expected " + std::string(expected);
}

Fault read_text(const json& value, std::string& out) {
    if (!value.is_string()) return type_fault(value, "a string");
    out = value.get_ref<const std::string&>();
    return std::nullopt;
}

// Any JSON number is accepted, integers included, so an integer 3 reads as 3.0.
Fault read_f64(const json& value, double& out) {
    if (!value.is_number()) return type_fault(value, "f64");
    out = value.get<double>();
    return std::nullopt;
}

// A null clears the value, just as an absent optional field leaves it empty; any number sets it.
Fault read_optional_f64(const json& value, std::optional<double>& out) {
    if (value.is_null()) {
        out.reset();
        return std::nullopt;
    }
    if (!value.is_number()) return type_fault(value, "f64");
    out = value.get<double>();
    return std::nullopt;
}

Fault read_bool(const json& value, bool& out) {
    if (!value.is_boolean()) return type_fault(value, "a boolean");
    out = value.get<bool>();
    return std::nullopt;
}

// Only integers written without fraction or exponent; the parser keeps those
// as integer kinds and everything else as floating point.
template <class Unsigned>
Fault read_unsigned(const json& value, Unsigned& out, std::string_view expected) {
    // A parsed non-negative integer is unsigned; one built in code may be signed.
    if (value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0)) {
        // Only non-negative integers get here, so reading them as 64 bits keeps the value; the
        // range check then holds it to the target type, e.g. 300 for u8 fails with: invalid value:
        // integer `300`, expected u8.
        const auto n = value.get<std::uint64_t>();
        if (n > std::numeric_limits<Unsigned>::max()) {
            return "invalid value: integer `" + std::to_string(n) + "`, expected " + std::string(expected);
        }
        out = static_cast<Unsigned>(n);
        return std::nullopt;
    }
    // Only a negative integer gets here, and it is quoted with its sign, e.g. -1 for u32 gives:
    // invalid value: integer `-1`, expected u32. A floating point value such as 1.5, or even 1.0,
    // falls through to the type message below.
    if (value.is_number_integer()) {  // negative
        return "invalid value: integer `" + std::to_string(value.get<std::int64_t>()) + "`, expected " +
               std::string(expected);
    }
    return type_fault(value, expected);
}

Fault read_u32(const json& value, std::uint32_t& out) { return read_unsigned(value, out, "u32"); }
Fault read_u64(const json& value, std::uint64_t& out) { return read_unsigned(value, out, "u64"); }

// Each element must be an integer from 0 to 255. The first element that is not stops the read with
// read_unsigned's own message, and `out` then holds only the bytes read before it.
Fault read_bytes(const json& value, std::vector<std::uint8_t>& out) {
    if (!value.is_array()) return type_fault(value, "a sequence");
    out.clear();
    out.reserve(value.size());
    for (const auto& element : value) {
        std::uint8_t byte = 0;
        if (auto fault = read_unsigned(element, byte, "u8")) return fault;
        out.push_back(byte);
    }
    return std::nullopt;
}

// One key of a record: its name in the object form, its position in the array form, whether the
// object form must hold it, and the reader that stores its value into the record.
template <class Record>
struct Field {
    std::string_view name;
    bool required;
    Fault (*read)(const json&, Record&);
};

template <class Record, std::size_t N>
Result<Record> read_record(const json& value, const std::array<Field<Record>, N>& fields,
                           std::string_view expectation) {
    // Value-initialised, so an optional field absent from an object stays empty.
    Record record{};
    if (value.is_object()) {
        // The object's keys come in ascending byte order (a repeated key was
        // already collapsed to its last value by the parser), so among faulty
        // fields the one whose key sorts first is reported, and a fault in a
        // present field wins over an absent one.
        std::array<bool, N> seen{};
        for (auto entry = value.begin(); entry != value.end(); ++entry) {
            // A key that matches no field is skipped without a fault; a match stops the search
            // once its value is read.
            for (std::size_t i = 0; i < N; ++i) {
                if (fields[i].name != entry.key()) continue;
                if (auto fault = fields[i].read(entry.value(), record)) return fail(std::move(*fault));
                seen[i] = true;
                break;
            }
        }
        // Checked only after every present key is read, which is why a bad present field is
        // reported before a missing one.
        for (std::size_t i = 0; i < N; ++i) {
            if (fields[i].required && !seen[i]) return fail("missing field `" + std::string(fields[i].name) + "`");
        }
        return record;
    }
    if (value.is_array()) {
        // The array form needs every field in table order, optional ones included, so a
        // SubtitleStyle array must have all 17 elements. A short array fails at the first index
        // past its end; e.g. a three-element Word gives: invalid length 3, expected struct Word
        // with 4 elements.
        for (std::size_t i = 0; i < N; ++i) {
            if (i >= value.size()) {
                return fail("invalid length " + std::to_string(i) + ", expected " + std::string(expectation) +
                            " with " + std::to_string(N) + " elements");
            }
            if (auto fault = fields[i].read(value[i], record)) return fail(std::move(*fault));
        }
        // Extra elements are reported only after all N fields have read cleanly; e.g. five
        // elements for a Word give: invalid length 5, expected fewer elements in array.
        if (value.size() > N) {
            return fail("invalid length " + std::to_string(value.size()) + ", expected fewer elements in array");
        }
        return record;
    }
    // Neither object nor array; e.g. a number given for a Word fails with the type message ending
    // "expected struct Word".
    return fail(type_fault(value, expectation));
}

// Reads every element with `read_one` and stops at the first failure, passing its message on
// unchanged and without the element's index.
template <class Record>
Result<std::vector<Record>> read_list(const json& value, Result<Record> (*read_one)(const json&)) {
    if (!value.is_array()) return fail(type_fault(value, "a sequence"));
    std::vector<Record> list;
    list.reserve(value.size());
    for (const auto& element : value) {
        auto record = read_one(element);
        if (!record) return std::move(record).take_error();
        list.push_back(std::move(*record));
    }
    return list;
}

// A Word needs all four keys; the table order is also the element order of the array form.
const std::array<Field<Word>, 4> kWordFields{{
    {"text", true, [](const json& v, Word& w) { return read_text(v, w.text); }},
    {"start", true, [](const json& v, Word& w) { return read_f64(v, w.start); }},
    {"end", true, [](const json& v, Word& w) { return read_f64(v, w.end); }},
    {"confidence", true, [](const json& v, Word& w) { return read_f64(v, w.confidence); }},
}};

using Style = SubtitleStyle;
// Only x and y may be left out of an object, and a null for either also leaves it empty.
const std::array<Field<Style>, 17> kStyleFields{{
    {"font_name", true, [](const json& v, Style& s) { return read_text(v, s.font_name); }},
    {"font_size", true, [](const json& v, Style& s) { return read_u32(v, s.font_size); }},
    {"font_color", true, [](const json& v, Style& s) { return read_text(v, s.font_color); }},
    {"outline_color", true, [](const json& v, Style& s) { return read_text(v, s.outline_color); }},
    {"outline_size", true, [](const json& v, Style& s) { return read_u32(v, s.outline_size); }},
    {"highlight_color", true, [](const json& v, Style& s) { return read_text(v, s.highlight_color); }},
    {"highlight_style", true, [](const json& v, Style& s) { return read_text(v, s.highlight_style); }},
    {"caption_animation", true, [](const json& v, Style& s) { return read_text(v, s.caption_animation); }},
    {"caption_bg_color", true, [](const json& v, Style& s) { return read_text(v, s.caption_bg_color); }},
    {"caption_bg_opacity", true, [](const json& v, Style& s) { return read_f64(v, s.caption_bg_opacity); }},
    {"position", true, [](const json& v, Style& s) { return read_text(v, s.position); }},
    {"words_per_caption", true, [](const json& v, Style& s) { return read_u32(v, s.words_per_caption); }},
    {"highlight_current_word", true, [](const json& v, Style& s) { return read_bool(v, s.highlight_current_word); }},
    {"rtl", true, [](const json& v, Style& s) { return read_bool(v, s.rtl); }},
    {"emphasize_viral_words", true, [](const json& v, Style& s) { return read_bool(v, s.emphasize_viral_words); }},
    {"x", false, [](const json& v, Style& s) { return read_optional_f64(v, s.x); }},
    {"y", false, [](const json& v, Style& s) { return read_optional_f64(v, s.y); }},
}};

const std::array<Field<FrameData>, 2> kFrameDataFields{{
    {"path", true, [](const json& v, FrameData& f) { return read_text(v, f.path); }},
    {"data", true, [](const json& v, FrameData& f) { return read_bytes(v, f.data); }},
}};

const std::array<Field<FrameDataB64>, 2> kFrameDataB64Fields{{
    {"path", true, [](const json& v, FrameDataB64& f) { return read_text(v, f.path); }},
    {"data_b64", true, [](const json& v, FrameDataB64& f) { return read_text(v, f.data_b64); }},
}};

// The index is read as u64 and the box numbers as u32, so a negative or too-large value fails with
// the range message rather than the type message.
const std::array<Field<FrameImage>, 5> kFrameImageFields{{
    {"index", true, [](const json& v, FrameImage& f) { return read_u64(v, f.index); }},
    {"x", true, [](const json& v, FrameImage& f) { return read_u32(v, f.x); }},
    {"y", true, [](const json& v, FrameImage& f) { return read_u32(v, f.y); }},
    {"width", true, [](const json& v, FrameImage& f) { return read_u32(v, f.width); }},
    {"height", true, [](const json& v, FrameImage& f) { return read_u32(v, f.height); }},
}};

// A scalar rule as a reader of one argument.
template <class T, Fault (*Rule)(const json&, T&)>
Result<T> read_scalar(const json& value) {
    // Adapts a Fault-returning rule to the Result form that Arguments::read takes, so scalars and
    // records go through one path.
    T out{};
    if (auto fault = Rule(value, out)) return fail(std::move(*fault));
    return out;
}

}  // namespace

std::string describe_unexpected(const json& value) {
    using Type = json::value_t;
    // Integers are quoted with their exact value and sign; floats go through format_double.
    switch (value.type()) {
        case Type::null: return "null";
        case Type::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        case Type::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
        case Type::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
        case Type::number_float: return "floating point `" + format_double(value.get<double>()) + "`";
        case Type::string: {
            const auto& text = value.get_ref<const std::string&>();
            // Strings up to kMaxQuotedBytes bytes are quoted whole.
            if (text.size() <= kMaxQuotedBytes) return "string " + json_quote(text);
            // text[cut] is the first byte dropped. While it is a UTF-8 continuation byte (top bits
            // 10), the cut moves back, so the quoted prefix ends on a character boundary, is at
            // most 64 bytes, and is followed by an ellipsis.
            std::size_t cut = kMaxQuotedBytes;  // not inside a UTF-8 sequence
            while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
            return "string " + json_quote(text.substr(0, cut)) + "…";
        }
        case Type::array: return "sequence";
        case Type::object: return "map";
        case Type::binary: return "byte array";
        case Type::discarded: return "nothing";
    }
    return "unknown";
}

// The expectation text names the record in the type and length messages.
Result<Word> read_word(const json& value) { return read_record(value, kWordFields, "struct Word"); }

Result<SubtitleStyle> read_subtitle_style(const json& value) {
    return read_record(value, kStyleFields, "struct SubtitleStyle");
}

Result<FrameData> read_frame_data(const json& value) {
    return read_record(value, kFrameDataFields, "struct FrameData");
}

Result<FrameDataB64> read_frame_data_b64(const json& value) {
    return read_record(value, kFrameDataB64Fields, "struct FrameDataB64");
}

Result<FrameImage> read_frame_image(const json& value) {
    return read_record(value, kFrameImageFields, "struct FrameImage");
}

Result<std::vector<FrameImage>> read_frame_image_list(const json& value) { return read_list(value, &read_frame_image); }

// A binary JSON value is taken as it is, and a string is decoded as strict base64 with the
// decoder's message passed on. Any other kind, a JSON array of numbers included, fails with the
// type message.
Result<std::vector<std::uint8_t>> read_byte_buffer(const json& value) {
    if (value.is_binary()) return std::vector<std::uint8_t>(value.get_binary());
    if (!value.is_string()) return fail(type_fault(value, "bytes or base64 text"));
    std::vector<std::uint8_t> bytes;
    if (auto decoded = decode_base64(value.get_ref<const std::string&>(), bytes); !decoded) {
        return std::move(decoded).take_error();
    }
    return bytes;
}

Result<std::vector<Word>> read_word_list(const json& value) { return read_list(value, &read_word); }

Result<std::vector<FrameData>> read_frame_data_list(const json& value) {
    return read_list(value, &read_frame_data);
}

Result<std::vector<FrameDataB64>> read_frame_data_b64_list(const json& value) {
    return read_list(value, &read_frame_data_b64);
}

// Keeps a reference to `args`, so that JSON value must outlive this object.
Arguments::Arguments(std::string_view command, const json& args) : command_(command), args_(args) {}

template <class T, class Reader>
T Arguments::read(std::string_view key, Reader reader) {
    // After the first fault, every read returns an empty T and leaves fault_ untouched, so the
    // reported key is the first bad one in the command's read order.
    if (fault_) return T{};
    const std::string name(key);
    const auto prefix = "invalid args `" + name + "` for command `" + command_ + "`: ";
    // If the argument value is not an object, every key counts as missing, so the first key read
    // is the one reported.
    const auto found = args_.is_object() ? args_.find(name) : args_.end();
    if (!args_.is_object() || found == args_.end()) {
        // E.g. get_video_info called without path gives: invalid args `path` for command
        // `get_video_info`: command get_video_info missing required key path.
        fault_ = prefix + "command " + command_ + " missing required key " + name;
        return T{};
    }
    auto value = reader(*found);
    if (!value) {
        // The reader's message follows the prefix, e.g. a null for a string key ends with: invalid
        // type: null, expected a string.
        fault_ = prefix + value.error();
        return T{};
    }
    return std::move(*value);
}

std::string Arguments::string(std::string_view key) {
    return read<std::string>(key, &read_scalar<std::string, read_text>);
}

double Arguments::number(std::string_view key) { return read<double>(key, &read_scalar<double, read_f64>); }

std::uint32_t Arguments::unsigned32(std::string_view key) {
    return read<std::uint32_t>(key, &read_scalar<std::uint32_t, read_u32>);
}

bool Arguments::boolean(std::string_view key) { return read<bool>(key, &read_scalar<bool, read_bool>); }

std::vector<Word> Arguments::words(std::string_view key) { return read<std::vector<Word>>(key, &read_word_list); }

SubtitleStyle Arguments::style(std::string_view key) { return read<SubtitleStyle>(key, &read_subtitle_style); }

std::vector<FrameData> Arguments::frames(std::string_view key) {
    return read<std::vector<FrameData>>(key, &read_frame_data_list);
}

std::vector<FrameDataB64> Arguments::frames_b64(std::string_view key) {
    return read<std::vector<FrameDataB64>>(key, &read_frame_data_b64_list);
}

std::vector<FrameImage> Arguments::frame_images(std::string_view key) {
    return read<std::vector<FrameImage>>(key, &read_frame_image_list);
}

std::vector<std::uint8_t> Arguments::bytes(std::string_view key) {
    return read<std::vector<std::uint8_t>>(key, &read_byte_buffer);
}

}  // namespace kavri
