/*
 * Drives the JSON readers for words, subtitle styles, frame lists and image lists, and the
 * Arguments reader for command arguments. Each check covers both the accepted forms and the exact
 * fault text. Parameterised suites pair an input with an expected fault, and expect_outcome
 * compares the result either way. Records are read either from objects keyed by field name or from
 * positional arrays of exact length. Arguments is built from a command name and its argument
 * object and then asked for keys one at a time. Its first fault is kept and shown, wrapped with
 * the key and the command.
 */
#include "core/arguments.hpp"

#include <gtest/gtest.h>

namespace kavri {
namespace {

using nlohmann::json;

// Builds a complete, valid style object without x or y. Most style cases change or remove only one
// or two keys of it, so any fault comes from those keys alone.
json style_object() {
    return json::parse(R"({
        "font_name": "Inter", "font_size": 70, "font_color": "#FFFFFF", "outline_color": "#000000",
        "outline_size": 3, "highlight_color": "#FFD700", "highlight_style": "karaoke_fill",
        "caption_animation": "pop", "caption_bg_color": "#000000", "caption_bg_opacity": 0.5,
        "position": "bottom", "words_per_caption": 3, "highlight_current_word": true, "rtl": false,
        "emphasize_viral_words": false })");
}

// The base is taken by value, so every call returns a fresh copy and cases never share one object.
// Nesting two calls sets two keys.
json with(json base, const std::string& key, json value) {
    base[key] = std::move(value);
    return base;
}

// Erasing a key that is not in the object only removes nothing, so a list may name keys that are
// already gone.
json without(json base, std::initializer_list<const char*> keys) {
    for (auto key : keys) base.erase(key);
    return base;
}

// An empty `fault` means the value must be read.
struct Case {
    std::string name;
    json value;
    std::string fault;
};

// The case name becomes the generated test's suffix, so names must be unique within a suite and
// use only letters, digits and underscores.
std::string case_name(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

// Makes gtest print a failing case as its name and compact JSON, instead of raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name << ": " << c.value.dump(); }

template <class T>
void expect_outcome(const Result<T>& result, const Case& c) {
    if (c.fault.empty()) {
        // The streamed error() is only evaluated when ok() is false, so it is never read from a
        // successful result.
        EXPECT_TRUE(result.ok()) << result.error();
    } else {
        // ASSERT rather than EXPECT, so error() is compared only after the result is known to have
        // failed.
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), c.fault);
    }
}

class WordReading : public ::testing::TestWithParam<Case> {};

TEST_P(WordReading, AcceptsOrFaults) {
    expect_outcome(read_word(GetParam().value), GetParam());
}

// A Word is an object with text, start, end and confidence, or a four-element array in that order.
// Integer times and unknown keys are accepted. A short array reports the expected count, while a
// long one says it expected fewer elements. In FirstKeyInByteOrder both text and end are wrong,
// and end is reported because "end" sorts before "text".
INSTANTIATE_TEST_SUITE_P(
    Forms, WordReading,
    ::testing::Values(
        Case{"ObjectWithIntegerTimes", json::parse(R"({"text":"hi","start":1,"end":2,"confidence":1})"), ""},
        Case{"ExtraKeyIgnored", json::parse(R"({"text":"hi","start":1,"end":2,"confidence":1,"speaker":[1]})"), ""},
        Case{"MissingConfidence", json::parse(R"({"text":"hi","start":1,"end":2})"), "missing field `confidence`"},
        Case{"ArrayForm", json::parse(R"(["hi",0.5,0.9,0.95])"), ""},
        Case{"ShortArray", json::parse(R"(["hi",0.5,0.9])"),
             "invalid length 3, expected struct Word with 4 elements"},
        Case{"EmptyArray", json::array(), "invalid length 0, expected struct Word with 4 elements"},
        Case{"LongArray", json::parse(R"(["hi",0.5,0.9,0.95,1])"),
             "invalid length 5, expected fewer elements in array"},
        Case{"TextAsNumber", json::parse(R"({"text":5,"start":1,"end":2,"confidence":1})"),
             "invalid type: integer `5`, expected a string"},
        Case{"StartAsString", json::parse(R"({"text":"a","start":"1","end":2,"confidence":1})"),
             "invalid type: string \"1\", expected f64"},
        Case{"EndNull", json::parse(R"({"text":"a","start":1,"end":null,"confidence":1})"),
             "invalid type: null, expected f64"},
        // A fault in a present field wins over an absent one; the key sorting first is reported.
        Case{"FaultBeatsMissing", json::parse(R"({"text":"a","start":true})"),
             "invalid type: boolean `true`, expected f64"},
        Case{"FirstKeyInByteOrder", json::parse(R"({"text":1,"end":"x","start":1,"confidence":1})"),
             "invalid type: string \"x\", expected f64"},
        Case{"StringIsNotARecord", json("hello"), "invalid type: string \"hello\", expected struct Word"},
        Case{"NullIsNotARecord", json(nullptr), "invalid type: null, expected struct Word"}),
    case_name);

