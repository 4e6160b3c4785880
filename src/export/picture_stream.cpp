/*
 * Writes a minimal Matroska stream by hand. Each EBML element is an ID, an 8-byte size and a
 * payload, and nesting is done by building the child into a string first and wrapping it.
 * picture_stream_header writes the EBML head, a Segment of unknown size, Info with a microsecond
 * timecode scale, and one uncompressed BGRA video track. picture_cluster_head writes each
 * picture's Cluster and SimpleBlock head, whose sizes already count the picture bytes that the
 * caller writes right after it.
 */
#include "export/picture_stream.hpp"

#include <cmath>

namespace kavri {

namespace {

// Element IDs (their own length prefix included, as written).
constexpr std::uint32_t kEbml = 0x1A45DFA3;
constexpr std::uint32_t kEbmlVersion = 0x4286;
constexpr std::uint32_t kEbmlReadVersion = 0x42F7;
constexpr std::uint32_t kEbmlMaxIdLength = 0x42F2;
constexpr std::uint32_t kEbmlMaxSizeLength = 0x42F3;
constexpr std::uint32_t kDocType = 0x4282;
constexpr std::uint32_t kDocTypeVersion = 0x4287;
constexpr std::uint32_t kDocTypeReadVersion = 0x4285;
constexpr std::uint32_t kSegment = 0x18538067;
constexpr std::uint32_t kInfo = 0x1549A966;
constexpr std::uint32_t kTimecodeScale = 0x2AD7B1;
constexpr std::uint32_t kTracks = 0x1654AE6B;
constexpr std::uint32_t kTrackEntry = 0xAE;
constexpr std::uint32_t kTrackNumber = 0xD7;
constexpr std::uint32_t kTrackUid = 0x73C5;
constexpr std::uint32_t kTrackType = 0x83;
constexpr std::uint32_t kCodecId = 0x86;
constexpr std::uint32_t kVideo = 0xE0;
constexpr std::uint32_t kPixelWidth = 0xB0;
constexpr std::uint32_t kPixelHeight = 0xBA;
constexpr std::uint32_t kColourSpace = 0x2EB524;
constexpr std::uint32_t kCluster = 0x1F43B675;
constexpr std::uint32_t kTimecode = 0xE7;
constexpr std::uint32_t kSimpleBlock = 0xA3;

// TimecodeScale counts nanoseconds per tick, so 1000 makes ticks microseconds, and frame_start_us
// values go in unchanged.
constexpr std::uint64_t kNanosecondsPerTick = 1000;  // times in microseconds

void put_id(std::string& out, std::uint32_t id) {
    // Matroska IDs carry their own length marker, so the byte count follows from the value: 0x4286
    // becomes 42 86, and 0x1A45DFA3 becomes four bytes.
    int bytes = id > 0xFFFFFF ? 4 : id > 0xFFFF ? 3 : id > 0xFF ? 2 : 1;
    while (bytes-- > 0) out.push_back(static_cast<char>((id >> (8 * bytes)) & 0xFF));
}

// An element size as an 8-byte variable-length integer: long enough for any
// picture, and one form for all.
void put_size(std::string& out, std::uint64_t size) {
    // A first byte of 0x01 marks an 8-byte length, and the remaining seven bytes hold the size
    // big-endian. Example: 5 is written as 01 00 00 00 00 00 00 05.
    out.push_back(static_cast<char>(0x01));
    for (int shift = 48; shift >= 0; shift -= 8) out.push_back(static_cast<char>((size >> shift) & 0xFF));
}

void put_element(std::string& out, std::uint32_t id, const std::string& payload) {
    put_id(out, id);
    put_size(out, payload.size());
    out += payload;
}

// The shortest big-endian form, at least one byte: 0 gives 00, and 1000 gives 03 E8.
std::string unsigned_payload(std::uint64_t value) {
    std::string bytes;
    int length = 1;
    while (length < 8 && (value >> (8 * length)) != 0) ++length;
    while (length-- > 0) bytes.push_back(static_cast<char>((value >> (8 * length)) & 0xFF));
    return bytes;
}

void put_unsigned(std::string& out, std::uint32_t id, std::uint64_t value) { put_element(out, id, unsigned_payload(value)); }

}  // namespace

std::string picture_stream_header(std::uint32_t width, std::uint32_t height) {
    std::string ebml;
    put_unsigned(ebml, kEbmlVersion, 1);
    put_unsigned(ebml, kEbmlReadVersion, 1);
    put_unsigned(ebml, kEbmlMaxIdLength, 4);
    // Matches put_size, which writes every size in 8 bytes.
    put_unsigned(ebml, kEbmlMaxSizeLength, 8);
    put_element(ebml, kDocType, "matroska");
    put_unsigned(ebml, kDocTypeVersion, 4);
    put_unsigned(ebml, kDocTypeReadVersion, 2);

    std::string info;
    put_unsigned(info, kTimecodeScale, kNanosecondsPerTick);

    std::string video;
    put_unsigned(video, kPixelWidth, width);
    put_unsigned(video, kPixelHeight, height);
    // Names the raw pixel layout of the V_UNCOMPRESSED track.
    put_element(video, kColourSpace, "BGRA");
    std::string track;
    put_unsigned(track, kTrackNumber, 1);
    put_unsigned(track, kTrackUid, 1);
    put_unsigned(track, kTrackType, 1);  // video
    put_element(track, kCodecId, "V_UNCOMPRESSED");
    put_element(track, kVideo, video);
    std::string entry;
    put_element(entry, kTrackEntry, track);

    std::string out;
    put_element(out, kEbml, ebml);
    put_id(out, kSegment);
    out.append("\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8);  // unknown size: the stream ends when the pipe does
    put_element(out, kInfo, info);
    put_element(out, kTracks, entry);
    return out;
}

std::string picture_cluster_head(std::uint64_t time_us, std::uint64_t bytes) {
    // The block's head: track 1, a time relative to the cluster's of 0, a key frame.
    constexpr char kBlockHead[] = {static_cast<char>(0x81), 0, 0, static_cast<char>(0x80)};
    std::string timecode;
    put_unsigned(timecode, kTimecode, time_us);
    std::string block;
    put_id(block, kSimpleBlock);
    // The block's size counts its 4-byte head plus the picture bytes that are not in this string.
    // Example: bytes 400 gives a size of 404.
    put_size(block, sizeof kBlockHead + bytes);
    block.append(kBlockHead, sizeof kBlockHead);

    std::string out;
    put_id(out, kCluster);
    // The cluster's size likewise covers the timecode element, the whole SimpleBlock and the
    // picture. The caller must therefore write exactly `bytes` bytes next, or the stream's framing
    // breaks.
    put_size(out, timecode.size() + block.size() + bytes);
    return out + timecode + block;
}

std::uint64_t frame_start_us(std::uint64_t index, double fps) {
    // Example: frame 1 at 30000/1001 fps gives 33366.67 µs, which rounds down to 33366.
    return static_cast<std::uint64_t>(std::floor(static_cast<double>(index) * 1e6 / fps));
}

}  // namespace kavri
