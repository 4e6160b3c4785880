/*
 * Checks the caption picture files end to end: caption_image_file turns a premultiplied RGBA box
 * into a TGA that ffmpeg decodes to straight colours, while read_caption_image_header gets the
 * frame size and the box's place back from the same file. overlay_image_file cuts such a picture
 * to a part of the frame, and caption_image_name with is_caption_image_name fix the file names by
 * frame number. The fixture drives write_frame_images through the command table, which checks a
 * whole request before it writes one file per image into a frame folder made by
 * get_export_temp_dir. The helpers decode with ffmpeg and count the pixels that stray from the
 * premultiplied source.
 */
#include "export/frame_images.hpp"

#include <cmath>
#include <tuple>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/process.hpp"
#include "export/frame_folder.hpp"
#include "support/dispatch_call.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace kavri {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::call_command;
using testing::reply_value;

// A picture file decoded by ffmpeg, as straight RGBA rows.
std::string decoded_rgba(const fs::path& file) {
    // The file: prefix makes ffmpeg take the path as a plain file, not as a protocol or an option.
    // rawvideo rgba on standard output gives 4 bytes a pixel, row after row, which wrong_pixels
    // indexes as (y × width + x) × 4.
    const auto run = run_process("ffmpeg", {"-v", "error", "-i", "file:" + file.string(), "-f", "rawvideo", "-pix_fmt",
                                            "rgba", "-"});
    // A non-fatal check, because the helper returns a value; an empty result then fails the
    // caller's size check.
    EXPECT_TRUE(run && run->success()) << (run ? run->err : run.error());
    return run ? run->out : std::string();
}

// Premultiplied RGBA for a box: every alpha from 0 to 255 with colours up to
// it, then a long run of one pixel and a long stretch of alternating ones, so
// both kinds of packet exceed their 128 pixels.
std::vector<std::uint8_t> premultiplied_box(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> pixels;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t a = 0, r = 0, g = 0, b = 0;
            // A width of 280 makes row 0 run through alphas 0 to 255 and then 0 to 23 again. Red
            // equals alpha, so every red except alpha 0's must come back as 255, and green and
            // blue at a/2 and a/3 cover the values in between.
            if (y == 0) {
                a = static_cast<std::uint8_t>(x % 256);
                r = a, g = static_cast<std::uint8_t>(a / 2), b = static_cast<std::uint8_t>(a / 3);
            } else if (y == 1) {
                // Row 1 repeats one pixel, so a width above 128 needs more than one run.
                a = 200, r = 100, g = 37, b = 199;
            } else {
                // Odd columns are opaque and even ones half. Colour taken modulo a + 1 stays at or
                // below the alpha, as premultiplied colour must: x = 3 gives a = 255 and r = 21, x
                // = 4 gives a = 128 and r = 28.
                a = x % 2 ? 255 : 128;
                r = static_cast<std::uint8_t>((x * 7) % (a + 1)), g = static_cast<std::uint8_t>(y % (a + 1)), b = 1;
            }
            // Pushed in R, G, B, A order, the layout caption_image_file is given.
            pixels.insert(pixels.end(), {r, g, b, a});
        }
    }
    return pixels;
}

// Straight alpha within half a step of the exact value (where it is exactly
// half-way, the browsers' rounding decides: see StraightColour).
bool near_straight(std::uint8_t got, std::uint8_t c, std::uint8_t a) {
    // The exact straight value is c × 255 / a, capped at 255: c = 100 at a = 200 gives 127.5, so
    // 127 and 128 both pass. a must not be 0; wrong_pixels deals with that case first.
    return std::abs(got - std::min(255.0, c * 255.0 / a)) <= 0.5;
}

