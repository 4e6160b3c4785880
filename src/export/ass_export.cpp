#include "export/ass_export.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <span>
#include <system_error>

#include "core/locations.hpp"
#include "core/process.hpp"
#include "core/shutdown.hpp"
#include "core/video_probe.hpp"
#include "export/ass_document.hpp"
#include "export/encoder_detection.hpp"
#include "export/export_run.hpp"
#include "export/frame_folder.hpp"

namespace kavri {

namespace {

namespace fs = std::filesystem;

// One value of a filter's option list, read by ffmpeg's option parser:
// everything inside single quotes is literal, so a quote in the value closes
// the quotation, is given escaped, and opens it again.
std::string quoted_option_value(std::string_view value) {
    std::string out = "'";
    for (const char c : value) {
        if (c == '\'') {
            out += R"('\'')";
        } else {
            out.push_back(c);
        }
    }
    return out + "'";
}

// A filter's whole option list as one argument of the filter graph, whose
// parser ends it at "[", "]", ",", ";" and reads quotes and backslashes
// itself.
std::string escaped_for_filter_graph(std::string_view options) {
    constexpr std::string_view kSpecial = R"(\'[],;)";
    std::string out;
    for (const char c : options) {
        if (kSpecial.find(c) != std::string_view::npos) out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

void remove_document(const fs::path& path) { ::unlink(path.c_str()); }  // a failure changes nothing for the caller

std::optional<fs::path> present_fonts_folder() {
    std::error_code ec;
    auto fonts = fs::absolute(fonts_dir(), ec);
    if (ec || !is_present(fonts)) return std::nullopt;
    return fonts;
}

}  // namespace

std::string ass_filter(const fs::path& document, const std::optional<fs::path>& fonts) {
    std::string options = "filename=" + quoted_option_value(document.native());
    if (fonts) options += ":fontsdir=" + quoted_option_value(fonts->native());
    return "ass=" + escaped_for_filter_graph(options);
}

Result<fs::path> write_ass_document(std::string_view document) {
    const auto file = create_fresh_temporary(kAssDocumentPrefix, kAssDocumentSuffix, [](const char* path) {
        return ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    });
    if (!file) return fail(std::string(kAssWriteError) + file.error());
    auto written = write_all(file->handle, document);
    // A failed close can be the first report of a failed write.
    if (::close(file->handle) != 0 && errno != EINTR && written) written = fail(os_error_text(errno));
    if (!written) {
        remove_document(file->path);
        return fail(std::string(kAssWriteError) + written.error());
    }
    return file->path;
}

namespace {

Result<std::string> burn_in(AppHandle& app, const AssExportRequest& request, const ExportTools& tools) {
    const auto probe = probe_media(request.video_path);
    if (!probe) return fail(probe.error());
    const VideoInfo& info = probe->video;
    if (is_same_file(request.video_path, request.output_path)) return fail(std::string(kOutputIsSource));
    const auto document =
        write_ass_document(generate_ass_subtitles(request.words, request.style, info.width, info.height));
    if (!document) return fail(document.error());

    bool removed = false;
    ExportJob job;
    job.inputs = {"-i", media_file_argument(request.video_path), "-vf",
                  ass_filter(*document, present_fonts_folder()) + "," + std::string(kEvenSizeCrop)};
    job.output_path = request.output_path;
    job.source_audio_codec = probe->audio_codec;
    job.duration = info.duration;
    job.clean_up = [&] {
        remove_document(*document);
        removed = true;
    };
    job.failure_prefix = kAssExportFailed;

    const auto encoder = tools.encoder ? *tools.encoder : detect_gpu_encoder(tools.ffmpeg).encoder;
    auto result = run_ffmpeg_export(app, tools.ffmpeg, encoder, job);
    // Not removed by the run when ffmpeg could not be started: the document
    // (the user's words) must not stay behind in the temporary folder.
    if (!removed) remove_document(*document);
    return result;
}

}  // namespace

Result<std::string> export_video(AppHandle& app, const AssExportRequest& request, const ExportTools& tools) {
    return run_as_work([&] { return burn_in(app, request, tools); });
}

Result<std::string> export_video(AppHandle& app, const AssExportRequest& request) {
    return export_video(app, request, ExportTools{ffmpeg_path(), std::nullopt});
}

}  // namespace kavri
