/*
 * Turns the page's caption boxes, premultiplied RGBA, into run-length coded TGA picture files, and
 * reads those files back for the overlay export. write_frame_images runs write_images as work.
 * write_images first validates the whole request with check, opens the frame folder once through
 * FrameFolders, and then encodes and writes each box as its own step of run_frame_steps. The image
 * ID of each file carries the frame size and the box, which read_caption_image_header parses back.
 * overlay_image_file copies a picture's row packets unchanged into a wider crop and pads them with
 * transparent run packets. straight_table caches the unpremultiply for every alpha and colour.
 */
#include "export/frame_images.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "core/process.hpp"
#include "core/shutdown.hpp"
#include "export/frame_batch.hpp"
#include "export/frame_folder.hpp"

namespace kavri {

namespace {

constexpr std::string_view kSuffix = ".tga";
constexpr std::string_view kPictureTag = "kavri-picture";

// TGA: run-length coded true colour, 32 bits a pixel, 8 of them alpha, top row first.
constexpr std::uint8_t kRleTrueColour = 10;
constexpr std::uint8_t kDepth = 32;
// 0x20 puts the origin at the top left, so rows run top first; the low four bits count the 8 alpha
// bits of each pixel.
constexpr std::uint8_t kDescriptor = 0x20 | 8;
constexpr std::size_t kHeaderSize = 18;
// A packet header keeps its pixel count minus one in 7 bits, so no packet holds more than 128
// pixels.
constexpr std::size_t kMaxPacket = 128;

Error invalid(const std::string& why) { return fail(std::string(kInvalidFrameImages) + why); }

// Writes the low byte first and keeps only 16 bits; check bounds every frame side at
// kMaxFrameSide, so sizes fit.
void put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

std::uint32_t get16(const std::uint8_t* at) { return at[0] | (at[1] << 8); }

// Writes the word's bytes lowest first, whatever the host's byte order. A word built as B | G<<8 |
// R<<16 | A<<24 therefore lands in the file as B, G, R, A.
void put_pixel(std::vector<std::uint8_t>& out, std::uint32_t bgra) {
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(bgra), static_cast<std::uint8_t>(bgra >> 8),
                                   static_cast<std::uint8_t>(bgra >> 16), static_cast<std::uint8_t>(bgra >> 24)};
    out.insert(out.end(), bytes, bytes + 4);
}

// One row as TGA packets: repeats of a pixel as run packets, the rest as raw
// packets, neither longer than 128 pixels nor reaching into the next row.
void encode_row(const std::uint32_t* row, std::size_t count, std::vector<std::uint8_t>& out) {
    // Example: the row A A A B C C becomes a run packet 0x82 with A, a raw packet 0x00 with B, and
    // a run packet 0x81 with C.
    std::size_t i = 0;
    while (i < count) {
        std::size_t run = 1;
        while (i + run < count && run < kMaxPacket && row[i + run] == row[i]) ++run;
        // Two equal pixels already make a run: one 5-byte packet costs less than the 9 bytes of a
        // raw packet of two.
        if (run >= 2) {
            out.push_back(static_cast<std::uint8_t>(0x80 | (run - 1)));
            put_pixel(out, row[i]);
            i += run;
            continue;
        }
        const std::size_t start = i;
        while (i < count && i - start < kMaxPacket && !(i + 1 < count && row[i + 1] == row[i])) ++i;
        // Without the high bit, this is a raw packet with a count minus one, followed by its
        // pixels as they are.
        out.push_back(static_cast<std::uint8_t>(i - start - 1));
        for (std::size_t k = start; k < i; ++k) put_pixel(out, row[k]);
    }
}

// [alpha][premultiplied colour] -> straight colour.
const std::array<std::array<std::uint8_t, 256>, 256>& straight_table() {
    // Built once, on first use. Row 0 stays zero and is never read, because straight_bgra answers
    // 0 for alpha 0.
    static const auto table = [] {
        std::array<std::array<std::uint8_t, 256>, 256> t{};
        for (std::uint32_t a = 1; a < 256; ++a) {
            for (std::uint32_t c = 0; c < 256; ++c) t[a][c] = straight_colour(c, a);
        }
        return t;
    }();
    return table;
}

// Premultiplied RGBA to straight BGRA as one little-endian word.
std::uint32_t straight_bgra(const std::uint8_t* rgba, const std::array<std::array<std::uint8_t, 256>, 256>& table) {
    const std::uint32_t a = rgba[3];
    // A fully transparent pixel becomes the all-zero word, the same bytes put_clear writes, so
    // clear areas form long runs.
    if (a == 0) return 0;
    const auto& row = table[a];
    // The input is R, G, B, A. Blue, rgba[2], goes to the low byte so that put_pixel writes B
    // first.
    return row[rgba[2]] | (row[rgba[1]] << 8) | (std::uint32_t{row[rgba[0]]} << 16) | (a << 24);
}

// The image ID of a picture: "kavri-picture FW FH X Y W H", the frame's size and the box in it.
std::string picture_id(std::uint32_t width, std::uint32_t height, const FrameImage& box) {
    // Example: a 1920x1080 frame with the box at (100, 900), 400x60, gives "kavri-picture 1920
    // 1080 100 900 400 60". Six 32-bit numbers keep the ID far below the 255 bytes its length byte
    // allows.
    std::string id(kPictureTag);
    for (const auto value : {width, height, box.x, box.y, box.width, box.height}) {
        id.push_back(' ');
        id.append(std::to_string(value));
    }
    return id;
}

void put_header(std::vector<std::uint8_t>& out, std::uint32_t width, std::uint32_t height, std::string_view id) {
    // The ID follows the 18 header bytes, so pixel data starts at kHeaderSize plus this byte; both
    // overlay_image_file and read_caption_image_header rely on that.
    out.push_back(static_cast<std::uint8_t>(id.size()));
    out.push_back(0);  // no colour map
    out.push_back(kRleTrueColour);
    out.insert(out.end(), 5, 0);  // colour map fields, all zero
    put16(out, 0);                // origin
    put16(out, 0);
    put16(out, width);
    put16(out, height);
    out.push_back(kDepth);
    out.push_back(kDescriptor);
    out.insert(out.end(), id.begin(), id.end());
}

// Transparent pixels as run packets.
void put_clear(std::vector<std::uint8_t>& out, std::uint64_t count) {
    // Example: 300 pixels become three run packets of 128, 128 and 44, each a header 0x80|(n-1)
    // and four zero bytes; 0 pixels write nothing.
    for (; count > 0; count -= std::min<std::uint64_t>(count, kMaxPacket)) {
        out.push_back(static_cast<std::uint8_t>(0x80 | (std::min<std::uint64_t>(count, kMaxPacket) - 1)));
        out.insert(out.end(), 4, 0);
    }
}

// Computed in 64 bits, so the product cannot wrap.
std::uint64_t box_bytes(const FrameImage& image) { return std::uint64_t{image.width} * image.height * 4; }

// Everything wrong with the request, before a file is touched.
Result<Done> check(const FrameImagesRequest& request) {
    const auto size = std::to_string(request.width) + "x" + std::to_string(request.height);
    if (request.width == 0 || request.height == 0 || request.width > kMaxFrameSide || request.height > kMaxFrameSide) {
        return invalid("the frame size " + size + " is out of range");
    }
    std::uint64_t needed = 0;
    for (std::size_t i = 0; i < request.images.size(); ++i) {
        const auto& image = request.images[i];
        const auto which = "image " + std::to_string(i) + " (frame " + std::to_string(image.index) + ")";
        // Indices must rise strictly, so no two pictures share a file name and the offsets follow
        // the pixel order.
        if (i > 0 && image.index <= request.images[i - 1].index) return invalid(which + " is out of frame order");
        // The sums are taken in 64 bits so that a large x plus a width cannot wrap past the check.
        if (std::uint64_t{image.x} + image.width > request.width || std::uint64_t{image.y} + image.height > request.height) {
            return invalid(which + " lies outside the " + size + " frame");
        }
        needed += box_bytes(image);
    }
    // The pixel buffer must match exactly. Example: boxes of 10x2 and 3x3 need 80 + 36 = 116
    // bytes.
    if (needed != request.pixels.size()) {
        return invalid("the pixels hold " + std::to_string(request.pixels.size()) + " bytes, the images need " +
                       std::to_string(needed));
    }
    return Done{};
}

Result<Done> write_images(const FrameImagesRequest& request) {
    if (auto checked = check(request); !checked) return checked;
    FrameFolders folders;
    const auto folder = folders.folder(request.frames_dir);
    if (!folder) {
        // A folder refused by FrameFolders is reported as not a frame folder, rather than with the
        // frame-file wording.
        const bool refused = folder.error() == kNotAFrameFile;
        return fail("Write error for " + request.frames_dir + ": " +
                    (refused ? std::string("Refused: not a frame folder of this program") : folder.error()));
    }
    std::vector<std::string> names;
    std::vector<std::size_t> offsets;
    names.reserve(request.images.size());
    offsets.reserve(request.images.size());
    // Offsets are worked out up front so that each parallel step can slice its own box; in the
    // example above, 0 and 80.
    std::size_t offset = 0;
    for (const auto& image : request.images) {
        names.push_back(caption_image_name(image.index));
        offsets.push_back(offset);
        offset += box_bytes(image);
    }
    const auto path_of = [&](std::size_t i) { return request.frames_dir + "/" + names[i]; };
    // Each step reads only its own name, offset and box, and the names vector outlives every step,
    // so the c_str pointers stay valid.
    return run_frame_steps(request.images.size(), [&](std::size_t i) -> Result<Done> {
        // Checked before each picture, so the program's end stops the batch between pictures.
        if (program_closing()) return fail(std::string(kProgramClosing));
        const auto& image = request.images[i];
        const auto bytes = caption_image_file(request.width, request.height, image,
                                              std::span(request.pixels).subspan(offsets[i], box_bytes(image)));
        if (auto written = write_frame({*folder, names[i].c_str()}, bytes); !written) {
            return fail("Write error for " + path_of(i) + ": " + written.error());
        }
        return Done{};
    });
}

}  // namespace