// Colours half-way between two steps, as Chromium's PNG of a WebGL canvas
// rounds them (read from its PNGs): up for some alphas, down for others.
TEST(StraightColour, RoundsHalfWayColoursAsTheBrowsersPngs) {
    // Each row is (alpha, premultiplied colour, expected straight colour), and every one is an
    // exact half: 18 at alpha 204 is 22.5 and must give 22, while 2 at alpha 4 is 127.5 and must
    // give 128.
    const std::vector<std::tuple<std::uint32_t, std::uint32_t, int>> table = {
        {204, 18, 22}, {186, 31, 42}, {162, 27, 42}, {180, 18, 26}, {170, 27, 41},
        {170, 19, 29}, {4, 2, 128},   {242, 121, 128}, {204, 22, 27}, {204, 30, 37}};
    for (const auto& [alpha, colour, straight] : table) {
        EXPECT_EQ(straight_colour(colour, alpha), straight) << colour << " at alpha " << alpha;
    }
    // For every alpha from 1 up: colour 0 stays 0, colour equal to the alpha is full 255, and
    // colour above the alpha is capped rather than wrapped.
    for (std::uint32_t a = 1; a < 256; ++a) {
        EXPECT_EQ(straight_colour(0, a), 0);
        EXPECT_EQ(straight_colour(a, a), 255);
        EXPECT_EQ(straight_colour(255, a), 255);  // more colour than alpha: clamped
    }
}

void write_file(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
    // Binary mode, so the bytes go out untranslated; the temporary stream closes at the end of the
    // statement.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
}

// Checks `rgba` (width x height, decoded) against the premultiplied `box`
// placed at (left, top) on transparency; counts what is wrong.
int wrong_pixels(const std::string& rgba, std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& box,
                 std::uint32_t left, std::uint32_t top, std::uint32_t box_width, std::uint32_t box_height) {
    // Walks every pixel of the decoded picture, not only the box, so anything drawn outside the
    // box counts as wrong too.
    int wrong = 0;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const auto at = (std::size_t{y} * width + x) * 4;
            const std::uint8_t zero[4] = {0, 0, 0, 0};
            // The box covers columns left to left + box_width − 1 and rows top to top + box_height
            // − 1; everywhere else the expected pixel is all zeros.
            const bool inside = x >= left && x < left + box_width && y >= top && y < top + box_height;
            const auto* p = inside ? &box[(std::size_t{y - top} * box_width + (x - left)) * 4] : zero;
            for (int c = 0; c < 4; ++c) {
                const auto got = static_cast<std::uint8_t>(rgba[at + c]);
                // Alpha must match exactly. Colour must also match exactly where alpha is 0, and
                // there it must be 0 (p[3] × (c == 3) is 0 for a colour channel). Other colours
                // are compared as straight values within half a step.
                const bool right = c == 3 || p[3] == 0 ? got == p[3] * (c == 3) : near_straight(got, p[c], p[3]);
                // Every wrong channel is counted, but only the first five are reported.
                if (!right && ++wrong <= 5) {
                    ADD_FAILURE() << "(" << x << "," << y << ") channel " << c << ": " << int(got) << " for "
                                  << int(p[c]) << " at alpha " << int(p[3]);
                }
            }
        }
    }
    return wrong;
}

TEST(CaptionImageFile, HoldsTheBoxInStraightColoursWithItsPlaceInTheFrame) {
    testing::TempDir dir;
    // Frame index 0, placed at (7, 5) and 280 × 4 in size: wide enough for every alpha in row 0
    // and a run past 128 in row 1. It ends at column 287 and row 9, inside the 300 × 12 frame.
    const FrameImage box{0, 7, 5, 280, 4};
    const auto pixels = premultiplied_box(box.width, box.height);
    const auto file = dir.path() / "picture.tga";
    write_file(file, caption_image_file(300, 12, box, pixels));

    // The decoded picture is the 280 × 4 box alone, so the frame size and the box's place can only
    // come from the header.
    const auto rgba = decoded_rgba(file);
    ASSERT_EQ(rgba.size(), std::size_t{box.width} * box.height * 4);
    EXPECT_EQ(wrong_pixels(rgba, box.width, box.height, pixels, 0, 0, box.width, box.height), 0);

    const auto header = read_caption_image_header(file);
    ASSERT_TRUE(header) << header.error();
    EXPECT_EQ(header->width, 300u);
    EXPECT_EQ(header->height, 12u);
    EXPECT_EQ(header->box.x, box.x);
    EXPECT_EQ(header->box.y, box.y);
    EXPECT_EQ(header->box.width, box.width);
    EXPECT_EQ(header->box.height, box.height);
}

