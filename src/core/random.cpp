/*
 * Produces random lower-case hex text and version-4 UUIDs from the kernel's getrandom, checks
 * whether text has the exact UUID form, and creates entries under fresh UUID names. Both
 * generators first fill a byte buffer through fill_random and then encode each byte as two hex
 * digits. create_fresh_entry draws a UUID, builds the name from it and hands that name to the
 * caller's create function. It draws a new name only when the previous one was already taken.
 */
#include "core/random.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <span>
#include <vector>

#include "core/process.hpp"

namespace kavri {

namespace {

constexpr std::string_view kHexDigits = "0123456789abcdef";
constexpr std::size_t kUuidLength = 36;

// In the 8-4-4-4-12 form the hyphens fall at 8, 8+1+4=13, 18 and 23.
bool is_hyphen_position(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

// From the kernel's cryptographic random source, or the system's message.
Result<Done> fill_random(std::span<std::uint8_t> bytes) {
    std::size_t filled = 0;
    // getrandom may hand back fewer bytes than asked, so the loop goes on from `filled` until the
    // span is full; an interrupted call is simply retried.
    while (filled < bytes.size()) {
        const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(os_error_text(errno));
        }
        filled += static_cast<std::size_t>(got);
    }
    return Done{};
}

}  // namespace

Result<std::string> random_hex(std::size_t byte_count) {
    std::vector<std::uint8_t> bytes(byte_count);
    if (auto filled = fill_random(bytes); !filled) return fail(filled.error());
    std::string text;
    text.reserve(2 * byte_count);
    for (const auto byte : bytes) {
        // High nibble first, then low: byte 0xA7 becomes "a7".
        text += kHexDigits[byte >> 4];
        text += kHexDigits[byte & 0xF];
    }
    return text;
}

Result<std::string> random_uuid_v4() {
    std::array<std::uint8_t, 16> bytes{};
    if (auto filled = fill_random(bytes); !filled) return fail(filled.error());
    // Byte 6 is encoded at text positions 14-15, so its top nibble forced to 4 becomes the '4'
    // that is_uuid_v4 checks at text[14]; byte 8 lands at 19-20, and its top two bits forced to 10
    // make text[19] one of 8, 9, a or b.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant

    std::string text;
    text.reserve(kUuidLength);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 split 16 bytes into 4+2+2+2+6, which gives
        // 8-4-4-4-12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += kHexDigits[bytes[i] >> 4];
        text += kHexDigits[bytes[i] & 0x0F];
    }
    return text;
}

bool is_uuid_v4(std::string_view text) {
    if (text.size() != kUuidLength) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool hyphen = text[i] == '-';
        if (hyphen != is_hyphen_position(i)) return false;
        if (!hyphen && kHexDigits.find(text[i]) == std::string_view::npos) return false;
    }
    const char variant = text[19];
    return text[14] == '4' && (variant == '8' || variant == '9' || variant == 'a' || variant == 'b');
}

Result<FreshEntry> create_fresh_entry(const std::filesystem::path& folder, std::string_view prefix,
                                      std::string_view suffix, const std::function<int(const char*)>& create) {
    // A fresh random name that already exists was made by someone else: never
    // take it over; draw again.
    constexpr int kNameAttempts = 3;
    // Only EEXIST leads to another draw; any other errno fails at once, and a third EEXIST fails
    // with that cause.
    for (int attempt = 1;; ++attempt) {
        auto uuid = random_uuid_v4();
        if (!uuid) return fail(uuid.error());
        std::filesystem::path path = folder / (std::string(prefix) + *uuid + std::string(suffix));
        const int handle = create(path.c_str());
        if (handle >= 0) return FreshEntry{std::move(path), handle};
        if (errno != EEXIST || attempt == kNameAttempts) return fail(os_error_text(errno));
    }
}

}  // namespace kavri