Result<Done> check_frame_images(const FrameImagesRequest& request) { return check(request); }

void place_picture(std::span<std::uint8_t> canvas, std::uint32_t canvas_width, std::uint32_t left, std::uint32_t top,
                   const FrameImage& image, std::span<const std::uint8_t> premultiplied_rgba) {
    const auto& table = straight_table();
    for (std::uint32_t row = 0; row < image.height; ++row) {
        const auto* from = premultiplied_rgba.data() + std::size_t{row} * image.width * 4;
        // The box's place is taken relative to the canvas corner. Example: a canvas at (100, 50),
        // 400 wide, and a box at (120, 60): its first pixel lands at byte ((10 + 0) × 400 + 20) ×
        // 4 = 16080.
        auto* to = canvas.data() + ((std::size_t{image.y - top} + row) * canvas_width + (image.x - left)) * 4;
        for (std::uint32_t x = 0; x < image.width; ++x, from += 4, to += 4) {
            const auto word = straight_bgra(from, table);
            std::memcpy(to, &word, 4);  // little-endian: B, G, R, A
        }
    }
}

std::uint8_t straight_colour(std::uint32_t colour, std::uint32_t alpha) {
    constexpr float kToUnit = 1.0f / 255.0f;
    const float unit = static_cast<float>(colour) * kToUnit;
    // alpha is above 0 here, as straight_table only calls this with alpha from 1 up, so the
    // reciprocal is finite.
    const float reciprocal = 1.0f / (static_cast<float>(alpha) * kToUnit);
    // The clamp keeps a colour greater than its alpha at 1, so it gives 255; equal colour and
    // alpha also give 255.
    const float value = std::clamp(unit * reciprocal, 0.0f, 1.0f);
    // lrint rounds in the current rounding mode, which by default is to nearest with ties to even.
    return static_cast<std::uint8_t>(std::lrint(value * 255.0f));
}