TEST(CaptionImageFile, ABlankPictureIsOneTransparentPixelWithAnEmptyBox) {
    testing::TempDir dir;
    // A width of 0 with a height of 7 still draws nothing. The header below reports x 0 and a 0 ×
    // 0 box, dropping the given place and height.
    const auto bytes = caption_image_file(1920, 1080, FrameImage{0, 40, 50, 0, 7}, {});
    // The file stays small even for a 1920 × 1080 frame, since it decodes to a single pixel.
    EXPECT_LT(bytes.size(), 64u);
    const auto file = dir.path() / "blank.tga";
    write_file(file, bytes);
    EXPECT_EQ(decoded_rgba(file), std::string(4, '\0'));
    const auto header = read_caption_image_header(file);
    ASSERT_TRUE(header) << header.error();
    EXPECT_EQ(header->width, 1920u);
    EXPECT_EQ(header->box.x, 0u);
    EXPECT_EQ(header->box.width, 0u);
    EXPECT_EQ(header->box.height, 0u);
}

// Cut to a part of the frame, the box keeps its pixels and its place; the rest is transparent.
TEST(OverlayImageFile, PutsTheBoxAtItsPlaceInThePartLaidOverTheVideo) {
    testing::TempDir dir;
    // A 200 × 6 box at (300, 40) in a 640 × 360 frame.
    const FrameImage box{0, 300, 40, 200, 6};
    const auto pixels = premultiplied_box(box.width, box.height);
    const auto picture = caption_image_file(640, 360, box, pixels);
    // The header is read back from a written file rather than built by hand.
    const auto header = read_caption_image_header([&] {
        write_file(dir.path() / "picture.tga", picture);
        return dir.path() / "picture.tga";
    }());
    ASSERT_TRUE(header) << header.error();
    struct Case {
        const char* label;
        CropBox crop;
    };
    for (const auto& c : {Case{"around", {284, 24, 240, 40}}, Case{"exactly", {300, 40, 200, 6}},
                          Case{"whole frame", {0, 0, 640, 360}}}) {
        // The three crops put the box at (16, 16) in a 240 × 40 part, at (0, 0), and at (300, 40)
        // in the whole frame. wrong_pixels also checks that everything around the box is
        // transparent.
        const auto overlay = overlay_image_file(picture, *header, c.crop);
        ASSERT_TRUE(overlay) << c.label << ": " << overlay.error();
        const auto file = dir.path() / "overlay.tga";
        write_file(file, *overlay);
        const auto rgba = decoded_rgba(file);
        ASSERT_EQ(rgba.size(), std::size_t{c.crop.width} * c.crop.height * 4) << c.label;
        // The box's offset in the part is its place in the frame less the crop's corner. These are
        // unsigned, and every crop here starts at or before the box.
        EXPECT_EQ(wrong_pixels(rgba, c.crop.width, c.crop.height, pixels, box.x - c.crop.x, box.y - c.crop.y, box.width,
                               box.height),
                  0)
            << c.label;
    }

    // A default FrameImage and no pixels make a blank picture, whose header is built directly with
    // an empty box.
    const auto blank = caption_image_file(640, 360, FrameImage{}, {});
    const CaptionImageHeader blank_header{640, 360, {}};
    const auto clear = overlay_image_file(blank, blank_header, {284, 24, 240, 40});
    ASSERT_TRUE(clear) << clear.error();
    write_file(dir.path() / "clear.tga", *clear);
    // Cut to 240 × 40, the blank picture gives that whole part as transparent zeros.
    EXPECT_EQ(decoded_rgba(dir.path() / "clear.tga"), std::string(240 * 40 * 4, '\0'));

    // Starting at x 302, the part misses the box's first two columns, so the cut is refused rather
    // than clipped.
    EXPECT_FALSE(overlay_image_file(picture, *header, {302, 40, 200, 6}).ok()) << "a box reaching out of the part";
    // With its last 7 bytes dropped, the picture must be caught as short, with this exact message.
    const std::vector<std::uint8_t> cut(picture.begin(), picture.end() - 7);
    const auto broken = overlay_image_file(cut, *header, {284, 24, 240, 40});
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error(), "the picture ends early");
}

