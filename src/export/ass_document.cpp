/*
 * Builds an ASS subtitle script from timed words and a SubtitleStyle. generate_ass_subtitles works
 * out the placement and a Look once, writes the script header and four styles, then cuts the words
 * into captions of words_per_caption, and append_caption writes each caption's Dialogue lines.
 * Word text goes through ass_literal_text so that braces and backslashes in captions are never
 * read as override tags. Emphasis and per-word highlight wrap a word in override tags and close it
 * with {\rDefault}. Decimal numbers are written with to_chars, so the locale cannot change their
 * separator.
 */
#include "export/ass_document.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <type_traits>

#include "export/emphasis_words.hpp"  // generated from the page's list at configure time

namespace kavri {

namespace {

// The largest uint32_t; both the clamps and the saturating arithmetic below stop at it.
constexpr std::uint32_t kMaxU32 = 4294967295u;

// The look every line of the document repeats, worked out once.
struct Look {
    // The three colours are "&H00" + BBGGRR strings from hex_to_ass_color, so a malformed style
    // colour arrives here as white.
    std::string font;       // F
    std::string highlight;  // H
    std::string outline;    // O
    std::uint32_t outline_size = 0;
    std::string lead;  // position tag and entry tag, at the head of every line
    // Set when caption_bg_opacity exceeds 0.01; append_pair then writes a Background line beneath
    // each main line.
    bool background = false;
};

// Clamped to 0..4294967295 and truncated toward zero; NaN gives 0.
std::uint32_t clamp_u32(double value) {
    // One test rejects both negatives and NaN, because every comparison with NaN is false. For
    // example, -3.5 gives 0 and 2.9 gives 2.
    if (!(value > 0)) return 0;
    // Values at or above the maximum return early, since converting an out-of-range double to
    // uint32_t is undefined.
    if (value >= 4294967295.0) return kMaxU32;
    return static_cast<std::uint32_t>(value);
}

// Border widths grow from the outline size; a huge one stays the largest.
std::uint32_t add_u32(std::uint32_t a, std::uint32_t b) { return a > kMaxU32 - b ? kMaxU32 : a + b; }
// The a != 0 test guards the division; b > max / a means the product would wrap. For example,
// times_u32(3, 2000000000) gives 4294967295.
std::uint32_t times_u32(std::uint32_t a, std::uint32_t b) {
    return a != 0 && b > kMaxU32 / a ? kMaxU32 : a * b;
}

// Always with a decimal point: under a locale such as de_DE (which GTK puts
// in force) printf would write a comma, the tags' own argument separator.
std::string one_decimal(double value) {
    char buffer[400];  // the largest double has 309 digits before the point
    // Fixed notation with precision 1 rounds to one decimal whatever the locale: 960 gives "960.0"
    // and 12.34 gives "12.3".
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    if (ec != std::errc{}) return "0.0";  // not reached: the buffer holds any double
    return std::string(buffer, end);
}

// The cast makes bytes of 0x80 and above (UTF-8 lead and continuation bytes) non-control, so
// multibyte characters pass through untouched.
bool is_control(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// "BBGGRR" of a "#RRGGBB" text, case kept; white for anything else.
std::string blue_green_red(std::string_view text) {
    while (text.starts_with('#')) text.remove_prefix(1);
    // Every leading '#' is stripped first, so "##FF8800" is accepted, while a short, long or
    // non-hex text falls back to white.
    if (text.size() != 6 || !std::all_of(text.begin(), text.end(), is_hex_digit)) return "FFFFFF";
    std::string bgr;
    // The pairs are reversed, so "FF8800" becomes "00" + "88" + "FF" = "0088FF".
    bgr.append(text.substr(4, 2)).append(text.substr(2, 2)).append(text.substr(0, 2));
    return bgr;
}

// Two upper-case hex digits: 00 opaque, FF clear.
std::string background_alpha(double opacity) {
    // Opacity is clamped to 0..1, and NaN fails the >= test and becomes 0. The alpha is round((1 -
    // opacity) * 255): 0.6 gives 102, written "66"; 1 gives "00"; 0 gives "FF".
    const double clamped = opacity >= 0 ? std::min(opacity, 1.0) : 0.0;
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02lX", std::lround((1 - clamped) * 255));
    return buffer;
}

// Single precision, as the caption editor's sizes are computed: 100 gives
// 115, where double precision would give 114.
std::uint64_t pop_font_size(std::uint32_t font_size) {
    const float scaled = static_cast<float>(font_size) * 1.15f;
    return static_cast<std::uint64_t>(scaled);
}

// The box border is 20% of the font size rounded, and never under 6: a size of 48 gives 9.6,
// rounded to 10, and a size of 20 gives 4, raised to 6.
std::uint32_t background_outline(std::uint32_t font_size) {
    const float scaled = static_cast<float>(font_size) * 0.2f;
    return std::max(static_cast<std::uint32_t>(std::round(scaled)), 6u);
}

// alignment is the \an code written into the styles and into every line's lead, margin becomes
// MarginV, and px, py is the \pos point.
struct Placement {
    int alignment = 2;
    int margin = 70;
    double px = 0;
    double py = 0;
};

// "center" and "top" pick their alignment and default height; any other position is bottom-centred
// 70 px above the frame's foot. x and y are percentages of the frame and are used only when both
// are set. At 1920x1080 the default point is (960, 1010), and x=25, y=80 gives (480, 864).
Placement placement(const SubtitleStyle& style, std::uint32_t width, std::uint32_t height) {
    Placement place;
    double default_y = height - 70.0;
    if (style.position == "center") {
        place = {5, 0};
        default_y = height * 0.5;
    } else if (style.position == "top") {
        place = {8, 50};
        default_y = 50;
    }
    if (style.x && style.y) {
        place.px = width * (*style.x / 100);
        place.py = height * (*style.y / 100);
    } else {
        place.px = width * 0.5;
        place.py = default_y;
    }
    return place;
}

// "{\move(x1,y1,x2,y2,0,ms)}" from a start point to the caption point.
std::string move_tag(double x1, double y1, const Placement& place, int ms) {
    // The raw-string delimiter x lets the literal hold parentheses. The line moves from (x1, y1)
    // to the caption point during its first ms milliseconds.
    return R"x(\move()x" + one_decimal(x1) + "," + one_decimal(y1) + "," + one_decimal(place.px) + "," +
           one_decimal(place.py) + ",0," + std::to_string(ms) + ")";
}

// The result is appended to the lead of every line; "none" adds nothing, and any unlisted name
// gets a 200 ms fade-in. Start offsets are relative to the caption point, and y grows downward, so
// slide_up starts 70 px lower.
std::string entry_tag(std::string_view animation, const Placement& place) {
    const double px = place.px, py = place.py;
    if (animation == "none") return "";
    if (animation == "fade") return R"x({\fad(350,50)\fscx98\fscy98\t(0,350,\fscx100\fscy100)})x";
    if (animation == "zoom") {
        return R"x({\fad(80,0)\fscx190\fscy190\t(0,350,\fscx95\fscy95)\t(350,500,\fscx100\fscy100)})x";
    }
    if (animation == "pop_in") {
        return R"x({\fad(60,0)\fscx40\fscy40\t(0,100,\fscx118\fscy118)\t(100,180,\fscx92\fscy92))x"
               R"x(\t(180,260,\fscx106\fscy106)\t(260,340,\fscx100\fscy100)})x";
    }
    if (animation == "bounce") {
        // The bounce starts 130 px above the point, for example (960, 880) to (960, 1010) over 140
        // ms, then squashes and settles by 500 ms.
        return R"x({\fad(60,0))x" + move_tag(px, py - 130, place, 140) +
               R"x(\fscx100\fscy100\t(140,220,\fscx112\fscy88)\t(220,310,\fscx94\fscy108))x"
               R"x(\t(310,400,\fscx103\fscy97)\t(400,500,\fscx100\fscy100)})x";
    }
    if (animation == "elastic") {
        return R"x({\fad(80,0))x" + move_tag(px - 90, py, place, 250) +
               R"x(\fscx35\fscy35\t(0,180,\fscx128\fscy128)\t(180,350,\fscx88\fscy88))x"
               R"x(\t(350,520,\fscx112\fscy112)\t(520,700,\fscx96\fscy96)\t(700,850,\fscx100\fscy100)})x";
    }
    if (animation == "slide_up") return R"x({\fad(120,0))x" + move_tag(px, py + 70, place, 420) + "}";
    if (animation == "slide_down") return R"x({\fad(120,0))x" + move_tag(px, py - 70, place, 420) + "}";
    // The clip rectangle widens from zero to 9999 px across 800 ms, revealing the line from the
    // left.
    if (animation == "typewriter") return R"x({\fad(0,0)\clip(0,0,0,9999)\t(0,800,\clip(0,0,9999,9999))})x";
    return R"x({\fad(200,0)})x";
}

// The spoken word of the per-word form; `word` is already literal text.
std::string highlight_form(std::string_view highlight_style, const std::string& word, const Look& look) {
    // H, F and O are the highlight, font and outline colours, and o is the outline size. Every
    // branch opens a tag block that sets the primary colour (\1c) before the word.
    const auto& H = look.highlight;
    const auto& F = look.font;
    const auto& O = look.outline;
    const auto o = look.outline_size;
    std::string tags;
    if (highlight_style == "text_color") {
        tags = R"x({\1c)x" + H + R"x(\b1\fscx108\fscy108})x";
    } else if (highlight_style == "background") {
        // The border takes the highlight colour and is three times the outline size, at least 8:
        // o=2 gives 8 and o=4 gives 12. times_u32 saturates on a huge size.
        tags = R"x({\1c)x" + F + R"x(\3c)x" + H + R"x(\bord)x" + std::to_string(std::max(times_u32(3, o), 8u)) +
               R"x(\shad0\b1\fscx105\fscy105})x";
    } else if (highlight_style == "pop") {
        // The border is one wider than the style outline, saturating at the uint32_t maximum.
        tags = R"x({\1c)x" + H + R"x(\fscx140\fscy140\b1\3c)x" + O + R"x(\bord)x" + std::to_string(add_u32(o, 1)) +
               R"x(\blur1})x";
    } else if (highlight_style == "pop_smooth") {
        tags = R"x({\1c)x" + H + R"x(\fscx100\fscy100\t(0,150,\fscx135\fscy135)\t(150,280,\fscx125\fscy125)\b1})x";
    } else if (highlight_style == "pop_bounce") {
        tags = R"x({\1c)x" + H +
               R"x(\fscx95\fscy95\t(0,60,\fscx165\fscy165)\t(60,120,\fscx85\fscy85)\t(120,170,\fscx125\fscy125))x"
               R"x(\t(170,220,\fscx115\fscy115)\b1})x";
    } else if (highlight_style == "fade") {
        tags = R"x({\1c)x" + H + R"x(\alpha&HFF&\t(0,300,\alpha&H00&)\fscx98\fscy98\t(0,300,\fscx108\fscy108)\b1})x";
    } else if (highlight_style == "fade_up") {
        tags = R"x({\1c)x" + H +
               R"x(\move(0,30,0,0,0,280)\alpha&HFF&\t(0,280,\alpha&H00&)\fscx100\fscy100\t(0,200,\fscx108\fscy108)\b1})x";
    } else if (highlight_style == "glow") {
        // The glow border is o + 6, at least 10: o=2 gives 10 and o=5 gives 11.
        tags = R"x({\1c)x" + H + R"x(\3c)x" + O + R"x(\bord)x" + std::to_string(std::max(add_u32(o, 6), 10u)) +
               R"x(\blur16\4c)x" + H + R"x(\shad0\b1\fscx115\fscy115\t(0,200,\blur10)\t(200,400,\blur16)})x";
    } else if (highlight_style == "neon") {
        // The fill is a fixed colour, and the highlight colour goes to the border and the shadow
        // instead.
        tags = R"x({\1c&H00FFFFFF\3c)x" + H + R"x(\bord4\blur14\4c)x" + H +
               R"x(\shad0\fscx105\fscy105\t(0,120,\fscx118\fscy118\blur18)\t(120,250,\fscx108\fscy108\blur12))x"
               R"x(\t(250,380,\fscx115\fscy115\blur16)\b1})x";
    } else if (highlight_style == "wave") {
        tags = R"x({\1c)x" + H +
               R"x(\fscx100\fscy100\t(0,80,\fscy145\fscx92)\t(80,160,\fscy95\fscx108)\t(160,240,\fscy105\fscx100)\b1})x";
    } else if (highlight_style == "shake") {
        tags = R"x({\1c)x" + H +
               R"x(\frz0\t(0,35,\frz-28)\t(35,70,\frz28)\t(70,105,\frz-20)\t(105,140,\frz15)\t(140,175,\frz-8))x"
               R"x(\t(175,220,\frz0)\b1\fscx112\fscy112})x";
    } else if (highlight_style == "spotlight") {
        tags = R"x({\1c)x" + H + R"x(\3c)x" + O + R"x(\bord)x" + std::to_string(add_u32(o, 2)) +
               R"x(\b1\fscx120\fscy120\t(0,150,\fscx128\fscy128)\t(150,300,\fscx120\fscy120)})x";
    } else if (highlight_style == "bold_impact") {
        tags = R"x({\1c)x" + H + R"x(\3c)x" + O + R"x(\bord)x" + std::to_string(std::max(add_u32(o, 10), 14u)) +
               R"x(\fscx155\fscy155\frz-5\shad8\4c&H00000000\blur1\b1\t(0,80,\fscx150\fscy150\frz-3)})x";
    } else {
        // The fallback for any style name not listed above.
        tags = R"x({\1c)x" + H + R"x(\b1\fscx110\fscy110})x";
    }
    // {\rDefault} resets every override to the Default style, so the words after this one are
    // unaffected.
    return tags + word + R"x({\rDefault})x";
}

// The colours are fixed, not taken from the style, so an emphasised word looks the same under
// every style.
std::string emphasis_form(const std::string& word) {
    return R"x({\1c&H0000D7FF\b1\fscx115\fscy115\3c&H0000AAFF\bord4\blur2\t(0,200,\fscx125\fscy125\blur4))x"
           R"x(\t(200,400,\fscx115\fscy115\blur2)})x" +
           word + R"x({\rDefault})x";
}

bool is_emphasized(std::string_view text, const SubtitleStyle& style) {
    // The word must match, and the style must also switch emphasis on.
    return style.emphasize_viral_words && is_viral_word(text);
}

// Unicode's default lower case, as far as it can matter to an ASCII match:
// the emphasis words are ASCII letters (the build checks), and in UTF-8 an
// ASCII run never includes a byte of another character. So only the letters
// whose lower case holds ASCII count: A-Z, KELVIN SIGN (to "k") and LATIN
// CAPITAL I WITH DOT ABOVE (to "i" + COMBINING DOT ABOVE).
std::string lower_for_matching(std::string_view text) {
    // These are the UTF-8 encodings of the two characters named above.
    constexpr std::string_view kKelvin = "\xE2\x84\xAA";
    constexpr std::string_view kDottedCapitalI = "\xC4\xB0";
    std::string lower;
    lower.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            lower.push_back(static_cast<char>(c - 'A' + 'a'));
        } else if (text.substr(i).starts_with(kKelvin)) {
            lower.push_back('k');
            // The loop's own ++i supplies the last step, hence size - 1.
            i += kKelvin.size() - 1;
        } else if (text.substr(i).starts_with(kDottedCapitalI)) {
            lower.append("i\xCC\x87");
            i += kDottedCapitalI.size() - 1;
        } else {
            // Every other byte, including the rest of the UTF-8 sequences, is copied unchanged.
            lower.push_back(c);
        }
    }
    return lower;
}

// Words are joined with single spaces. piece receives the index as well, so a caller can render
// one word differently; an empty span gives "".
template <class Piece>
std::string joined(std::span<const Word> words, Piece piece) {
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) text.push_back(' ');
        text += piece(i, words[i]);
    }
    return text;
}

