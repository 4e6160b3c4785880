#pragma once

// The page's caption pictures: our own protocol between the page's frame
// exporter and the backend, beside the frame batches (which work as before).
// The page draws every frame, but sends a picture only where it differs from
// the frame before, cut to the box that holds the caption, as raw RGBA the
// way WebGL keeps it (premultiplied alpha, rows top to bottom), with the
// frame from which it shows. That spares the page the PNG encoding of whole
// frames, the bridge their base64 text, and ffmpeg a decoding per frame.
//
// Each picture becomes one file in the frame folder, named by its first
// frame ("000042.tga"): its box as run-length coded TGA (BGRA, straight
// alpha, top row first, no packet across rows), the frame's size and the
// box's place in the image ID field ("kavri-picture FW FH X Y W H"); a blank
// frame is one transparent pixel with an empty box. The overlay export cuts
// them all to the part of the frame that any of them covers and lays them
// over the video for their durations (frame_overlay_export.hpp).

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/records.hpp"
#include "core/result.hpp"

namespace kavri {

inline constexpr std::string_view kInvalidFrameImages = "Invalid frame images: ";

// TGA keeps sizes in 16 bits.
inline constexpr std::uint32_t kMaxFrameSide = 65535;

struct FrameImagesRequest {
    std::string frames_dir;
    std::uint32_t width = 0;   // the frame's, the video's size
    std::uint32_t height = 0;
    std::vector<FrameImage> images;    // frame indices strictly rising
    std::vector<std::uint8_t> pixels;  // each image's box, one after another, 4 bytes a pixel
};

// Checks the whole request first (the frame folder as the frame batches do;
// then kInvalidFrameImages + what is wrong), then writes the pictures in
// parallel and answers when all are written, or with "Write error for PATH:
// CAUSE" of the earliest failing picture.
Result<Done> write_frame_images(const FrameImagesRequest& request);

// Everything wrong with a request before a file is touched (kInvalidFrameImages + what).
Result<Done> check_frame_images(const FrameImagesRequest& request);

// Lays the box `image` (its premultiplied RGBA rows) into `canvas`, straight
// BGRA rows of `canvas_width` pixels whose top left corner lies at
// (`left`, `top`) of the frame; the box must lie within the canvas.
void place_picture(std::span<std::uint8_t> canvas, std::uint32_t canvas_width, std::uint32_t left, std::uint32_t top,
                   const FrameImage& image, std::span<const std::uint8_t> premultiplied_rgba);

// The straight colour of a premultiplied one with `alpha` above 0, as the
// browsers' PNG encoder (Skia's raster pipeline) computes it in single
// precision: both scaled to 0..1, the colour times the reciprocal of the
// alpha, clamped, rounded half to even. So a picture holds, byte for byte,
// what the page's PNG of the same canvas would.
std::uint8_t straight_colour(std::uint32_t colour, std::uint32_t alpha);

// "000042.tga": the file of the picture shown from frame `index` on.
std::string caption_image_name(std::uint64_t index);

// Digits and ".tga", as caption_image_name writes them.
bool is_caption_image_name(std::string_view name);

// The file of one picture of the `width` x `height` frame: the image's box,
// which `premultiplied_rgba` fills (box width x height x 4 bytes).
std::vector<std::uint8_t> caption_image_file(std::uint32_t width, std::uint32_t height, const FrameImage& image,
                                             std::span<const std::uint8_t> premultiplied_rgba);

// The frame size and box of a picture file, from its header; `index` of the
// box is left 0. Fails with the cause when the file is not a caption picture.
struct CaptionImageHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    FrameImage box;
};
Result<CaptionImageHeader> read_caption_image_header(const std::filesystem::path& file);

// A part of the frame.
struct CropBox {
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
    bool operator==(const CropBox&) const = default;
};

// The picture (a file as caption_image_file makes it, with its `header`) as
// a TGA of the part `crop` of the frame, which must hold its box: the box's
// rows taken as they are, transparency around them. Fails with the cause when
// the picture does not fit or is broken.
Result<std::vector<std::uint8_t>> overlay_image_file(std::span<const std::uint8_t> picture,
                                                     const CaptionImageHeader& header, const CropBox& crop);

}  // namespace kavri