std::string caption_image_name(std::uint64_t index) {
    char name[32];
    // Six digits at least; larger indices simply grow, so 1234567 gives "1234567.tga". 32 bytes
    // hold any 64-bit index.
    std::snprintf(name, sizeof name, "%06llu.tga", static_cast<unsigned long long>(index));
    return name;
}

bool is_caption_image_name(std::string_view name) {
    // ".tga" alone, with no digits, is refused.
    if (name.size() <= kSuffix.size() || !name.ends_with(kSuffix)) return false;
    name.remove_suffix(kSuffix.size());
    // Leading zeros are accepted here; caption_images_in compares the name against
    // caption_image_name as well.
    return name.find_first_not_of("0123456789") == std::string_view::npos;
}

std::vector<std::uint8_t> caption_image_file(std::uint32_t width, std::uint32_t height, const FrameImage& image,
                                             std::span<const std::uint8_t> premultiplied_rgba) {
    const bool blank = image.width == 0 || image.height == 0;
    // A blank picture keeps an all-zero box in its ID, which read_caption_image_header then
    // expects with a 1x1 image.
    const FrameImage box = blank ? FrameImage{} : FrameImage{0, image.x, image.y, image.width, image.height};
    std::vector<std::uint8_t> out;
    // Only an estimate of the encoded size; the vector grows if the rows need more.
    out.reserve(kHeaderSize + 64 + box_bytes(box) * 5 / 4 + 5);
    // TGA has no empty picture: a blank one is a single transparent pixel.
    put_header(out, blank ? 1 : box.width, blank ? 1 : box.height, picture_id(width, height, box));
    if (blank) {
        put_clear(out, 1);
        return out;
    }
    const auto& table = straight_table();
    // A row is converted to whole words first, so that encode_row can compare pixels with one
    // comparison each.
    std::vector<std::uint32_t> row(box.width);
    for (std::uint32_t y = 0; y < box.height; ++y) {
        const std::uint8_t* source = premultiplied_rgba.data() + std::size_t{y} * box.width * 4;
        for (std::uint32_t x = 0; x < box.width; ++x) row[x] = straight_bgra(source + std::size_t{x} * 4, table);
        encode_row(row.data(), row.size(), out);
    }
    return out;
}