TEST(CaptionImageFile, OtherFilesAreNotTakenForPictures) {
    testing::TempDir dir;
    const auto tga = dir.path() / "other.tga";
    // A true TGA, but ffmpeg's: no box of ours in it.
    const auto made = run_process("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "color=c=red:s=8x8,format=bgra", "-frames:v",
                                             "1", "file:" + tga.string()});
    // The ffmpeg-made TGA is a valid picture but carries no box, so it must be refused like the
    // others.
    ASSERT_TRUE(made && made->success());
    std::ofstream(dir.path() / "short.tga") << "TGA";
    // A 4 × 4 box of opaque white, 64 bytes, in an 8 × 8 frame. The byte changed next lies 18 + 14
    // bytes in: past TGA's fixed 18-byte header and into the image ID.
    auto ours = caption_image_file(8, 8, FrameImage{0, 4, 4, 4, 4}, std::vector<std::uint8_t>(64, 255));
    ours[18 + 14] = 'X';  // inside the image ID: "kavri-picture 8X8 4 4 4 4" no more
    write_file(dir.path() / "bent.tga", ours);
    // A foreign TGA, a three-byte file, our file with its ID changed and a file that does not
    // exist must each give an error, not a header.
    for (const char* name : {"other.tga", "short.tga", "bent.tga", "missing.tga"}) {
        const auto header = read_caption_image_header(dir.path() / name);
        EXPECT_FALSE(header.ok()) << name;
    }
}

TEST(CaptionImageNames, AreTheFrameNumberInSixDigitsAtLeast) {
    // Frame numbers are padded to six digits; wider numbers such as 1000000 keep all their digits.
    EXPECT_EQ(caption_image_name(0), "000000.tga");
    EXPECT_EQ(caption_image_name(42), "000042.tga");
    EXPECT_EQ(caption_image_name(1'000'000), "1000000.tga");
    // Any all-digit name before .tga is accepted, padded or not. An empty stem, another extension,
    // a non-digit or trailing text is refused.
    for (const char* name : {"000000.tga", "7.tga", "1000000.tga"}) EXPECT_TRUE(is_caption_image_name(name)) << name;
    for (const char* name : {".tga", "000000.png", "00a000.tga", "000000.tga.x", "frames.ffconcat"}) {
        EXPECT_FALSE(is_caption_image_name(name)) << name;
    }
}

// Through the command table, as the page calls it.
class FrameImages : public ::testing::Test {
protected:
    // Each test gets its frame folder from get_export_temp_dir, the same command the page uses, so
    // the writes go into a folder the program made.
    void SetUp() override {
        const auto reply = call_command("get_export_temp_dir");
        ASSERT_TRUE(reply.ok) << reply.json;
        folder_ = reply_value(reply).get<std::string>();
    }

    // One image as the command reads it: the frame index, then the box's place and size in the
    // frame.
    static json image(std::uint64_t index, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
        return {{"index", index}, {"x", x}, {"y", y}, {"width", w}, {"height", h}};
    }

