/*
 * Turns values into compact JSON by appending straight to one string. A stack of comma flags, one
 * per open level, and an after-key flag let separate() place every comma. Every string passes a
 * UTF-8 check that swaps ill-formed bytes for U+FFFD, and quotes, backslashes and control bytes
 * are escaped. Doubles get their shortest round-trip form with the exponent trimmed, and the free
 * helpers reuse the same check and number formatter.
 */
#include "core/json_writer.hpp"

#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

namespace kavri {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Length of the well-formed UTF-8 sequence at the start of `s`, or 0 when it is
// ill-formed; `bad` then receives the length of its maximal ill-formed subpart.
std::size_t utf8_sequence(std::string_view s, std::size_t& bad) {
    // Callers only pass non-empty text, so s[0] exists. Lead bytes C0, C1 and F5 to FF reach the
    // final else: they never start a well-formed sequence.
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        // For E0 80 80, the second byte must be at least A0, so 80 fails at k=1 and bad=1: one
        // U+FFFD for E0, then one each for the two 80 bytes.
        if (b0 == 0xE0) low = 0xA0;
        if (b0 == 0xED) high = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        if (b0 == 0xF0) low = 0x90;
        if (b0 == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        bad = 1;
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        // A sequence cut short by the end of the text is one ill-formed subpart of the k bytes
        // seen, so a trailing E2 82 gives bad=2 and a single U+FFFD.
        if (k >= s.size()) {
            bad = k;
            return 0;
        }
        const auto b = static_cast<unsigned char>(s[k]);
        const unsigned char lo = k == 1 ? low : 0x80;
        const unsigned char hi = k == 1 ? high : 0xBF;
        // The subpart ends before the byte out of range, which is read again as a new lead: C3 41
        // gives bad=1, then 41 is copied as "A".
        if (b < lo || b > hi) {
            bad = k;
            return 0;
        }
    }
    return length;
}

// Bytes that the run copy in append_escaped must hand to the slow path: controls, quotes and
// backslashes need escaping, and every non-ASCII byte needs a UTF-8 check.
bool needs_care(unsigned char c) { return c < 0x20 || c == '"' || c == '\\' || c >= 0x80; }

void append_escaped(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::size_t i = 0;
    while (i < text.size()) {
        // Most text is plain ASCII: copy such runs whole.
        std::size_t plain = i;
        while (plain < text.size() && !needs_care(static_cast<unsigned char>(text[plain]))) ++plain;
        if (plain > i) {
            out.append(text, i, plain - i);
            i = plain;
            if (i == text.size()) break;
        }
        std::size_t bad = 0;
        // text[i] needs care here. A well-formed multi-byte sequence is copied unchanged, since
        // JSON lets UTF-8 through unescaped.
        const std::size_t n = utf8_sequence(text.substr(i), bad);
        if (n == 0) {
            out += kReplacement;
            i += bad;
            continue;
        }
        if (n > 1) {
            out.append(text, i, n);
            i += n;
            continue;
        }
        // n is 1 here, so the byte is a control below 0x20, a quote or a backslash.
        const char c = text[i++];
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    out += "\\u00";
                    out += kHex[(c >> 4) & 0xF];
                    out += kHex[c & 0xF];
                } else {
                    out += c;
                }
        }
    }
}

}  // namespace

// Applies the same replacement rule as the escaper but escapes nothing: the result is raw UTF-8,
// not a JSON literal.
void append_valid_utf8(std::string& out, std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t bad = 0;
        const std::size_t n = utf8_sequence(text.substr(i), bad);
        if (n == 0) {
            out += kReplacement;
            i += bad;
        } else {
            out.append(text, i, n);
            i += n;
        }
    }
}

std::string valid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_valid_utf8(out, text);
    return out;
}

std::string json_quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    append_escaped(out, text);
    out += '"';
    return out;
}

namespace {

// Writes the shortest round-trip text of a finite double into `buf` and
// returns its length: "30.0", "0.95", "1e21", "1e-7".
std::size_t format_double_into(double value, char (&buf)[64]) {
    // to_chars may use only 48 of the 64 bytes, which leaves room for the ".0" appended below.
    const auto [end, ec] = std::to_chars(buf, buf + 48, value);
    std::size_t length = ec == std::errc{} ? static_cast<std::size_t>(end - buf) : 0;
    const std::string_view text(buf, length);
    const auto e = text.find('e');
    if (e == std::string_view::npos) {
        // 30 comes out as "30" and gains ".0" so that it still reads as a fraction, while "0.95"
        // is kept as it is.
        if (text.find('.') == std::string_view::npos) {
            buf[length++] = '.';
            buf[length++] = '0';
        }
        return length;
    }
    // to_chars writes "1e+21" and "1e-07": drop the plus sign and leading zeros.
    std::size_t write = e + 1;
    std::size_t read = e + 1;
    if (buf[read] == '+') {
        ++read;
    } else if (buf[read] == '-') {
        buf[write++] = buf[read++];
    }
    while (read + 1 < length && buf[read] == '0') ++read;
    while (read < length) buf[write++] = buf[read++];
    return write;
}

}  // namespace

