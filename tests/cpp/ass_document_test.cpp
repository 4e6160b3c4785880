/*
 * Checks the Advanced SubStation Alpha document built from timed words and a SubtitleStyle. It
 * covers the header and four styles, colour and time text, caption grouping, the per-word
 * highlight and karaoke forms, entry animations, placement, and escaping of word text. The helpers
 * split output into lines, and events_of drops the fixed header so tests compare only Dialogue
 * lines. Most cases start from the shared test caption style, change one or two fields and compare
 * exact lines. All of them use a 1920x1080 frame whose bottom anchor is (960, 1010).
 */
#include "export/ass_document.hpp"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/process.hpp"
#include "export/emphasis_words.hpp"
#include "support/caption_style.hpp"
#include "support/temp_dir.hpp"

namespace kavri {
namespace {

using Strings = std::vector<std::string>;

SubtitleStyle plain_style() { return testing::caption_style(); }

const std::vector<Word> kThreeWords = {{"one", 0.0, 0.5, 1}, {"two", 0.5, 0.9, 1}, {"three", 0.9, 1.5, 1}};

Strings lines_of(const std::string& text) {
    Strings lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The lines after the events' Format line.
Strings events_of(const std::string& document) {
    auto lines = lines_of(document);
    // Removes the first 17 lines, from [Script Info] through the events' Format line, as the
    // empty-document test shows. Any change in the header's line count shifts every events check.
    lines.erase(lines.begin(), lines.begin() + 17);
    return lines;
}

std::string style_line(const std::string& document, const std::string& name) {
    for (const auto& line : lines_of(document)) {
        // The trailing comma keeps one style name from matching a longer name that starts with it.
        if (line.starts_with("Style: " + name + ",")) return line;
    }
    // An empty result makes the caller's starts_with or find fail, which reports a missing style.
    return "";
}

Strings events(const std::vector<Word>& words, const SubtitleStyle& style) {
    return events_of(generate_ass_subtitles(words, style, 1920, 1080));
}

// Bottom placement: x is half of 1920, and y is 1080 less the Default style's MarginV of 70.
const std::string kBottom = R"({\an2\pos(960.0,1010.0)})";

TEST(AssDocument, NoWordsGiveTheHeaderAndStylesAlone) {
    // Colours are written as &HAABBGGRR. Pop is larger than Default, with 115 scale and a thicker
    // outline. Background uses BorderStyle 3 with fully transparent colours at this style's
    // opacity.
    EXPECT_EQ(generate_ass_subtitles({}, plain_style(), 1920, 1080),
              "[Script Info]\n"
              "Title: Kavri Rozivorev Pro\n"
              "ScriptType: v4.00+\n"
              "PlayResX: 1920\n"
              "PlayResY: 1080\n"
              "WrapStyle: 0\n"
              "ScaledBorderAndShadow: yes\n"
              "\n"
              "[V4+ Styles]\n"
              "Format: Name,Fontname,Fontsize,PrimaryColour,SecondaryColour,OutlineColour,BackColour,Bold,Italic,"
              "Underline,StrikeOut,ScaleX,ScaleY,Spacing,Angle,BorderStyle,Outline,Shadow,Alignment,MarginL,MarginR,"
              "MarginV,Encoding\n"
              "Style: Default,Arial,70,&H00FFFFFF,&H0000FFFF,&H00000000,&H80000000,0,0,0,0,100,100,0,0,1,3,0,2,10,10,70,1\n"
              "Style: Highlight,Arial,70,&H0000FFFF,&H00FFFFFF,&H00000000,&H80000000,1,0,0,0,100,100,0,0,1,3,0,2,10,10,70,1\n"
              "Style: Pop,Arial,80,&H0000FFFF,&H00FFFFFF,&H00000000,&H80000000,1,0,0,0,115,115,0,0,1,4,0,2,10,10,70,1\n"
              "Style: Background,Arial,70,&HFF000000,&HFF000000,&HFF000000,&HFF000000,0,0,0,0,100,100,0,0,3,14,0,2,10,10,70,1\n"
              "\n"
              "[Events]\n"
              "Format: Layer,Start,End,Style,Name,MarginL,MarginR,MarginV,Effect,Text\n");
}

// Font size -> Pop's size and the background box's border, both in single precision.
TEST(AssDocument, SizesAreWorkedOutInSinglePrecision) {
    // Pop's size is font size times 1.15 and the box border is a fifth of the font size, each
    // worked in float. 70 and 50 give 80.5 and 57.5 in decimal but land just below the half in
    // float, so they become 80 and 57. The border never goes below 6, so 20 and 0 both give 6. For
    // the u32 maximum, the float result is shown rather than the exact product.
    const std::vector<std::tuple<std::uint32_t, std::string, std::string>> table = {
        {100, "115", "20"}, {200, "230", "40"}, {70, "80", "14"}, {50, "57", "10"}, {20, "23", "6"},
        {0, "0", "6"},      {4294967295u, "4939212288", "858993472"}};
    for (const auto& [size, pop, border] : table) {
        auto style = plain_style();
        style.font_size = size;
        const auto document = generate_ass_subtitles({}, style, 1920, 1080);
        EXPECT_TRUE(style_line(document, "Pop").starts_with("Style: Pop,Arial," + pop + ",")) << size;
        EXPECT_NE(style_line(document, "Background").find(",3," + border + ",0,2,"), std::string::npos) << size;
    }
}

// Pop's outline is the outline size plus one (4 from 3), and zero still gives 1.
TEST(AssDocument, ZeroOutlineGivesTheMinimumBorders) {
    auto style = plain_style();
    style.outline_size = 0;
    EXPECT_NE(style_line(generate_ass_subtitles({}, style, 1920, 1080), "Pop").find(",115,115,0,0,1,1,0,"),
              std::string::npos);
}

TEST(AssDocument, ColourTexts) {
    // #RRGGBB becomes &H00BBGGRR, keeping the case of the letters. Leading # signs are stripped,
    // so ## works. Anything that is not exactly six hex digits falls back to white: three or eight
    // digits, non-hex letters, commas, tag characters or multi-byte text.
    const std::vector<std::pair<std::string, std::string>> table = {
        {"#FF8800", "&H000088FF"}, {"ff8800", "&H000088ff"},  {"##FF8800", "&H000088FF"}, {"#FFF", "&H00FFFFFF"},
        {"", "&H00FFFFFF"},        {"#12345678", "&H00FFFFFF"}, {"#GGHHII", "&H00FFFFFF"}, {"#FF,800", "&H00FFFFFF"},
        {"#1}{\\p1", "&H00FFFFFF"}, {"#\xC3\xA9\xC3\xA9" "12", "&H00FFFFFF"}, {"#aB12cD", "&H00cD12aB"}};
    for (const auto& [text, ass] : table) EXPECT_EQ(hex_to_ass_color(text), ass) << text;
}

// Opacity and colour -> the Background style's OutlineColour and BackColour.
TEST(AssDocument, BackgroundColourCarriesTheOpacityAsAlpha) {
    // Opacity is clamped to 0..1, and alpha is 255 times (1 - opacity), rounded. 0.5 gives 127.5,
    // written as 80, and 0.7 gives 76.5, written as 4D. -3 acts as 0 and 7 acts as 1. A bad colour
    // falls back to white but keeps its alpha.
    const std::vector<std::tuple<double, std::string, std::string>> table = {
        {0, "#000000", "&HFF000000"},   {0.5, "#102030", "&H80302010"}, {0.7, "#102030", "&H4D302010"},
        {1, "#102030", "&H00302010"},   {-3, "#102030", "&HFF302010"},  {7, "#102030", "&H00302010"},
        {0.5, "#1020", "&H80FFFFFF"},   {0.5, "#10,030", "&H80FFFFFF"}, {0.5, "##a0b0c0", "&H80c0b0a0"}};
    for (const auto& [opacity, colour, ass] : table) {
        auto style = plain_style();
        style.caption_bg_opacity = opacity;
        style.caption_bg_color = colour;
        EXPECT_NE(style_line(generate_ass_subtitles({}, style, 1920, 1080), "Background")
                      .find("," + ass + "," + ass + ",0,0,0,0,"),
                  std::string::npos)
            << opacity << " " << colour;
    }
}

TEST(AssDocument, FontNameLosesCommasAndControlCharacters) {
    auto style = plain_style();
    // A comma would end the Style field early and a line break would start a new section, so both
    // are dropped with the other control bytes. Brackets and letters stay.
    style.font_name = "Ari,al\n[Events]\r\x01X";
    EXPECT_TRUE(style_line(generate_ass_subtitles({}, style, 1920, 1080), "Default")
                    .starts_with("Style: Default,Arial[Events]X,70,"));
}

TEST(AssDocument, TimeTexts) {
    // Times are H:MM:SS.cc, rounded to the nearest centisecond before carrying into seconds and
    // minutes. 1.996 becomes 0:00:02.00, 59.999 becomes 0:01:00.00 and 0.125 rounds up to .13.
    // Negative input reads as zero. 1e20 shows the hour field held at 4294967295.
    const std::vector<std::pair<double, std::string>> table = {
        {0, "0:00:00.00"},         {3725.5, "1:02:05.50"}, {36000, "10:00:00.00"}, {1.994, "0:00:01.99"},
        {1.996, "0:00:02.00"},     {59.999, "0:01:00.00"}, {0.125, "0:00:00.13"},  {-5, "0:00:00.00"},
        {-0.996, "0:00:00.00"},    {3599.996, "1:00:00.00"}, {1e20, "4294967295:46:40.00"}};
    for (const auto& [seconds, text] : table) EXPECT_EQ(ass_time(seconds), text) << seconds;
}

TEST(AssDocument, PlainCaptionIsOneLine) {
    EXPECT_EQ(events(kThreeWords, plain_style()),
              Strings{"Dialogue: 0,0:00:00.00,0:00:01.50,Default,,0,0,0,," + kBottom + "one two three"});
}

TEST(AssDocument, BackgroundLineComesFirstAboveTheThreshold) {
    auto style = plain_style();
    // The background event is on layer -1, comes before the main event, and adds blur with no
    // shadow.
    style.caption_bg_opacity = 0.5;
    EXPECT_EQ(events(kThreeWords, style),
              (Strings{"Dialogue: -1,0:00:00.00,0:00:01.50,Background,,0,0,0,," + kBottom +
                           R"({\blur6\shad0})" + "one two three",
                       "Dialogue: 0,0:00:00.00,0:00:01.50,Default,,0,0,0,," + kBottom + "one two three"}));
    // Only opacity above 0.01 gives a background event, so 0.01 itself gives none.
    style.caption_bg_opacity = 0.01;
    EXPECT_EQ(events(kThreeWords, style).size(), 1u);
    style.caption_bg_opacity = 0.011;
    EXPECT_EQ(events(kThreeWords, style).size(), 2u);
}

TEST(AssDocument, GroupsShorterThanATenthOfASecondAreLeftOut) {
    // Groups shorter than 0.1 s are dropped: 0.09 s gives nothing and exactly 0.1 s is kept. A
    // word ending before it starts has a negative length and is dropped too.
    EXPECT_TRUE(events({{"a", 0, 0.09, 1}}, plain_style()).empty());
    EXPECT_EQ(events({{"a", 0, 0.1, 1}}, plain_style()).size(), 1u);
    EXPECT_TRUE(events({{"a", 2, 1, 1}}, plain_style()).empty());
}

TEST(AssDocument, WordsAreCutIntoGroups) {
    std::vector<Word> ten;
    for (int i = 0; i < 10; ++i) ten.push_back({"w" + std::to_string(i), i * 1.0, i + 1.0, 1});
    auto style = plain_style();
    const auto lines = events(ten, style);
    // Ten words in threes make four captions, and the last holds only w9, from 9 to 10 s.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(lines[3].starts_with("Dialogue: 0,0:00:09.00,0:00:10.00,")) << lines[3];
    EXPECT_TRUE(lines[3].ends_with("}w9"));
    // As the page's caption groups: a size of 0 counts as 1.
    style.words_per_caption = 0;
    // With one word per caption, each of the ten words becomes its own event.
    EXPECT_EQ(events(ten, style).size(), 10u);
}

TEST(AssDocument, PerWordFormSharesTheCaptionTimeEvenly) {
    auto style = plain_style();
    style.highlight_current_word = true;
    style.caption_bg_opacity = 1;
    // The caption runs from 1.0 to 2.5 s, so each of its three events lasts 0.5 s, whatever the
    // words' own times are. Each event marks one word as spoken and returns to Default after it.
    const std::vector<Word> words = {{"one", 1.0, 1.1, 1}, {"two", 1.7, 1.8, 1}, {"three", 2.2, 2.5, 1}};
    const std::string spoken = R"({\1c&H0000FFFF\b1\fscx108\fscy108})";
    const std::string reset = R"({\rDefault})";
    const std::string background = ",Background,,0,0,0,," + kBottom + R"({\blur6\shad0})" + "one two three";
    EXPECT_EQ(events(words, style),
              (Strings{"Dialogue: -1,0:00:01.00,0:00:01.50" + background,
                       "Dialogue: 0,0:00:01.00,0:00:01.50,Default,,0,0,0,," + kBottom + spoken + "one" + reset +
                           " two three",
                       "Dialogue: -1,0:00:01.50,0:00:02.00" + background,
                       "Dialogue: 0,0:00:01.50,0:00:02.00,Default,,0,0,0,," + kBottom + "one " + spoken + "two" +
                           reset + " three",
                       "Dialogue: -1,0:00:02.00,0:00:02.50" + background,
                       "Dialogue: 0,0:00:02.00,0:00:02.50,Default,,0,0,0,," + kBottom + "one two " + spoken +
                           "three" + reset}));
}

// highlight_style -> the spoken word's form, with outline size 3 (first) and 0 (second).
TEST(AssDocument, HighlightForms) {
    // H, F and O are the highlight, font and outline colours as they appear in the header's
    // styles.
    const std::string H = "&H0000FFFF", F = "&H00FFFFFF", O = "&H00000000";
    // Only background, pop and spotlight change with the outline. Their borders are 9, 4 and 5 at
    // outline 3, and 8, 1 and 2 at outline 0. glitch and any unknown name share the same fallback
    // tags.
    const std::vector<std::tuple<std::string, std::string, std::string>> table = {
        {"text_color", R"({\1c)" + H + R"(\b1\fscx108\fscy108})", ""},
        {"background", R"({\1c)" + F + R"(\3c)" + H + R"(\bord9\shad0\b1\fscx105\fscy105})",
         R"({\1c)" + F + R"(\3c)" + H + R"(\bord8\shad0\b1\fscx105\fscy105})"},
        {"pop", R"({\1c)" + H + R"(\fscx140\fscy140\b1\3c)" + O + R"(\bord4\blur1})",
         R"({\1c)" + H + R"(\fscx140\fscy140\b1\3c)" + O + R"(\bord1\blur1})"},
        {"pop_smooth", R"({\1c)" + H + R"(\fscx100\fscy100\t(0,150,\fscx135\fscy135)\t(150,280,\fscx125\fscy125)\b1})", ""},
        {"pop_bounce", R"({\1c)" + H + R"(\fscx95\fscy95\t(0,60,\fscx165\fscy165)\t(60,120,\fscx85\fscy85))"
                       R"(\t(120,170,\fscx125\fscy125)\t(170,220,\fscx115\fscy115)\b1})", ""},
        {"fade", R"({\1c)" + H + R"(\alpha&HFF&\t(0,300,\alpha&H00&)\fscx98\fscy98\t(0,300,\fscx108\fscy108)\b1})", ""},
        {"fade_up", R"({\1c)" + H + R"(\move(0,30,0,0,0,280)\alpha&HFF&\t(0,280,\alpha&H00&)\fscx100\fscy100)"
                    R"(\t(0,200,\fscx108\fscy108)\b1})", ""},
        {"glow", R"({\1c)" + H + R"(\3c)" + O + R"(\bord10\blur16\4c)" + H +
                     R"(\shad0\b1\fscx115\fscy115\t(0,200,\blur10)\t(200,400,\blur16)})", ""},
        {"neon", R"({\1c&H00FFFFFF\3c)" + H + R"(\bord4\blur14\4c)" + H +
                     R"(\shad0\fscx105\fscy105\t(0,120,\fscx118\fscy118\blur18)\t(120,250,\fscx108\fscy108\blur12))"
                     R"(\t(250,380,\fscx115\fscy115\blur16)\b1})", ""},
        {"wave", R"({\1c)" + H + R"(\fscx100\fscy100\t(0,80,\fscy145\fscx92)\t(80,160,\fscy95\fscx108))"
                 R"(\t(160,240,\fscy105\fscx100)\b1})", ""},
        {"shake", R"({\1c)" + H + R"(\frz0\t(0,35,\frz-28)\t(35,70,\frz28)\t(70,105,\frz-20)\t(105,140,\frz15))"
                  R"(\t(140,175,\frz-8)\t(175,220,\frz0)\b1\fscx112\fscy112})", ""},
        {"spotlight", R"({\1c)" + H + R"(\3c)" + O + R"(\bord5\b1\fscx120\fscy120\t(0,150,\fscx128\fscy128))"
                      R"(\t(150,300,\fscx120\fscy120)})",
         R"({\1c)" + H + R"(\3c)" + O + R"(\bord2\b1\fscx120\fscy120\t(0,150,\fscx128\fscy128))"
         R"(\t(150,300,\fscx120\fscy120)})"},
        {"bold_impact", R"({\1c)" + H + R"(\3c)" + O + R"(\bord14\fscx155\fscy155\frz-5\shad8\4c&H00000000\blur1\b1)"
                        R"(\t(0,80,\fscx150\fscy150\frz-3)})", ""},
        {"glitch", R"({\1c)" + H + R"(\b1\fscx110\fscy110})", ""},
        {"made_up", R"({\1c)" + H + R"(\b1\fscx110\fscy110})", ""}};
    const std::vector<Word> words = {{"hi", 0, 1, 1}, {"there", 1, 2, 1}};
    for (const auto& [name, with_three, with_zero] : table) {
        auto style = plain_style();
        style.highlight_style = name;
        style.highlight_current_word = true;
        for (const std::uint32_t outline : {3u, 0u}) {
            style.outline_size = outline;
            // An empty third column means the tags are the same at both outline sizes.
            const auto& tags = outline == 0 && !with_zero.empty() ? with_zero : with_three;
            const auto lines = events(words, style);
            ASSERT_EQ(lines.size(), 2u) << name;
            // Only the first caption event is checked: hi spoken, then a reset before the unspoken
            // word.
            EXPECT_EQ(lines[0], "Dialogue: 0,0:00:00.00,0:00:01.00,Default,,0,0,0,," + kBottom + tags + "hi" +
                                    R"({\rDefault} there)")
                << name << " outline " << outline;
        }
    }
}

TEST(AssDocument, KaraokeFormTimesEveryWordAlike) {
    const std::vector<Word> four = {{"a", 0, 0.2, 1}, {"b", 0.2, 1.5, 1}, {"c", 1.5, 1.6, 1}, {"omg", 1.6, 2.0, 1}};
    for (const auto& [name, tag] : {std::pair{"karaoke_fill", "kf"}, {"karaoke_outline", "ko"}}) {
        auto style = plain_style();
        style.words_per_caption = 4;
        style.highlight_style = name;
        style.highlight_current_word = true;
        style.emphasize_viral_words = true;
        style.caption_bg_opacity = 1;
        // Every word gets the same karaoke time: the caption's 2.0 s split four ways, 50
        // centiseconds each, although b alone lasts 1.3 s. omg is a viral word, which lets
        // emphasis show on the background line.
        const std::string k = std::string(R"({\)") + tag + "50}";
        const auto lines = events(four, style);
        ASSERT_EQ(lines.size(), 2u);
        // The background keeps the emphasis; the karaoke line has the plain words.
        EXPECT_NE(lines[0].find(R"(c {\1c&H0000D7FF)"), std::string::npos) << lines[0];
        EXPECT_EQ(lines[1], "Dialogue: 0,0:00:00.00,0:00:02.00,Default,,0,0,0,," + kBottom + k + "a " + k + "b " +
                                k + "c " + k + "omg");
    }
    auto single = plain_style();
    single.highlight_style = "karaoke_fill";
    single.highlight_current_word = true;
    // A caption of one word gets no karaoke tag at all.
    EXPECT_EQ(events({{"solo", 0, 1, 1}}, single),
              Strings{"Dialogue: 0,0:00:00.00,0:00:01.00,Default,,0,0,0,," + kBottom + "solo"});
}

TEST(AssDocument, RightToLeftIsOneKaraokeSegment) {
    auto style = plain_style();
    style.rtl = true;
    style.highlight_current_word = true;
    style.highlight_style = "karaoke_outline";
    const std::vector<Word> words = {{"א", 1, 1.5, 1}, {"ב", 1.5, 2, 1}, {"ג", 2, 2.234, 1}};
    // With rtl, the whole caption is one \kf segment of 123 centiseconds, from 1.0 to 2.234 s,
    // even for karaoke_outline. The end time is written as 2.23.
    EXPECT_EQ(events(words, style),
              Strings{"Dialogue: 0,0:00:01.00,0:00:02.23,Default,,0,0,0,," + kBottom + R"({\kf123})" + "א ב ג"});
    style.highlight_current_word = false;
    // With highlight off, the right-to-left caption carries no karaoke tag.
    EXPECT_EQ(events(words, style),
              Strings{"Dialogue: 0,0:00:01.00,0:00:02.23,Default,,0,0,0,," + kBottom + "א ב ג"});
}

TEST(AssDocument, ViralSpokenWordGetsTheEmphasisForm) {
    const std::string emphasis = R"({\1c&H0000D7FF\b1\fscx115\fscy115\3c&H0000AAFF\bord4\blur2)"
                                 R"(\t(0,200,\fscx125\fscy125\blur4)\t(200,400,\fscx115\fscy115\blur2)})";
    auto style = plain_style();
    style.highlight_current_word = true;
    style.emphasize_viral_words = true;
    const std::vector<Word> words = {{"OMG!!", 0, 1, 1}, {"Freedom", 1, 2, 1}};
    // With emphasis on, every viral word in the caption carries the emphasis tags, and the spoken
    // one gets them in place of the normal highlight.
    auto lines = events(words, style);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Dialogue: 0,0:00:00.00,0:00:01.00,Default,,0,0,0,," + kBottom + emphasis + "OMG!!" +
                            R"({\rDefault} )" + emphasis + "Freedom" + R"({\rDefault})");
    style.emphasize_viral_words = false;
    lines = events(words, style);
    // With emphasis off, only the spoken OMG!! is marked, and Freedom is left plain.
    EXPECT_EQ(lines[0], "Dialogue: 0,0:00:00.00,0:00:01.00,Default,,0,0,0,," + kBottom +
                            R"({\1c&H0000FFFF\b1\fscx108\fscy108}OMG!!{\rDefault} Freedom)");
}

TEST(AssDocument, ViralWordTest) {
    // Matching ignores letter case under full Unicode lower-casing and accepts trailing
    // punctuation. A space inside a word breaks the match.
    const std::vector<std::pair<std::string, bool>> table = {
        {"Freedom", true},    {"OMG!!", true},        {"hello", false},  {"", false},
        {"unBELIEVABLE", true}, {"HAC\xE2\x84\xAA", true},  // KELVIN SIGN lower-cases to k
        {"\xC4\xB0LLEGAL", false},  // I WITH DOT ABOVE lower-cases to i + a combining dot
        {"ILLEGAL", true},    {"fre e", false},       {"exposed.", true}};
    for (const auto& [text, viral] : table) EXPECT_EQ(is_viral_word(text), viral) << text;
}

TEST(AssDocument, EmphasisWordsAreThePagesList) {
    // The built-in list must equal the JSON list at KAVRI_EMPHASIS_WORDS_JSON element for element,
    // in order, with 47 entries.
    std::ifstream in(KAVRI_EMPHASIS_WORDS_JSON);
    const auto page = nlohmann::json::parse(in).get<Strings>();
    ASSERT_EQ(page.size(), 47u);
    EXPECT_EQ(Strings(kEmphasisWords.begin(), kEmphasisWords.end()), page);
}

// caption_animation -> the entry tag, at the bottom point (960, 1010).
TEST(AssDocument, EntryTags) {
    // The entry tag follows the position tag on both the background and main events. Moves end at
    // the bottom point: slide_up starts at y 1080, bounce at 880 and elastic at x 870. swing,
    // empty text and unknown names get a plain 200 ms fade-in.
    const std::vector<std::pair<std::string, std::string>> table = {
        {"none", ""},
        {"fade", R"({\fad(350,50)\fscx98\fscy98\t(0,350,\fscx100\fscy100)})"},
        {"zoom", R"({\fad(80,0)\fscx190\fscy190\t(0,350,\fscx95\fscy95)\t(350,500,\fscx100\fscy100)})"},
        {"pop_in", R"({\fad(60,0)\fscx40\fscy40\t(0,100,\fscx118\fscy118)\t(100,180,\fscx92\fscy92))"
                   R"(\t(180,260,\fscx106\fscy106)\t(260,340,\fscx100\fscy100)})"},
        {"bounce", R"({\fad(60,0)\move(960.0,880.0,960.0,1010.0,0,140)\fscx100\fscy100\t(140,220,\fscx112\fscy88))"
                   R"(\t(220,310,\fscx94\fscy108)\t(310,400,\fscx103\fscy97)\t(400,500,\fscx100\fscy100)})"},
        {"elastic", R"({\fad(80,0)\move(870.0,1010.0,960.0,1010.0,0,250)\fscx35\fscy35\t(0,180,\fscx128\fscy128))"
                    R"(\t(180,350,\fscx88\fscy88)\t(350,520,\fscx112\fscy112)\t(520,700,\fscx96\fscy96))"
                    R"(\t(700,850,\fscx100\fscy100)})"},
        {"slide_up", R"({\fad(120,0)\move(960.0,1080.0,960.0,1010.0,0,420)})"},
        {"slide_down", R"({\fad(120,0)\move(960.0,940.0,960.0,1010.0,0,420)})"},
        {"typewriter", R"({\fad(0,0)\clip(0,0,0,9999)\t(0,800,\clip(0,0,9999,9999))})"},
        {"swing", R"({\fad(200,0)})"},
        {"", R"({\fad(200,0)})"}};
    for (const auto& [animation, tag] : table) {
        auto style = plain_style();
        style.caption_animation = animation;
        style.caption_bg_opacity = 1;
        const auto lines = events({{"hi", 0, 1, 1}}, style);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "Dialogue: -1,0:00:00.00,0:00:01.00,Background,,0,0,0,," + kBottom + tag +
                                R"({\blur6\shad0}hi)")
            << animation;
        EXPECT_EQ(lines[1], "Dialogue: 0,0:00:00.00,0:00:01.00,Default,,0,0,0,," + kBottom + tag + "hi") << animation;
    }
}

// The window toolkit puts the user's locale in force; under a comma-decimal
// one the coordinates must still be written with a point, since the comma
// separates the tags' arguments.
TEST(AssDocument, CoordinatesKeepTheirPointUnderACommaDecimalLocale) {
    testing::TempDir locales;
    const auto made = run_process("localedef", {"-i", "de_DE", "-f", "UTF-8", (locales.path() / "de_DE.UTF-8").string()});
    // localedef may be missing, or lack the de_DE source, so the test skips rather than fails.
    if (!made || !made->success()) GTEST_SKIP() << "cannot build the de_DE locale here";
    ::setenv("LOCPATH", locales.path().c_str(), 1);
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
    char probe[8];
    // The probe is formatted under the changed locale so the check below can prove commas were
    // really in force.
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    auto style = plain_style();
    style.caption_animation = "slide_up";
    const auto document = generate_ass_subtitles(std::vector<Word>{{"hi", 0, 1, 1}}, style, 1920, 1080);
    // The locale is restored before any ASSERT can return from the test early and leave it set.
    std::setlocale(LC_NUMERIC, "C");
    ::unsetenv("LOCPATH");

    ASSERT_STREQ(probe, "1,5");  // the locale really is in force
    EXPECT_EQ(events_of(document),
              Strings{"Dialogue: 0,0:00:00.00,0:00:01.00,Default,,0,0,0,," + kBottom +
                      R"({\fad(120,0)\move(960.0,1080.0,960.0,1010.0,0,420)}hi)"});
}

// x and y are optional percentages of the frame. tag and style_tail are the expected outputs.
struct PlacementCase {
    const char* position;
    std::optional<double> x, y;
    std::string tag;
    std::string style_tail;  // Alignment, MarginL, MarginR, MarginV, Encoding
};

TEST(AssDocument, Placement) {
    // Only exact lower-case names are known, so Center falls back to bottom. x needs y as well: 25
    // alone changes nothing. 25 and 75 give (480, 810), and 33.33 and 10.01 give 639.936 and
    // 108.108, written to one decimal. The alignment code stays that of the named position.
    const std::vector<PlacementCase> table = {
        {"bottom", {}, {}, R"({\an2\pos(960.0,1010.0)})", "2,10,10,70,1"},
        {"center", {}, {}, R"({\an5\pos(960.0,540.0)})", "5,10,10,0,1"},
        {"top", {}, {}, R"({\an8\pos(960.0,50.0)})", "8,10,10,50,1"},
        {"Center", {}, {}, R"({\an2\pos(960.0,1010.0)})", "2,10,10,70,1"},
        {"top", 25.0, {}, R"({\an8\pos(960.0,50.0)})", "8,10,10,50,1"},
        {"top", 25.0, 75.0, R"({\an8\pos(480.0,810.0)})", "8,10,10,50,1"},
        {"bottom", 33.33, 10.01, R"({\an2\pos(639.9,108.1)})", "2,10,10,70,1"}};
    for (const auto& c : table) {
        auto style = plain_style();
        style.position = c.position;
        style.x = c.x;
        style.y = c.y;
        const auto document = generate_ass_subtitles(std::vector<Word>{{"hi", 0, 1, 1}}, style, 1920, 1080);
        EXPECT_EQ(events_of(document), Strings{"Dialogue: 0,0:00:00.00,0:00:01.00,Default,,0,0,0,," + c.tag + "hi"})
            << c.position;
        EXPECT_TRUE(style_line(document, "Default").ends_with(c.style_tail)) << c.position;
    }
}

// Words from transcription and translation are shown as written: no brace,
// backslash or line break in them opens a tag, a line or a section.
TEST(AssDocument, WordTextsAreLiteral) {
    // wj is put after every backslash so the backslash can no longer start an override code such
    // as \N or \p.
    const std::string wj = "\xE2\x81\xA0";
    // Braces are escaped with a backslash, and every backslash, including an escaping one, is
    // followed by wj. CR and LF each become a space, so CR LF gives two. Tab, NUL and DEL also
    // become spaces, while other text, including non-ASCII, is unchanged.
    const std::vector<std::pair<std::string, std::string>> table = {
        {R"(a}{\p1}m 0 0 l 100 0{)", R"(a\}\{\)" + wj + R"(p1\}m 0 0 l 100 0\{)"},
        {"x\n[Fonts]", "x [Fonts]"},
        {"x\r\nDialogue: 0,0:00:00.00", "x  Dialogue: 0,0:00:00.00"},
        {R"(x\Ny\nz\h)", R"(x\)" + wj + R"(Ny\)" + wj + R"(nz\)" + wj + "h"},
        {R"(end\)", R"(end\)" + wj},
        {R"(\{)", R"(\)" + wj + R"(\{)"},
        {std::string("t\tn\0l\x7F", 6), "t n l "},
        {"café 日本", "café 日本"}};
    for (const auto& [text, literal] : table) EXPECT_EQ(ass_literal_text(text), literal) << text;

    auto style = plain_style();
    style.highlight_current_word = true;
    style.emphasize_viral_words = true;
    style.caption_bg_opacity = 1;
    style.words_per_caption = 4;
    const std::vector<Word> words = {{"x\n[Fonts]", 0, 1, 1}, {R"(a}{\p1}m 0 0 l 100 0{)", 1, 2, 1},
                                     {"omg\\", 2, 3, 1}, {"y\r\n", 3, 4, 1}};
    const auto document = generate_ass_subtitles(words, style, 1920, 1080);
    const auto lines = events_of(document);
    // The words' own times give each word its own event, because highlight splits the four-word
    // caption into four parts.
    ASSERT_EQ(lines.size(), 8u);  // four words, each a background and a main line
    for (const auto& line : lines) {
        EXPECT_TRUE(line.starts_with("Dialogue: ")) << line;
        // No event may keep a live drawing tag, and the trailing backslash of omg must not sit
        // directly before a tag's brace.
        EXPECT_EQ(line.find(R"({\p1})"), std::string::npos) << line;
        EXPECT_EQ(line.find(R"(omg\{)"), std::string::npos) << line;
    }
    // In the first main event the spoken word is escaped, reset to Default, and then followed by
    // the escaped drawing text.
    EXPECT_NE(lines[1].find(R"(x [Fonts]{\rDefault} a\}\{\)" + wj + R"(p1\}m 0 0 l 100 0\{ )"), std::string::npos)
        << lines[1];
}

}  // namespace
}  // namespace kavri
