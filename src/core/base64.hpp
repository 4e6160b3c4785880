#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace kavri {

// Decodes standard base64 strictly: the alphabet A-Z a-z 0-9 + /, canonical
// "=" padding to a multiple of four characters, zero bits after the last
// byte, nothing else anywhere (no line breaks, no data-URL prefix). The bytes
// replace the contents of `out`, whose storage is reused from call to call.
// A failure's message is the cause:
//   "Invalid symbol 58, offset 4."       a character not allowed at its place
//   "Invalid input length: 5"           one lone symbol in the last group
//   "Invalid last symbol 66, offset 2." bits set beyond the last byte
//   "Invalid padding"                    padding missing or not canonical
Result<Done> decode_base64(std::string_view text, std::vector<std::uint8_t>& out);

}  // namespace kavri