std::string format_double(double value) {
    char buf[64];
    return std::string(buf, format_double_into(value, buf));
}

JsonWriter::JsonWriter() { out_.reserve(128); }

// Runs before every key and value. A value right after its key takes no comma; otherwise the
// innermost level writes a comma before each member but its first. At the top level, with no open
// bracket, nothing is written.
void JsonWriter::separate() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (!needs_comma_.empty()) {
        if (needs_comma_.back()) out_ += ',';
        needs_comma_.back() = true;
    }
}

// separate() runs first, so the bracket itself gets a comma from its enclosing level. The new
// level starts with no comma pending.
JsonWriter& JsonWriter::open(char bracket) {
    separate();
    out_ += bracket;
    needs_comma_.push_back(false);
    return *this;
}

// Takes no separate(), because the closer follows the last member directly. Each call must pair
// with an open(), since pop_back needs a level on the stack.
JsonWriter& JsonWriter::close(char bracket) {
    out_ += bracket;
    needs_comma_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::begin_object() { return open('{'); }
JsonWriter& JsonWriter::end_object() { return close('}'); }
JsonWriter& JsonWriter::begin_array() { return open('['); }
JsonWriter& JsonWriter::end_array() { return close(']'); }

// The key shares the escaping of string values. after_key_ makes the next value follow the colon
// with no comma, so exactly one value must come after each key.
JsonWriter& JsonWriter::key(std::string_view name) {
    separate();
    out_ += '"';
    append_escaped(out_, name);
    out_ += "\":";
    after_key_ = true;
    return *this;
}

JsonWriter& JsonWriter::null() {
    separate();
    out_ += "null";
    return *this;
}

JsonWriter& JsonWriter::boolean(bool value) {
    separate();
    out_ += value ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::number(double value) {
    // NaN and the infinities have no JSON form.
    if (!std::isfinite(value)) return null();
    separate();
    char buf[64];
    out_.append(buf, format_double_into(value, buf));
    return *this;
}

JsonWriter& JsonWriter::unsigned_number(std::uint64_t value) { return whole_number(value); }

JsonWriter& JsonWriter::integer(std::int64_t value) { return whole_number(value); }

// The 24-byte buffer holds any int64 or uint64: at most 20 digits plus a sign.
template <class Integer>
JsonWriter& JsonWriter::whole_number(Integer value) {
    separate();
    char buf[24];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    out_.append(buf, end);
    return *this;
}

JsonWriter& JsonWriter::string(std::string_view text) {
    separate();
    out_ += '"';
    append_escaped(out_, text);
    out_ += '"';
    return *this;
}

// Written exactly as given, with no check or escaping; only the comma logic applies.
JsonWriter& JsonWriter::raw(std::string_view json_text) {
    separate();
    out_ += json_text;
    return *this;
}

JsonWriter& JsonWriter::value(const nlohmann::json& v) {
    using Type = nlohmann::json::value_t;
    switch (v.type()) {
        case Type::object:
            begin_object();
            // nlohmann's object is a std::map: its keys come in ascending byte order.
            for (const auto& [name, member] : v.items()) {
                key(name);
                value(member);
            }
            return end_object();
        case Type::array:
            begin_array();
            for (const auto& element : v) value(element);
            return end_array();
        case Type::string: return string(v.get_ref<const std::string&>());
        case Type::boolean: return boolean(v.get<bool>());
        case Type::number_integer: return integer(v.get<std::int64_t>());
        case Type::number_unsigned: return unsigned_number(v.get<std::uint64_t>());
        case Type::number_float: return number(v.get<double>());
        // Binary data becomes an array of byte numbers, so the bytes 1 and 255 are written as
        // [1,255].
        case Type::binary:
            begin_array();
            for (auto byte : v.get_binary()) unsigned_number(byte);
            return end_array();
        // Null and discarded values are both written as null. The return after the switch covers a
        // type outside the enumeration.
        case Type::null:
        case Type::discarded: return null();
    }
    return null();
}

std::string plain_decimal_text(double value) {
    char buffer[400];  // fixed notation of the largest double has 309 digits
    // With the fixed format and no precision, to_chars gives the shortest round-trip digits and
    // never an exponent, and a whole number such as 30 comes out with no point.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed).ptr;
    return std::string(buffer, end);
}

}  // namespace kavri