// One caption's lines over [a, b]: the background box (when there is one)
// with the whole caption, then the main line with `text`.
void append_pair(std::string& out, const Look& look, double a, double b, const std::string& caption,
                 const std::string& text) {
    const std::string span = ass_time(a) + "," + ass_time(b);
    if (look.background) {
        // Layer -1 puts the box beneath the layer 0 main line. Both carry the same caption text,
        // so the box keeps the caption's size even when the main line adds highlight tags.
        out += "Dialogue: -1," + span + ",Background,,0,0,0,," + look.lead + R"x({\blur6\shad0})x" + caption + "\n";
    }
    out += "Dialogue: 0," + span + ",Default,,0,0,0,," + look.lead + text + "\n";
}

void append_caption(std::string& out, std::span<const Word> group, const SubtitleStyle& style, const Look& look) {
    // front() and back() need a non-empty group, which the caller's subspan always provides.
    const std::size_t n = group.size();
    const double s0 = group.front().start;
    const double e0 = group.back().end;
    const double d = e0 - s0;
    // Captions shorter than 0.1 s are dropped, and so are those whose end comes before their
    // start.
    if (d < 0.1) return;

    const auto emphasized = [&](std::size_t, const Word& word) { return emphasize_viral_word_ass(word.text, style); };
    const std::string caption = joined(group, emphasized);
    // Per-word modes need at least two words; a single word always takes the static branch.
    const bool per_word = style.highlight_current_word && n >= 2;
    const bool karaoke = style.highlight_style == "karaoke_fill" || style.highlight_style == "karaoke_outline";

    if (style.rtl) {
        // Right-to-left text gets one \kf over the whole caption, in centiseconds: a 2.5 s caption
        // gives \kf250.
        const std::string text =
            per_word ? R"x({\kf)x" + std::to_string(clamp_u32(d * 100)) + "}" + caption : caption;
        append_pair(out, look, s0, e0, caption, text);
    } else if (karaoke && per_word) {
        // Each word gets an equal share: 3 s over 4 words gives 75 centiseconds per word. These
        // words are only escaped, not emphasised, while the background line keeps the emphasised
        // caption.
        const std::string tag = (style.highlight_style == "karaoke_fill" ? R"x({\kf)x" : R"x({\ko)x") +
                                std::to_string(clamp_u32(d / static_cast<double>(n) * 100)) + "}";
        const std::string text =
            joined(group, [&](std::size_t, const Word& word) { return tag + ass_literal_text(word.text); });
        append_pair(out, look, s0, e0, caption, text);
    } else if (per_word) {
        // One pair of lines is written per spoken word, each lasting d / n. With s0=10, d=3 and
        // n=3 the lines span 10-11, 11-12 and 12-13. An emphasised word keeps its emphasis even
        // while it is spoken.
        const double share = d / static_cast<double>(n);
        for (std::size_t spoken = 0; spoken < n; ++spoken) {
            const std::string text = joined(group, [&](std::size_t i, const Word& word) {
                if (i != spoken || is_emphasized(word.text, style)) return emphasized(i, word);
                return highlight_form(style.highlight_style, ass_literal_text(word.text), look);
            });
            const auto i = static_cast<double>(spoken);
            append_pair(out, look, s0 + i * share, s0 + (i + 1) * share, caption, text);
        }
    } else {
        append_pair(out, look, s0, e0, caption, caption);
    }
}

