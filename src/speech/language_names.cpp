/*
 * Maps a language code to an English name by a linear, exact and case-sensitive search over a
 * fixed table of 50 pairs. Any code not in the table falls back to a generic phrase.
 */
#include "speech/language_names.hpp"

#include <array>
#include <utility>

namespace kavri {

namespace {

// Order carries no meaning, since every pair is scanned. A code listed twice would answer its
// first name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 50> kLanguageNames = {{
    {"hi", "Hindi"},     {"ur", "Urdu"},       {"ar", "Arabic"},     {"fa", "Persian"},   {"bn", "Bengali"},
    {"ta", "Tamil"},     {"te", "Telugu"},     {"ml", "Malayalam"},  {"pa", "Punjabi"},   {"gu", "Gujarati"},
    {"mr", "Marathi"},   {"kn", "Kannada"},    {"ne", "Nepali"},     {"si", "Sinhala"},   {"sd", "Sindhi"},
    {"ps", "Pashto"},    {"zh", "Chinese"},    {"ja", "Japanese"},   {"ko", "Korean"},    {"th", "Thai"},
    {"ru", "Russian"},   {"el", "Greek"},      {"he", "Hebrew"},     {"tr", "Turkish"},   {"en", "English"},
    {"es", "Spanish"},   {"fr", "French"},     {"de", "German"},     {"it", "Italian"},   {"pt", "Portuguese"},
    {"nl", "Dutch"},     {"pl", "Polish"},     {"uk", "Ukrainian"},  {"cs", "Czech"},     {"ro", "Romanian"},
    {"hu", "Hungarian"}, {"sv", "Swedish"},    {"da", "Danish"},     {"no", "Norwegian"}, {"fi", "Finnish"},
    {"vi", "Vietnamese"}, {"id", "Indonesian"}, {"ms", "Malay"},     {"tl", "Tagalog"},   {"my", "Burmese"},
    {"km", "Khmer"},     {"lo", "Lao"},        {"sw", "Swahili"},    {"am", "Amharic"},   {"af", "Afrikaans"},
}};

}  // namespace

std::string language_name(std::string_view code) {
    for (const auto& [known, name] : kLanguageNames) {
        if (code == known) return std::string(name);
    }
    return "the target language";
}

}  // namespace kavri