    // Sends write_frame_images for folder_, with a 64 × 32 frame unless told otherwise. The pixels
    // may be JSON binary or base64 text.
    Reply write(json images, json pixels, std::uint32_t width = 64, std::uint32_t height = 32) const {
        return call_command("write_frame_images", {{"framesDir", folder_}, {"width", width}, {"height", height},
                                                   {"images", std::move(images)}, {"pixels", std::move(pixels)}});
    }

    // Members are built before SetUp runs, so tmp_ is in place before folder_ is asked for.
    testing::ScopedTmpdir tmp_;
    std::string folder_;
};

TEST_F(FrameImages, WritesOnePictureFileForEachImageFromBytesOrBase64) {
    std::vector<std::uint8_t> pixels;
    // 32 bytes for the 4 × 2 box (0, 8, … 248), then 12 bytes of 255 for the 1 × 3 box.
    for (int i = 0; i < 4 * 2 * 4; ++i) pixels.push_back(static_cast<std::uint8_t>(i * 8));  // a 4 x 2 box
    for (int i = 0; i < 1 * 3 * 4; ++i) pixels.push_back(255);                              // a 1 x 3 box
    // The 0 × 0 image at frame 0 takes no pixels, so frame 3 takes the first 32 bytes and frame 41
    // the last 12. Frame 41's box at (63, 29) ends exactly on the edge of the 64 × 32 frame.
    const json images = {image(0, 0, 0, 0, 0), image(3, 10, 20, 4, 2), image(41, 63, 29, 1, 3)};

    const auto from_bytes = write(images, json::binary(pixels));
    ASSERT_TRUE(from_bytes.ok) << from_bytes.json;
    // Success replies with JSON null, and every image, the blank one included, gets a file named
    // by its frame.
    EXPECT_EQ(from_bytes.json, "null");
    EXPECT_EQ(testing::names_in(folder_), (std::vector<std::string>{"000000.tga", "000003.tga", "000041.tga"}));
    // Frame 3's file must be, byte for byte, what caption_image_file makes from the first 32
    // bytes.
    const auto expected = caption_image_file(64, 32, {3, 10, 20, 4, 2}, std::span(pixels).first(32));
    EXPECT_EQ(testing::read_file(fs::path(folder_) / "000003.tga"), std::string(expected.begin(), expected.end()));

    // The same as base64 text, as a transport of JSON text carries it, over the files there.
    std::string raw(pixels.begin(), pixels.end());
    // The raw bytes go beside the frame folder, not into it, so they never count among its files.
    const fs::path raw_file = fs::path(folder_).parent_path() / "pixels.bin";
    std::ofstream(raw_file, std::ios::binary) << raw;
    // -w0 stops base64 from wrapping lines, so the text is a single string.
    const auto encoded = run_process("base64", {"-w0", raw_file.string()});
    ASSERT_TRUE(encoded && encoded->success());
    // Removing frame 3's file first makes the comparison below prove that the text request wrote
    // it again.
    fs::remove(fs::path(folder_) / "000003.tga");
    const auto from_text = write(images, encoded->out);
    ASSERT_TRUE(from_text.ok) << from_text.json;
    EXPECT_EQ(testing::read_file(fs::path(folder_) / "000003.tga"), std::string(expected.begin(), expected.end()));
}

