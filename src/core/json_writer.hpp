#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kavri {

// Writes compact JSON in one pass into one growing buffer, without a tree in
// between. Commas are placed by the writer; callers only open, name and close.
// Text is always valid UTF-8 afterwards: bytes that are not become U+FFFD.
class JsonWriter {
public:
    JsonWriter();

    JsonWriter& begin_object();
    JsonWriter& end_object();
    JsonWriter& begin_array();
    JsonWriter& end_array();
    JsonWriter& key(std::string_view name);

    JsonWriter& null();
    JsonWriter& boolean(bool value);
    JsonWriter& number(double value);  // shortest round-trip form; NaN and infinities as null
    JsonWriter& unsigned_number(std::uint64_t value);
    JsonWriter& integer(std::int64_t value);
    JsonWriter& string(std::string_view text);
    // A free JSON value, objects with their keys in ascending byte order.
    JsonWriter& value(const nlohmann::json& value);
    // JSON text that is already compact and valid, such as an encoded reply.
    JsonWriter& raw(std::string_view json_text);

    const std::string& text() const& { return out_; }
    std::string take() && { return std::move(out_); }

private:
    void separate();
    JsonWriter& open(char bracket);
    JsonWriter& close(char bracket);
    template <class Integer>
    JsonWriter& whole_number(Integer value);

    std::string out_;
    // One flag per open object or array: whether the next member needs a comma.
    std::vector<bool> needs_comma_;
    bool after_key_ = false;
};

// The shortest decimal text that reads back as the same double, with ".0"
// after a whole number (30 -> "30.0") and a bare exponent (1e21). Only for
// finite values.
std::string format_double(double value);

// The shortest decimal text that reads back as the same double, never with an
// exponent, a whole number without a point: 30 -> "30", 21.123000000000047,
// 1e-7 -> "0.0000001". For a tool's command line. Only for finite values.
std::string plain_decimal_text(double value);

// Appends `text` to `out` with every ill-formed UTF-8 sequence replaced by
// U+FFFD, one replacement per maximal ill-formed subpart.
void append_valid_utf8(std::string& out, std::string_view text);
std::string valid_utf8(std::string_view text);

// `text` as a JSON string literal, quotes included.
std::string json_quote(std::string_view text);

}  // namespace kavri