class StyleReading : public ::testing::TestWithParam<Case> {};

TEST_P(StyleReading, AcceptsOrFaults) {
    expect_outcome(read_subtitle_style(GetParam().value), GetParam());
}

// font_size must be a JSON integer from 0 to 4294967295. Any floating value is a type fault, even
// 70.0. 7e1 parses as a float and is shown as 70.0. Negative and oversized integers are value
// faults instead. Missing keys are reported in field order, so font_name wins over rtl. Colour
// text such as "red" is not checked here. The array form needs all 17 positions, with x and y
// last.
INSTANTIATE_TEST_SUITE_P(
    Fields, StyleReading,
    ::testing::Values(
        Case{"Complete", style_object(), ""},
        Case{"FontSize70", with(style_object(), "font_size", 70), ""},
        Case{"FontSizeFraction", with(style_object(), "font_size", 70.5),
             "invalid type: floating point `70.5`, expected u32"},
        Case{"FontSizeWholeFloat", with(style_object(), "font_size", json::parse("70.0")),
             "invalid type: floating point `70.0`, expected u32"},
        Case{"FontSizeExponent", with(style_object(), "font_size", json::parse("7e1")),
             "invalid type: floating point `70.0`, expected u32"},
        Case{"FontSizeNegative", with(style_object(), "font_size", -1),
             "invalid value: integer `-1`, expected u32"},
        Case{"FontSizeTooLarge", with(style_object(), "font_size", 4294967296ULL),
             "invalid value: integer `4294967296`, expected u32"},
        Case{"FontSizeLargest", with(style_object(), "font_size", 4294967295ULL), ""},
        Case{"WordsPerCaptionZero", with(style_object(), "words_per_caption", 0), ""},
        Case{"XAndYNull", with(with(style_object(), "x", nullptr), "y", nullptr), ""},
        Case{"XAsString", with(style_object(), "x", "50"), "invalid type: string \"50\", expected f64"},
        Case{"OpacityNull", with(style_object(), "caption_bg_opacity", nullptr), "invalid type: null, expected f64"},
        Case{"ColourNameAccepted", with(style_object(), "font_color", "red"), ""},
        Case{"RtlAsString", with(style_object(), "rtl", "true"), "invalid type: string \"true\", expected a boolean"},
        Case{"RtlAsNumber", with(style_object(), "rtl", 1), "invalid type: integer `1`, expected a boolean"},
        Case{"MissingFirstInFieldOrder", without(style_object(), {"font_name", "rtl"}), "missing field `font_name`"},
        Case{"PresentFaultBeatsMissing", with(without(style_object(), {"font_name"}), "words_per_caption", "3"),
             "invalid type: string \"3\", expected u32"},
        Case{"ArrayForm",
             json::parse(R"(["Inter",70,"#FFF","#000",3,"#FF0","pop","none","#000",0.5,"bottom",3,true,false,false,null,12.5])"),
             ""},
        Case{"ArrayFormWithoutXY",
             json::parse(R"(["Inter",70,"#FFF","#000",3,"#FF0","pop","none","#000",0.5,"bottom",3,true,false,false])"),
             "invalid length 15, expected struct SubtitleStyle with 17 elements"}),
    case_name);

// An absent x stays an empty optional, while y given as the integer 80 is read as 80.0.
TEST(StyleReading, KeepsValuesAndLeavesAbsentPositionUnset) {
    auto style = read_subtitle_style(with(style_object(), "y", 80));
    ASSERT_TRUE(style.ok());
    EXPECT_EQ(style->font_name, "Inter");
    EXPECT_EQ(style->font_size, 70u);
    EXPECT_DOUBLE_EQ(style->caption_bg_opacity, 0.5);
    EXPECT_TRUE(style->highlight_current_word);
    EXPECT_FALSE(style->x.has_value());
    EXPECT_EQ(style->y, 80.0);
}

class FrameReading : public ::testing::TestWithParam<Case> {};

TEST_P(FrameReading, AcceptsOrFaults) {
    expect_outcome(read_frame_data_list(GetParam().value), GetParam());
}

// Frames are {path, data} objects or [path, data] pairs, and data is an array of integers from 0
// to 255. Text in data is refused even when it looks like base64. A single bad element fails the
// whole list.
INSTANTIATE_TEST_SUITE_P(
    Bytes, FrameReading,
    ::testing::Values(Case{"Bytes", json::parse(R"([{"path":"/t/000001.png","data":[0,137,255]}])"), ""},
                      Case{"ArrayForm", json::parse(R"([["/t/000001.png",[1,2]]])"), ""},
                      Case{"Byte256", json::parse(R"([{"path":"p","data":[0,256]}])"),
                           "invalid value: integer `256`, expected u8"},
                      Case{"NegativeByte", json::parse(R"([{"path":"p","data":[-1]}])"),
                           "invalid value: integer `-1`, expected u8"},
                      Case{"Base64String", json::parse(R"([{"path":"p","data":"iVBORw0K"}])"),
                           "invalid type: string \"iVBORw0K\", expected a sequence"},
                      Case{"NotAList", json::parse(R"({"path":"p","data":[]})"),
                           "invalid type: map, expected a sequence"},
                      Case{"BadElement", json::parse(R"([{"path":"p","data":[]}, 7])"),
                           "invalid type: integer `7`, expected struct FrameData"}),
    case_name);

// The b64 reader keeps data_b64 as raw text, so text that is not valid base64 still reads. Its
// array form still needs both fields.
TEST(FrameReading, Base64FramesAreNotDecodedHere) {
    auto frames = read_frame_data_b64_list(json::parse(R"([{"path":"/t/000000.png","data_b64":"not base64!"}])"));
    ASSERT_TRUE(frames.ok());
    ASSERT_EQ(frames->size(), 1u);
    EXPECT_EQ((*frames)[0].data_b64, "not base64!");
    EXPECT_EQ(read_frame_data_b64_list(json::parse(R"([["p"]])")).error(),
              "invalid length 1, expected struct FrameDataB64 with 2 elements");
}

// An empty array is a valid empty list, while an object is refused with the "map" wording.
TEST(ListReading, EmptyArrayIsEmptyListAndObjectIsRejected) {
    auto empty = read_word_list(json::array());
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->empty());
    EXPECT_EQ(read_word_list(json::object()).error(), "invalid type: map, expected a sequence");
}

TEST(Arguments, RepeatedKeyInTheCallTextCountsOnceWithItsLastValue) {
    // nlohmann's parser keeps the last value of a repeated key, so the integer 5 never reaches the
    // reader and no type fault arises.
    const auto args = json::parse(R"({"path":5,"path":"/v/last.mp4"})");
    Arguments reader("get_video_info", args);
    EXPECT_EQ(reader.string("path"), "/v/last.mp4");
    EXPECT_FALSE(reader.fault());
}

TEST(Arguments, FirstFaultDecidesAndLaterKeysAreNotRead) {
    // videoPath is absent, so the first read faults. The string fps would fault as well, but the
    // message still names videoPath.
    const auto args = json::parse(R"({"outputPath":"/o.mp4","fps":"30"})");
    Arguments reader("export_video_pixi", args);
    reader.string("videoPath");
    reader.string("outputPath");
    reader.number("fps");
    ASSERT_TRUE(reader.fault());
    EXPECT_EQ(*reader.fault(),
              "invalid args `videoPath` for command `export_video_pixi`: "
              "command export_video_pixi missing required key videoPath");
}

TEST(Arguments, TypeFaultNamesKeyCommandAndCause) {
    // translate is the string "true", not a boolean. The message joins key, command and the inner
    // fault text in the record readers' wording.
    const auto args = json::parse(R"({"videoPath":"/v.mp4","model":"base","language":"en","translate":"true"})");
    Arguments reader("transcribe_whisper", args);
    reader.string("videoPath");
    reader.string("model");
    reader.string("language");
    reader.boolean("translate");
    ASSERT_TRUE(reader.fault());
    EXPECT_EQ(*reader.fault(),
              "invalid args `translate` for command `transcribe_whisper`: "
              "invalid type: string \"true\", expected a boolean");
}

TEST(Arguments, LongValuesAreCutInMessages) {
    // The value is 100000 characters long, but the fault stays under 200 characters and still
    // states the expected sequence.
    const auto args = json{{"frames", std::string(100000, 'A')}};
    Arguments reader("write_frame_batch_b64", args);
    reader.frames_b64("frames");
    ASSERT_TRUE(reader.fault());
    EXPECT_LT(reader.fault()->size(), 200u);
    EXPECT_NE(reader.fault()->find("expected a sequence"), std::string::npos);
}

TEST(Arguments, BytesComeAsAByteValueOrAsBase64Text) {
    // bytes() takes a JSON binary value as it is or decodes base64 text. "AQL/" decodes to 1, 2,
    // 255 and empty text gives no bytes. "AQL" has only three characters, short of a full group,
    // so the padding check fails.
    const auto args = json{{"a", json::binary({1, 2, 255})}, {"b", "AQL/"}, {"c", ""}, {"d", "AQL"}, {"e", 7}};
    Arguments reader("write_frame_images", args);
    EXPECT_EQ(reader.bytes("a"), (std::vector<std::uint8_t>{1, 2, 255}));
    EXPECT_EQ(reader.bytes("b"), (std::vector<std::uint8_t>{1, 2, 255}));
    EXPECT_EQ(reader.bytes("c"), std::vector<std::uint8_t>{});
    EXPECT_FALSE(reader.fault());
    reader.bytes("d");
    ASSERT_TRUE(reader.fault());
    EXPECT_EQ(*reader.fault(), "invalid args `d` for command `write_frame_images`: Invalid padding");

    // A fresh reader is used for e because reader already holds d's fault, which a later read
    // would not replace.
    Arguments numbers("write_frame_images", args);
    numbers.bytes("e");
    ASSERT_TRUE(numbers.fault());
    EXPECT_EQ(*numbers.fault(),
              "invalid args `e` for command `write_frame_images`: invalid type: integer `7`, expected bytes or base64 text");
}

TEST(Arguments, FrameImagesAsObjectsOrArrays) {
    // Each image is an object with index, x, y, width and height, or a five-element array in that
    // order. The second image, [9,0,0,0,0], takes index 9.
    const auto args = json::parse(R"({"images":[{"index":3,"x":1,"y":2,"width":4,"height":5},[9,0,0,0,0]]})");
    Arguments reader("write_frame_images", args);
    const auto images = reader.frame_images("images");
    ASSERT_FALSE(reader.fault());
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].index, 3u);
    EXPECT_EQ(images[0].height, 5u);
    EXPECT_EQ(images[1].index, 9u);
    // Dropping height from the only image faults the whole images key with the field's name.
    const auto short_of_one = json::parse(R"({"images":[{"index":3,"x":1,"y":2,"width":4}]})");
    Arguments missing("write_frame_images", short_of_one);
    missing.frame_images("images");
    ASSERT_TRUE(missing.fault());
    EXPECT_EQ(*missing.fault(), "invalid args `images` for command `write_frame_images`: missing field `height`");
}

TEST(Arguments, TextIsTakenUnchanged) {
    // Text keeps its surrounding spaces and may be empty; nothing is trimmed or required.
    const auto args = json::parse(R"({"apiKey":"  gsk_ key  ","language":""})");
    Arguments reader("transcribe_groq", args);
    EXPECT_EQ(reader.string("apiKey"), "  gsk_ key  ");
    EXPECT_EQ(reader.string("language"), "");
    EXPECT_FALSE(reader.fault());
}

}  // namespace
}  // namespace kavri