TEST_F(FrameImages, AWrongRequestIsRefusedWholeAndWritesNothing) {
    // 16 bytes of 9: exactly one 2 × 2 box.
    const auto four = json::binary(std::vector<std::uint8_t>(4 * 4, 9));  // a 2 x 2 box
    struct Case {
        const char* label;
        json images;
        json pixels;
        std::uint32_t width, height;
        std::string message;
    };
    // Frame sizes of 0 or 65536 are out of range. A repeated frame index is out of order, so
    // indices must rise strictly. 63 + 2 = 65 passes the 64-pixel width, and 31 + 2 = 33 passes
    // the 32-pixel height. The pixel bytes must equal the need exactly: 2 × 2 + 1 × 1 = 5 pixels
    // is 20 bytes. Bad base64, a number array and a negative place fail while the arguments are
    // read, so they carry the command's own prefix.
    const std::vector<Case> table = {
        {"no frame", json::array({image(0, 0, 0, 0, 0)}), json::binary({}), 0, 32,
         "Invalid frame images: the frame size 0x32 is out of range"},
        {"too wide for TGA", json::array({image(0, 0, 0, 0, 0)}), json::binary({}), 65536, 32,
         "Invalid frame images: the frame size 65536x32 is out of range"},
        {"out of order", json::array({image(5, 0, 0, 2, 2), image(5, 0, 0, 0, 0)}), four, 64, 32,
         "Invalid frame images: image 1 (frame 5) is out of frame order"},
        {"past the right edge", json::array({image(0, 63, 0, 2, 2)}), four, 64, 32,
         "Invalid frame images: image 0 (frame 0) lies outside the 64x32 frame"},
        {"past the bottom", json::array({image(0, 0, 31, 2, 2)}), four, 64, 32,
         "Invalid frame images: image 0 (frame 0) lies outside the 64x32 frame"},
        {"too few pixels", json::array({image(0, 0, 0, 2, 2), image(1, 0, 0, 1, 1)}), four, 64, 32,
         "Invalid frame images: the pixels hold 16 bytes, the images need 20"},
        {"too many pixels", json::array({image(0, 0, 0, 1, 1)}), four, 64, 32,
         "Invalid frame images: the pixels hold 16 bytes, the images need 4"},
        {"broken base64", json::array({image(0, 0, 0, 0, 0)}), "AAA", 64, 32,
         "invalid args `pixels` for command `write_frame_images`: Invalid padding"},
        {"pixels as numbers", json::array({image(0, 0, 0, 0, 0)}), json::array({1, 2}), 64, 32,
         "invalid args `pixels` for command `write_frame_images`: invalid type: sequence, expected bytes or base64 text"},
        {"negative box", json::array({{{"index", 0}, {"x", -1}, {"y", 0}, {"width", 0}, {"height", 0}}}), four, 64, 32,
         "invalid args `images` for command `write_frame_images`: invalid value: integer `-1`, expected u32"},
    };
    // Every case writes into the same folder, so one stray file would show in the check after the
    // loop.
    for (const auto& c : table) {
        const auto reply = write(c.images, c.pixels, c.width, c.height);
        ASSERT_FALSE(reply.ok) << c.label;
        EXPECT_EQ(reply_value(reply), c.message) << c.label;
    }
    // No case leaves any file, not even one whose first image is valid.
    EXPECT_EQ(testing::names_in(folder_), std::vector<std::string>{});
}

TEST_F(FrameImages, OnlyIntoAFrameFolderOfThisProgram) {
    testing::TempDir elsewhere;
    const auto mine = elsewhere.path().string();
    // A folder this program did not make, and the parent of one it did make spelt with .., are
    // both refused, with the folder named as given.
    for (const auto& folder : {mine, (fs::path(folder_) / "..").string()}) {
        const auto reply = call_command("write_frame_images", {{"framesDir", folder}, {"width", 4}, {"height", 4},
                                                               {"images", json::array({image(0, 0, 0, 0, 0)})},
                                                               {"pixels", json::binary({})}});
        ASSERT_FALSE(reply.ok) << folder;
        EXPECT_EQ(reply_value(reply), "Write error for " + folder + ": Refused: not a frame folder of this program");
    }
    // The foreign folder stays empty.
    EXPECT_EQ(testing::names_in(mine), std::vector<std::string>{});

    // With the frame folder gone, the write fails with the system's message; only the start is
    // compared, as more text may follow.
    fs::remove_all(folder_);
    const auto gone = write(json::array({image(0, 0, 0, 0, 0)}), json::binary({}));
    ASSERT_FALSE(gone.ok);
    EXPECT_TRUE(reply_value(gone).get<std::string>().starts_with("Write error for " + folder_ + ": No such file or directory"))
        << gone.json;
}

}  // namespace
}  // namespace kavri