Result<std::vector<std::uint8_t>> overlay_image_file(std::span<const std::uint8_t> picture,
                                                     const CaptionImageHeader& header, const CropBox& crop) {
    const auto& box = header.box;
    const bool blank = box.width == 0 || box.height == 0;
    // The box must lie within the crop, in 64-bit sums; a blank picture needs no place.
    if (!blank && (box.x < crop.x || box.y < crop.y || std::uint64_t{box.x} + box.width > std::uint64_t{crop.x} + crop.width ||
                   std::uint64_t{box.y} + box.height > std::uint64_t{crop.y} + crop.height)) {
        return fail("the picture lies outside the part laid over the video");
    }
    std::vector<std::uint8_t> out;
    out.reserve(kHeaderSize + 64 + picture.size() + std::size_t{crop.height} * 20);
    put_header(out, crop.width, crop.height, picture_id(header.width, header.height, box));
    // The fully transparent row is encoded once and copied for every row outside the box.
    std::vector<std::uint8_t> clear_row;
    put_clear(clear_row, crop.width);
    // Data starts after the header and the ID. An empty picture starts at 0, and the loop below
    // then reports that it ends early.
    std::size_t at = picture.empty() ? 0 : kHeaderSize + picture[0];
    for (std::uint32_t y = 0; y < crop.height; ++y) {
        const std::uint32_t frame_y = crop.y + y;
        if (blank || frame_y < box.y || frame_y >= box.y + box.height) {
            out.insert(out.end(), clear_row.begin(), clear_row.end());
            continue;
        }
        // The transparency left of the box; when the box touches the crop's left edge, this writes
        // nothing.
        put_clear(out, box.x - crop.x);
        // The box's row: its packets, which end with it.
        const std::size_t row_start = at;
        // Walks the packets without decoding them: a run packet is 5 bytes and a raw one is 1 +
        // 4n. For example, 0x82 is 3 pixels in 5 bytes, and 0x02 is 3 pixels in 13 bytes. Since
        // caption_image_file never lets a packet cross a row, a packet that overshoots the box's
        // width is refused.
        for (std::uint32_t pixels = 0; pixels < box.width;) {
            if (at >= picture.size()) return fail("the picture ends early");
            const std::uint32_t count = (picture[at] & 0x7F) + 1u;
            const std::size_t size = picture[at] & 0x80 ? 5 : 1 + std::size_t{count} * 4;
            if (at + size > picture.size()) return fail("the picture ends early");
            if (pixels + count > box.width) return fail("the picture's rows are broken");
            at += size;
            pixels += count;
        }
        // The box's pixels are the same in the crop, so their bytes are copied as they stand.
        out.insert(out.end(), picture.begin() + static_cast<std::ptrdiff_t>(row_start),
                   picture.begin() + static_cast<std::ptrdiff_t>(at));
        // Example: a crop at x 96, 420 wide, and a box at x 100, 400 wide, get 4 clear pixels on
        // the left and 16 on the right.
        put_clear(out, std::uint64_t{crop.x} + crop.width - box.x - box.width);
    }
    return out;
}

