/*
 * Decodes strict standard base64 in two passes over the text. A fast loop turns each complete
 * four-symbol group into three bytes through a lookup table. A second loop checks the last group
 * of one to four characters for padding, length and stray low bits before adding its one to three
 * bytes. The output vector is sized up front for the largest possible result and trimmed at the
 * end.
 */
#include "core/base64.hpp"

#include <array>
#include <string>

namespace kavri {

namespace {

constexpr std::uint8_t kNotASymbol = 0xFF;

// Maps each byte to its 6-bit value. Every byte outside the alphabet, '=' included, maps to
// kNotASymbol, whose top bit lets a single test catch a bad symbol anywhere in a group.
constexpr std::array<std::uint8_t, 256> kSymbolValues = [] {
    std::array<std::uint8_t, 256> values{};
    values.fill(kNotASymbol);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
        values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    }
    return values;
}();

Error invalid_symbol(std::size_t offset, unsigned char c) {
    return fail("Invalid symbol " + std::to_string(c) + ", offset " + std::to_string(offset) + ".");
}

}  // namespace

Result<Done> decode_base64(std::string_view text, std::vector<std::uint8_t>& out) {
    out.clear();
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    if (size == 0) return Done{};

    // Every group but the last (1 to 4 characters) is four symbols; only the
    // last may hold padding.
    const std::size_t last_group = size - (size % 4 == 0 ? 4 : size % 4);
    // Room for three bytes per full group plus the most a last group can yield; e.g. 10 characters
    // give last_group 8 and 9 bytes of room, trimmed later.
    out.resize(last_group / 4 * 3 + 3);
    std::uint8_t* o = out.data();
    for (std::size_t i = 0; i < last_group; i += 4, o += 3) {
        const std::uint32_t a = kSymbolValues[in[i]], b = kSymbolValues[in[i + 1]], c = kSymbolValues[in[i + 2]],
                            d = kSymbolValues[in[i + 3]];
        // One OR tests all four values at once. Only on failure is the group rescanned to name the
        // offset of its first bad character, which this test guarantees lies in the group.
        if (((a | b | c | d) & 0x80) != 0) {  // symbol values are below 64
            for (std::size_t k = i;; ++k) {
                if (kSymbolValues[in[k]] == kNotASymbol) return invalid_symbol(k, in[k]);
            }
        }
        const std::uint32_t bits = a << 18 | b << 12 | c << 6 | d;
        o[0] = static_cast<std::uint8_t>(bits >> 16);
        o[1] = static_cast<std::uint8_t>(bits >> 8);
        o[2] = static_cast<std::uint8_t>(bits);
    }

    std::uint32_t bits = 0;
    std::size_t symbols = 0;
    std::size_t padding = 0;
    std::size_t first_padding = 0;
    unsigned char last_symbol = 0;
    for (std::size_t i = last_group; i < size; ++i) {
        if (in[i] == '=') {
            // Padding can only follow two or three symbols.
            if (i - last_group < 2) return invalid_symbol(i, in[i]);
            if (padding++ == 0) first_padding = i;
            continue;
        }
        if (padding > 0) return invalid_symbol(first_padding, '=');  // a symbol after padding
        const std::uint32_t value = kSymbolValues[in[i]];
        if (value == kNotASymbol) return invalid_symbol(i, in[i]);
        bits |= value << (18 - 6 * symbols);
        ++symbols;
        last_symbol = in[i];
    }
    if (symbols < 2) return fail("Invalid input length: " + std::to_string(size));
    // E.g. "QQ" without padding has 2 symbols and no padding and fails here, while "QQ==" passes.
    if ((symbols + padding) % 4 != 0) return fail("Invalid padding");

    const std::size_t bytes = symbols * 6 / 8;
    // Each symbol carries 6 bits, so 2 symbols hold 1 byte and 3 hold 2. The leftover low bits
    // must be zero: "QR==" fails here, while "QQ==" yields one byte.
    if ((bits & ((1u << (24 - 8 * bytes)) - 1)) != 0) {
        return fail("Invalid last symbol " + std::to_string(last_symbol) + ", offset " +
                    std::to_string(last_group + symbols - 1) + ".");
    }
    for (std::size_t k = 0; k < bytes; ++k) o[k] = static_cast<std::uint8_t>(bits >> (16 - 8 * k));
    // Trims the spare room left by the resize above.
    out.resize(last_group / 4 * 3 + bytes);
    return Done{};
}

}  // namespace kavri