// One row of [V4+ Styles]; append_style writes its fields in the order of the Format line.
struct StyleLine {
    std::string_view name;
    std::uint64_t font_size;
    std::string_view primary, secondary, outline, back;
    int bold;
    int scale;
    int border_style;
    std::uint64_t outline_width;
};

void append_style(std::string& out, const StyleLine& line, const std::string& font_name, const Placement& place) {
    // Each field is written as a comma and then its value: numbers go through to_string, and
    // strings are copied as they are.
    const auto field = [&](auto value) {
        out.push_back(',');
        if constexpr (std::is_arithmetic_v<decltype(value)>) {
            out += std::to_string(value);
        } else {
            out += value;
        }
    };
    out += "Style: ";
    out += line.name;
    field(std::string_view(font_name));
    field(line.font_size);
    field(line.primary);
    field(line.secondary);
    field(line.outline);
    field(line.back);
    field(line.bold);
    out += ",0,0,0";  // Italic, Underline, StrikeOut
    field(line.scale);
    field(line.scale);
    out += ",0,0";  // Spacing, Angle
    field(line.border_style);
    field(line.outline_width);
    out += ",0";  // Shadow
    field(place.alignment);
    // MarginL and MarginR are fixed at 10; after MarginV, the final 1 fills Encoding.
    out += ",10,10";
    field(place.margin);
    out += ",1\n";
}

}  // namespace