Result<CaptionImageHeader> read_caption_image_header(const std::filesystem::path& file) {
    // O_NOFOLLOW refuses a symlink as the file itself.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return fail(os_error_text(errno));
    // The header plus the longest ID that its one length byte can count.
    std::uint8_t head[kHeaderSize + 255];
    std::size_t got = 0;
    // Reads until the buffer is full, the file ends, or an error occurs; a short read leaves got
    // small, and that is checked below.
    while (got < sizeof head) {
        const auto n = ::read(fd, head + got, sizeof head - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    const std::string not_ours = file.filename().string() + " is not a caption picture";
    // The same type fields that put_header writes, and an ID that was read in full.
    if (got < kHeaderSize || head[1] != 0 || head[2] != kRleTrueColour || head[16] != kDepth ||
        head[17] != kDescriptor || got < kHeaderSize + head[0]) {
        return fail(not_ours);
    }
    CaptionImageHeader header;
    const std::uint32_t image_width = get16(head + 12), image_height = get16(head + 14);
    // "kavri-picture FW FH X Y W H"
    std::string_view id(reinterpret_cast<const char*>(head + kHeaderSize), head[0]);
    if (!id.starts_with(kPictureTag)) return fail(not_ours);
    id.remove_prefix(kPictureTag.size());
    std::uint32_t* fields[] = {&header.width, &header.height, &header.box.x, &header.box.y, &header.box.width,
                               &header.box.height};
    // Each field needs exactly one leading space. from_chars refuses signs, non-digits and values
    // beyond 32 bits.
    for (auto* field : fields) {
        if (!id.starts_with(' ')) return fail(not_ours);
        id.remove_prefix(1);
        const auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), *field);
        if (error != std::errc()) return fail(not_ours);
        id.remove_prefix(static_cast<std::size_t>(end - id.data()));
    }
    const auto& box = header.box;
    const bool blank = box.width == 0 || box.height == 0;
    // No text may follow the six fields, the box must lie in the frame, and the stored image must
    // be the box, or 1x1 when the box is blank.
    if (!id.empty() || std::uint64_t{box.x} + box.width > header.width ||
        std::uint64_t{box.y} + box.height > header.height ||
        (blank ? image_width != 1 || image_height != 1 : image_width != box.width || image_height != box.height)) {
        return fail(not_ours);
    }
    return header;
}

// As running work, like the frame batches: the program's end stops it between
// pictures, waits for it, and then removes the folder.
Result<Done> write_frame_images(const FrameImagesRequest& request) {
    return run_as_work([&] { return write_images(request); });
}

}  // namespace kavri
