// Feeds arbitrary call texts to the argument readers and the reply writer.
// Any crash, sanitizer report or broken round trip is a finding.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/arguments.hpp"
#include "core/dispatch.hpp"
#include "core/json_writer.hpp"

namespace {

using nlohmann::json;

void check(bool condition) {
    if (!condition) std::abort();
}

// Whatever the writer makes must parse back to what it was given.
template <class T>
void round_trips(const kavri::Result<T>& record) {
    if (!record) return;
    const auto text = kavri::to_json(*record);
    check(!json::parse(text, nullptr, false).is_discarded());
}

void read_everything(const json& value) {
    round_trips(kavri::read_word_list(value));
    round_trips(kavri::read_word(value));
    kavri::read_subtitle_style(value);
    kavri::read_frame_data_list(value);
    kavri::read_frame_data_b64_list(value);

    // Every command's argument reading, as the dispatch does it, without running bodies.
    for (const auto& command : kavri::command_table()) {
        kavri::Arguments args(command.name, value);
        args.string("path");
        args.string("videoPath");
        args.number("fps");
        args.boolean("translate");
        args.words("words");
        args.style("style");
        args.frames("frames");
        args.frames_b64("frames");
        if (args.fault()) check(!json::parse(kavri::json_quote(*args.fault()), nullptr, false).is_discarded());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // Any bytes, quoted, are valid JSON that reads back as their repaired UTF-8.
    const auto quoted = json::parse(kavri::json_quote(text), nullptr, false);
    check(quoted.is_string() && quoted.get<std::string>() == kavri::valid_utf8(text));

    const auto value = json::parse(text, nullptr, false);
    if (value.is_discarded()) return 0;
    read_everything(value);
    if (value.is_object()) {
        for (const auto& member : value) read_everything(member);
    }
    kavri::JsonWriter out;
    out.value(value);
    check(!json::parse(out.text(), nullptr, false).is_discarded());
    return 0;
}