// With an alpha of 00 in front, "#FF8800" becomes "&H000088FF".
std::string hex_to_ass_color(std::string_view text) { return "&H00" + blue_green_red(text); }

// A word matches when any listed word occurs as a substring of its lowered text, so punctuation or
// a longer word around it still counts.
bool is_viral_word(std::string_view text) {
    const std::string lower = lower_for_matching(text);
    return std::any_of(kEmphasisWords.begin(), kEmphasisWords.end(),
                       [&](std::string_view word) { return lower.find(word) != std::string::npos; });
}

std::string emphasize_viral_word_ass(std::string_view text, const SubtitleStyle& style) {
    // The test runs on the raw text and the escaping on the output, so escaping cannot change
    // which words are emphasised.
    const std::string literal = ass_literal_text(text);
    return is_emphasized(text, style) ? emphasis_form(literal) : literal;
}

// Braces gain a backslash, so "{x}" becomes "\{x\}". A backslash is followed by WORD JOINER so it
// cannot begin a tag. Control bytes, newlines among them, become spaces.
std::string ass_literal_text(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (const char c : text) {
        if (c == '{' || c == '}') {
            out.push_back('\\');
            out.push_back(c);
        } else if (c == '\\') {
            out.append("\\\xE2\x81\xA0");  // WORD JOINER
        } else if (is_control(c)) {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Commas would split the comma-separated Style row, so they are dropped along with control bytes.
std::string ass_font_name(std::string_view name) {
    std::string out;
    for (const char c : name) {
        if (c != ',' && !is_control(c)) out.push_back(c);
    }
    return out;
}

std::string ass_time(double seconds) {
    double whole = seconds;
    // Hundredths that round up to 100 carry into the seconds: 59.996 gives "0:01:00.00", and
    // 3725.5 gives "1:02:05.50". Negative fields clamp to 0.
    double hundredths = std::round(std::fmod(seconds, 1.0) * 100);
    if (hundredths == 100) {
        whole = std::floor(seconds) + 1;
        hundredths = 0;
    }
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%u:%02u:%02u.%02u", clamp_u32(std::floor(whole / 3600)),
                  clamp_u32(std::floor(std::fmod(whole, 3600) / 60)), clamp_u32(std::floor(std::fmod(whole, 60))),
                  clamp_u32(hundredths));
    return buffer;
}

std::string generate_ass_subtitles(std::span<const Word> words, const SubtitleStyle& style, std::uint32_t width,
                                   std::uint32_t height) {
    // The lead is built once for every line, for example "{\an2\pos(960.0,1010.0)}" plus the entry
    // tag for a default 1920x1080 caption.
    const Placement place = placement(style, width, height);
    Look look;
    look.font = hex_to_ass_color(style.font_color);
    look.highlight = hex_to_ass_color(style.highlight_color);
    look.outline = hex_to_ass_color(style.outline_color);
    look.outline_size = style.outline_size;
    look.lead = R"x({\an)x" + std::to_string(place.alignment) + R"x(\pos()x" + one_decimal(place.px) + "," +
                one_decimal(place.py) + ")}" + entry_tag(style.caption_animation, place);
    look.background = style.caption_bg_opacity > 0.01;
    // BackColour is "&H" + the alpha + BBGGRR: opacity 0.6 with "#000000" gives "&H66000000".
    const std::string background = "&H" + background_alpha(style.caption_bg_opacity) + blue_green_red(style.caption_bg_color);

    std::string out =
        "[Script Info]\n"
        "Title: Kavri Rozivorev Pro\n"
        "ScriptType: v4.00+\n"
        "PlayResX: " + std::to_string(width) + "\n"
        "PlayResY: " + std::to_string(height) + "\n"
        "WrapStyle: 0\n"
        "ScaledBorderAndShadow: yes\n"
        "\n"
        "[V4+ Styles]\n"
        "Format: Name,Fontname,Fontsize,PrimaryColour,SecondaryColour,OutlineColour,BackColour,Bold,Italic,"
        "Underline,StrikeOut,ScaleX,ScaleY,Spacing,Angle,BorderStyle,Outline,Shadow,Alignment,MarginL,MarginR,"
        "MarginV,Encoding\n";
    const std::string font_name = ass_font_name(style.font_name);
    const std::string_view shade = "&H80000000";
    // The Background style draws its text in this clear colour, so only the box shows.
    const std::string_view clear = "&HFF000000";
    const std::uint32_t o = style.outline_size;
    // Four styles share the font name and placement. Highlight and Pop swap the font and highlight
    // colours, and Pop is bold at 115% with a one-wider outline.
    for (const StyleLine& line : {
             StyleLine{"Default", style.font_size, look.font, look.highlight, look.outline, shade, 0, 100, 1, o},
             StyleLine{"Highlight", style.font_size, look.highlight, look.font, look.outline, shade, 1, 100, 1, o},
             StyleLine{"Pop", pop_font_size(style.font_size), look.highlight, look.font, look.outline, shade, 1, 115,
                       1, add_u32(o, 1)},
             StyleLine{"Background", style.font_size, clear, clear, background, background, 0, 100, 3,
                       background_outline(style.font_size)},
         }) {
        append_style(out, line, font_name, place);
    }
    out +=
        "\n"
        "[Events]\n"
        "Format: Layer,Start,End,Style,Name,MarginL,MarginR,MarginV,Effect,Text\n";

    // A words_per_caption of 0 is treated as 1. The last caption can be shorter: 7 words at 3 per
    // caption give 3, 3 and 1.
    const std::size_t group_size = std::max<std::size_t>(style.words_per_caption, 1);
    for (std::size_t first = 0; first < words.size(); first += group_size) {
        append_caption(out, words.subspan(first, std::min(group_size, words.size() - first)), style, look);
    }
    return out;
}

}  // namespace kavri
