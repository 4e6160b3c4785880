// The system's commands: for each, its name, where it runs, the arguments it
// reads (in this order, before anything else) and the operation it hands them
// to.

#include <array>

#include "core/dispatch.hpp"
#include "core/fonts.hpp"
#include "core/json_writer.hpp"
#include "core/shutdown.hpp"
#include "dubbing/dubbing.hpp"
#include "dubbing/speech_service.hpp"
#include "core/video_probe.hpp"
#include "export/ass_export.hpp"
#include "export/encoder_detection.hpp"
#include "export/frame_batch.hpp"
#include "export/frame_folder.hpp"
#include "export/frame_images.hpp"
#include "export/frame_overlay_export.hpp"
#include "export/frame_stream.hpp"
#include "speech/groq_transcription.hpp"
#include "speech/models.hpp"
#include "speech/translation.hpp"
#include "speech/transliteration.hpp"
#include "speech/whisper.hpp"

namespace kavri {

namespace {

// Ends the handler with a failure reply carrying the call's first argument fault. It is used only
// after all arguments are read, so the reply names the first bad key in read order.
#define KAVRI_RETURN_ON_FAULT(args)                                   \
    do {                                                             \
        if (const auto& fault = (args).fault()) return Reply::failure(*fault); \
    } while (false)

Reply get_video_info(Arguments& args, AppHandle&) {
    const auto path = args.string("path");
    KAVRI_RETURN_ON_FAULT(args);
    return to_reply(probe_video_info(path));
}

// Reads no arguments. The one-argument call below resolves to the get_fonts that takes an
// AppHandle, not to this handler.
Reply get_fonts(Arguments&, AppHandle& app) { return Reply::success(to_json(get_fonts(app))); }

Reply detect_gpu(Arguments&, AppHandle&) { return Reply::success(to_json(detect_gpu_encoder())); }

Reply export_video(Arguments& args, AppHandle& app) {
    AssExportRequest request;
    // All four keys are read before the check, so with both videoPath and words bad only videoPath
    // is named.
    request.video_path = args.string("videoPath");
    request.output_path = args.string("outputPath");
    request.words = args.words("words");
    request.style = args.style("style");
    KAVRI_RETURN_ON_FAULT(args);
    return to_reply(export_video(app, request));
}

Reply export_video_pixi(Arguments& args, AppHandle& app) {
    FrameOverlayRequest request;
    request.video_path = args.string("videoPath");
    request.output_path = args.string("outputPath");
    request.frames_dir = args.string("framesDir");
    // Any JSON number is accepted for fps, whole or not.
    request.fps = args.number("fps");
    KAVRI_RETURN_ON_FAULT(args);
    // When finish_frame_stream yields a result for this folder, that result is the reply and
    // export_video_pixi is not run.
    if (auto streamed = finish_frame_stream(request.frames_dir)) return to_reply(*streamed);
    return to_reply(export_video_pixi(app, request));
}

Reply write_frame_batch(Arguments& args, AppHandle&) {
    const auto frames = args.frames("frames");
    KAVRI_RETURN_ON_FAULT(args);
    return to_reply(write_frame_batch(frames));
}

Reply write_frame_batch_b64(Arguments& args, AppHandle&) {
    // The same batch with each frame's bytes as base64 text under data_b64 instead of a byte
    // array.
    const auto frames = args.frames_b64("frames");
    KAVRI_RETURN_ON_FAULT(args);
    return to_reply(write_frame_batch_b64(frames));
}

// Our own protocol between the page's frame exporter and the backend, beside
// the frame batches (see export/frame_images.hpp): {framesDir, width, height,
// images: [{index, x, y, width, height}], pixels: the boxes' premultiplied
// RGBA, as bytes from the window's bridge or as base64 text}. Answers null.
Reply write_frame_images(Arguments& args, AppHandle&) {
    FrameImagesRequest request;
    request.frames_dir = args.string("framesDir");
    // Width and height must be JSON integers from 0 to 4294967295; a floating point value fails
    // even when whole, e.g. 1.0.
    request.width = args.unsigned32("width");
    request.height = args.unsigned32("height");
    request.images = args.frame_images("images");
    request.pixels = args.bytes("pixels");
    KAVRI_RETURN_ON_FAULT(args);
    // When stream_frame_images yields a result, that result is answered and write_frame_images is
    // not called.
    if (auto streamed = stream_frame_images(request)) return to_reply(*streamed);
    return to_reply(write_frame_images(request));
}

// Our own protocol too (see export/frame_stream.hpp): {framesDir, videoPath,
// outputPath, fps, width, height, boxX, boxY, boxWidth, boxHeight} starts the
// export's ffmpeg before the first picture is drawn. Answers null.
Reply begin_frame_stream(Arguments& args, AppHandle& app) {
    FrameStreamRequest request;
    request.frames_dir = args.string("framesDir");
    request.video_path = args.string("videoPath");
    request.output_path = args.string("outputPath");
    request.fps = args.number("fps");
    request.width = args.unsigned32("width");
    request.height = args.unsigned32("height");
    // The box keys are read in the order X, Y, width, height, and that order decides which one a
    // fault names.
    request.box = {args.unsigned32("boxX"), args.unsigned32("boxY"), args.unsigned32("boxWidth"),
                   args.unsigned32("boxHeight")};
    KAVRI_RETURN_ON_FAULT(args);
    return to_reply(begin_frame_stream(app, request));
}

Reply get_export_temp_dir(Arguments&, AppHandle&) { return to_reply(create_frame_folder()); }

// Answers null whatever happened, also for a folder it refused to touch: the
// page learns nothing about the files around it.
Reply cleanup_temp_dir(Arguments& args, AppHandle&) {
    const auto temp_dir = args.string("tempDir");
    KAVRI_RETURN_ON_FAULT(args);
    // Called before remove_frame_folder, so any stream for the folder is abandoned before the
    // folder's files are removed.
    abandon_frame_stream(temp_dir);
    remove_frame_folder(temp_dir);
    // The literal JSON text null, whatever the two calls above did.
    return Reply::success("null");
}

Reply transcribe_whisper(Arguments& args, AppHandle& app) {
    WhisperRequest request;
    request.video_path = args.string("videoPath");
    request.model = args.string("model");
    request.language = args.string("language");
    // Read as a JSON boolean, so 0 or 1 fails with the type message.
    request.translate = args.boolean("translate");
    KAVRI_RETURN_ON_FAULT(args);
    return to_reply(transcribe_whisper(app, request));
}

Reply transcribe_groq(Arguments& args, AppHandle&) {
    GroqTranscriptionRequest request;
    request.video_path = args.string("videoPath");
    request.api_key = args.string("apiKey");
    request.language = args.string("language");
    request.model = args.string("model");
    KAVRI_RETURN_ON_FAULT(args);
    return to_reply(transcribe_groq(request));
}

Reply get_installed_models(Arguments&, AppHandle& app) { return to_reply(get_installed_models(app)); }

Reply download_whisper_model(Arguments& args, AppHandle& app) {
    const auto model_name = args.string("modelName");
    KAVRI_RETURN_ON_FAULT(args);
    return to_reply(download_whisper_model(app, model_name));
}

Reply delete_whisper_model(Arguments& args, AppHandle& app) {
    const auto model_name = args.string("modelName");
    KAVRI_RETURN_ON_FAULT(args);
    return to_reply(delete_whisper_model(app, model_name));
}

Reply get_models_directory(Arguments&, AppHandle& app) { return to_reply(get_models_directory(app)); }

Reply translate_groq(Arguments& args, AppHandle& app) {
    // words is read first, so a bad word list is reported before a bad apiKey or language.
    const auto words = args.words("words");
    const auto api_key = args.string("apiKey");
    const auto source_language = args.string("sourceLanguage");
    const auto target_language = args.string("targetLanguage");
    KAVRI_RETURN_ON_FAULT(args);
    return to_reply(translate_groq(app, words, api_key, source_language, target_language));
}

Reply transliterate_groq(Arguments& args, AppHandle& app) {
    const auto words = args.words("words");
    const auto api_key = args.string("apiKey");
    const auto language = args.string("language");
    KAVRI_RETURN_ON_FAULT(args);
    return to_reply(transliterate_groq(app, words, api_key, language));
}

Reply get_edge_voices(Arguments&, AppHandle&) { return to_reply(kavri::get_edge_voices()); }

// The audio as a JSON array of byte values, as the page plays it.
Reply preview_voice(Arguments& args, AppHandle&) {
    const auto voice_name = args.string("voiceName");
    const auto text = args.string("text");
    KAVRI_RETURN_ON_FAULT(args);
    // The synthesis runs inside run_speech_job, and a failure's message becomes the reply as it
    // is.
    const auto audio = run_speech_job([&] { return tts_synthesize(voice_name, text); });
    if (!audio) return Reply::failure(audio.error());
    JsonWriter bytes;
    bytes.begin_array();
    // Each char is cast to unsigned char first, so bytes above 127 come out as 128 to 255 rather
    // than as negative numbers.
    for (const char byte : *audio) bytes.unsigned_number(static_cast<unsigned char>(byte));
    bytes.end_array();
    return Reply::success(std::move(bytes).take());
}

Reply generate_dubbed_video(Arguments& args, AppHandle& app) {
    DubbingRequest request;
    request.video_path = args.string("videoPath");
    request.output_path = args.string("outputPath");
    request.words = args.words("words");
    request.voice_name = args.string("voiceName");
    KAVRI_RETURN_ON_FAULT(args);
    return to_reply(generate_dubbed_video(app, request));
}

// Flags for the Command entries below: get_fonts is the only kInline command, and every other
// entry is kTask.
constexpr bool kInline = true;
constexpr bool kTask = false;

// Each entry pairs the command name the page calls with its run flag and its handler;
// command_table hands this array out as a span.
constexpr std::array kCommands{
    Command{"get_video_info", kTask, get_video_info},
    Command{"get_fonts", kInline, get_fonts},
    Command{"detect_gpu", kTask, detect_gpu},
    Command{"export_video", kTask, export_video},
    Command{"export_video_pixi", kTask, export_video_pixi},
    Command{"write_frame_batch", kTask, write_frame_batch},
    Command{"write_frame_batch_b64", kTask, write_frame_batch_b64},
    Command{"write_frame_images", kTask, write_frame_images},
    Command{"begin_frame_stream", kTask, begin_frame_stream},
    Command{"get_export_temp_dir", kTask, get_export_temp_dir},
    Command{"cleanup_temp_dir", kTask, cleanup_temp_dir},
    Command{"transcribe_whisper", kTask, transcribe_whisper},
    Command{"transcribe_groq", kTask, transcribe_groq},
    Command{"get_installed_models", kTask, get_installed_models},
    Command{"download_whisper_model", kTask, download_whisper_model},
    Command{"delete_whisper_model", kTask, delete_whisper_model},
    Command{"get_models_directory", kTask, get_models_directory},
    Command{"translate_groq", kTask, translate_groq},
    Command{"transliterate_groq", kTask, transliterate_groq},
    Command{"get_edge_voices", kTask, get_edge_voices},
    Command{"preview_voice", kTask, preview_voice},
    Command{"generate_dubbed_video", kTask, generate_dubbed_video},
};

}  // namespace

// A span over the static array, valid for the whole run of the program.
std::span<const Command> command_table() { return kCommands; }

// close_running_work gets `grace` as its limit, and the leftover frame folders are removed only
// after it returns.
void close_commands(std::chrono::milliseconds grace) {
    close_running_work(grace);
    remove_frame_folders_left();
}

}  // namespace kavri
