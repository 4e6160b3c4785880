#pragma once

#include <string>
#include <string_view>

namespace kavri {

// The English name of a two-letter language code ("hi" -> "Hindi"), for the
// translation prompts; "the target language" for anything else ("HI",
// "hin", "auto", "").
std::string language_name(std::string_view code);

}  // namespace kavri
