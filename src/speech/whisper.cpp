/*
 * Transcribes a video's speech locally by running whisper-cli and turning its JSON output into
 * timed words. transcribe_whisper runs transcribe through run_as_work. transcribe checks the model
 * name, extracts the audio, finds the program in the first of whisper_folders that holds it, and
 * resolves the model file. It then runs the program with a unique output prefix and parses the
 * JSON file it leaves. Both the audio and the output file are held by TemporaryFile objects for
 * the whole call.
 */
#include "speech/whisper.hpp"

#include "core/json_reader.hpp"
#include "core/json_writer.hpp"
#include "core/locations.hpp"
#include "core/process.hpp"
#include "core/random.hpp"
#include "core/shutdown.hpp"
#include "core/temporary_files.hpp"
#include "speech/audio.hpp"
#include "speech/models.hpp"
#include "speech/text.hpp"

namespace kavri {

namespace fs = std::filesystem;

namespace {

double number_or_zero(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return 0;
    const auto found = object.find(key);
    // A missing key, a non-number or a non-object all read as 0, so such a segment ends up with no
    // length.
    return found != object.end() && found->is_number() ? found->get<double>() : 0.0;
}

Result<std::string> locate_whisper(const AppHandle& app) {
    for (const auto& folder : whisper_folders(app)) {
        if (!is_present(folder / kWhisperProgram)) continue;
        const auto program = folder / kWhisperProgram;
        if (!is_present(program)) return fail("Whisper binary not found at: " + path_text(program));
        return path_text(program);
    }
    return fail(std::string(kWhisperNotFound));
}

Result<std::vector<Word>> transcribe(const AppHandle& app, const WhisperRequest& request) {
    // The name is checked first, so a bad name costs no extraction.
    if (auto checked = check_model_name(request.model); !checked) return fail(checked.error());
    auto extracted = extract_audio_flac(request.video_path);
    if (!extracted) return fail(extracted.error());
    // The audio is held right after extraction, so every later failure still has it cleaned up.
    const TemporaryFile audio(*extracted);
    const auto program = locate_whisper(app);
    if (!program) return fail(program.error());
    const auto model = model_file_path(app, request.model);
    if (!model) return fail(model.error());

    const auto uuid = random_uuid_v4();
    if (!uuid) return fail("Whisper error: " + uuid.error());
    const auto temp = temporary_folder();
    if (!temp) return fail("Whisper error: " + temp.error());
    // A random suffix keeps concurrent runs from sharing an output file; whisper-cli writes
    // PREFIX.json.
    const fs::path prefix = *temp / ("kavri_whisper_" + *uuid);
    const TemporaryFile output(fs::path(prefix.native() + ".json"));
    const auto run = run_process(
        *program, whisper_arguments(path_text(*model), *extracted, path_text(prefix), request.language, request.translate));
    if (!run) return fail("Whisper error: " + run.error());
    // The error output is made valid UTF-8 before it goes into the message.
    if (!run->success()) return fail("Whisper failed: " + valid_utf8(run->err));
    const auto text = read_whole_file(output.path());
    if (!text) return fail("Failed to read JSON output: " + text.error());
    return words_from_whisper_json(*text);
}

}  // namespace

std::vector<fs::path> whisper_folders(const AppHandle& app) {
    std::vector<fs::path> folders;
    if (const auto executable = app.executable_dir()) {
        folders.push_back(*executable / "binaries");
        folders.push_back(*executable);
    }
    folders.push_back(source_binaries_dir());
    const auto resources = app.resource_dir();
    folders.push_back(resources ? *resources / "binaries" : fs::path("binaries"));
    return folders;
}

std::vector<std::string> whisper_arguments(const std::string& model, const std::string& audio,
                                           const std::string& prefix, const std::string& language, bool translate) {
    std::vector<std::string> args = {"-m", model, "-f", audio, "-oj", "-ojf", "-of", prefix};
    // For "en" with translation on, the list ends "-l", "en", "-tr"; "auto" passes no language.
    if (language != "auto") args.insert(args.end(), {"-l", language});
    if (translate) args.push_back("-tr");
    return args;
}

Result<std::vector<Word>> words_from_whisper_json(std::string_view text) {
    // A leading UTF-8 byte-order mark is dropped before parsing.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    // Partial characters of non-Latin speech can reach the file: keep the rest readable.
    const auto root = parse_json(valid_utf8(text));
    if (!root) return fail("JSON parse error: " + root.error());
    std::vector<Word> words;
    // A parsable document of the wrong shape yields no words rather than a failure.
    if (!root->is_object()) return words;
    const auto segments = root->find("transcription");
    if (segments == root->end() || !segments->is_array()) return words;
    for (const auto& segment : *segments) {
        if (!segment.is_object()) continue;
        const auto found = segment.find("text");
        const std::string_view raw = found != segment.end() && found->is_string()
                                         ? std::string_view(found->get_ref<const std::string&>())
                                         : std::string_view();
        const auto trimmed = trim_white_space(raw);
        if (trimmed.empty() || trimmed.front() == '[') continue;
        const auto offsets = segment.find("offsets");
        // Without offsets, the null value reads as 0 to 0, so the length check drops the segment.
        const nlohmann::json none;
        const auto& span = offsets != segment.end() ? *offsets : none;
        // Offsets are in milliseconds: from 1500 to 3000 becomes 1.5 to 3.0 s.
        const double start = number_or_zero(span, "from") / 1000;
        const double end = number_or_zero(span, "to") / 1000;
        const double length = end - start;
        if (!(length > 0)) continue;
        const auto pieces = split_at_white_space(trimmed);
        // The trimmed text is nonblank here, so there is at least one piece. "a big dog" over 1.5
        // to 3.0 s gives steps of 0.5: 1.5 to 2.0, 2.0 to 2.5 and 2.5 to 3.0.
        const double step = length / static_cast<double>(pieces.size());
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            const double word_start = static_cast<double>(k) * step + start;
            words.push_back({std::string(pieces[k]), word_start, word_start + step, kWhisperWordConfidence});
        }
    }
    return words;
}

Result<std::vector<Word>> transcribe_whisper(const AppHandle& app, const WhisperRequest& request) {
    return run_as_work([&] { return transcribe(app, request); });
}

}  // namespace kavri
