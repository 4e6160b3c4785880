#include "core/video_probe.hpp"

#include <sys/stat.h>

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json_reader.hpp"
#include "core/json_writer.hpp"
#include "core/locations.hpp"
#include "core/process.hpp"

namespace kavri {

namespace {

using json = nlohmann::json;

const json* member(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::uint32_t dimension(const json& stream, const char* key, std::uint32_t fallback) {
    const json* value = member(stream, key);
    if (!value) return fallback;
    if (value->is_number_unsigned()) return static_cast<std::uint32_t>(value->get<std::uint64_t>());
    if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
        return static_cast<std::uint32_t>(value->get<std::int64_t>());
    }
    return fallback;
}

// The first stream of ffprobe's list whose codec_type is `type`.
const json* first_stream(const json& streams, std::string_view type) {
    for (const auto& stream : streams) {
        const json* kind = member(stream, "codec_type");
        if (kind && kind->is_string() && kind->get_ref<const std::string&>() == type) return &stream;
    }
    return nullptr;
}

double decimal_text(const json* value) {
    if (!value || !value->is_string()) return 0;
    return parse_decimal(value->get_ref<const std::string&>()).value_or(0);
}

}  // namespace

std::optional<double> parse_decimal(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '+' || text.front() == '-')) return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    // from_chars accepts "inf" and "nan"; a decimal number has a digit among its first two characters.
    const std::size_t sign = text.front() == '-' ? 1 : 0;
    if (text.size() <= sign) return std::nullopt;
    const char first = text[sign];
    if (!(first >= '0' && first <= '9') && first != '.') return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

double parse_frame_rate(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const auto slash = text.find('/', start);
        pieces.push_back(text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    if (pieces.size() == 2) {
        const double numerator = parse_decimal(pieces[0]).value_or(30);
        const double denominator = parse_decimal(pieces[1]).value_or(1);
        return denominator > 0 ? numerator / denominator : 30;
    }
    return parse_decimal(text).value_or(30);
}

std::string file_name_of(std::string_view path) {
    std::string_view last;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        const auto component = path.substr(start, slash - start);
        if (!component.empty() && component != ".") last = component;
        start = slash + 1;
    }
    if (last == "..") return "";
    return valid_utf8(last);
}

std::string media_file_argument(const std::string& path) {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(path, ec);
    return "file:" + (ec ? path : absolute.native());
}

Result<MediaProbe> media_from_probe(std::string_view probe_json, const std::string& path) {
    auto parsed = parse_json(probe_json);
    if (!parsed) return fail("JSON parse error: " + parsed.error());
    const json& root = *parsed;

    const json* streams = member(root, "streams");
    if (!streams || !streams->is_array()) return fail("No streams");
    const json* video = first_stream(*streams, "video");
    if (!video) return fail("No video");

    MediaProbe probe;
    if (const json* audio = first_stream(*streams, "audio")) {
        const json* audio_codec = member(*audio, "codec_name");
        if (audio_codec && audio_codec->is_string()) probe.audio_codec = audio_codec->get<std::string>();
    }
    VideoInfo& info = probe.video;
    info.path = path;
    info.filename = file_name_of(path);
    info.width = dimension(*video, "width", 1920);
    info.height = dimension(*video, "height", 1080);
    const json* codec = member(*video, "codec_name");
    info.codec = codec && codec->is_string() ? codec->get<std::string>() : "unknown";
    const json* rate = member(*video, "r_frame_rate");
    info.fps = parse_frame_rate(rate && rate->is_string() ? rate->get_ref<const std::string&>() : "30/1");

    const json* format = member(root, "format");
    static const json no_members = json::object();
    const json& container = format && format->is_object() ? *format : no_members;
    info.duration = decimal_text(member(container, "duration"));
    info.file_size_mb = decimal_text(member(container, "size")) * (1.0 / 1048576.0);
    return probe;
}

Result<Done> check_media_file(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return fail(std::string(kNotARegularFile) + path);
    return Done{};
}

Result<MediaProbe> probe_media(const std::string& path) {
    if (auto checked = check_media_file(path); !checked) return fail(checked.error());
    auto run = run_process(ffprobe_path(), {"-v", "quiet", "-print_format", "json", "-show_format",
                                            "-show_streams", media_file_argument(path)});
    if (!run) return fail("FFprobe error: " + run.error() + ". Install FFmpeg.");
    if (!run->success()) return fail("FFprobe failed");
    return media_from_probe(run->out, path);
}

Result<VideoInfo> probe_video_info(const std::string& path) {
    auto probe = probe_media(path);
    if (!probe) return fail(probe.error());
    return std::move(probe->video);
}

}  // namespace kavri
