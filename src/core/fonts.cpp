/*
 * Lists the caption fonts found in a set of folders. Each .ttf or .otf file is read whole into
 * memory, FreeType opens it from that buffer, and its name table gives the family. When the file
 * can't be read or parsed, the file name's stem is used instead. Folders are deduplicated by
 * canonical path, the first file of each family wins, and the result is stably sorted by name.
 * get_fonts builds the folder list from the app handle, the source tree and the working folder.
 */
#include "core/fonts.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H

#include "core/locations.hpp"

namespace kavri {

namespace fs = std::filesystem;

namespace {

// Platform and encoding ids of the sfnt name table, and the two name ids looked up.
constexpr FT_UShort kPlatformUnicode = 0;
constexpr FT_UShort kPlatformWindows = 3;
constexpr FT_UShort kWindowsSymbol = 0;
constexpr FT_UShort kWindowsUnicodeBmp = 1;
constexpr FT_UShort kTypographicFamily = 16;
constexpr FT_UShort kFontFamily = 1;

// Encodes one code point as 1 to 4 UTF-8 bytes; for example 0xE9 is below 0x800, so it becomes
// 0xC3 (0xC0 | 3) then 0xA9 (0x80 | 0x29).
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// UTF-16 big-endian to UTF-8; none when the units are ill-formed (odd length,
// unpaired surrogate).
std::optional<std::string> decode_utf16be(const FT_Byte* bytes, FT_UInt length) {
    if (length % 2 != 0) return std::nullopt;
    std::string text;
    text.reserve(length);
    for (FT_UInt i = 0; i < length; i += 2) {
        // Big-endian: the first byte is the high half of the unit.
        char32_t unit = static_cast<char32_t>(bytes[i] << 8 | bytes[i + 1]);
        // A low surrogate with no high one before it makes the whole record unusable.
        if (unit >= 0xDC00 && unit <= 0xDFFF) return std::nullopt;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // A high surrogate needs a complete following unit, so bytes i+2 and i+3 must both lie
            // inside the buffer.
            if (i + 3 >= length) return std::nullopt;
            const char32_t low = static_cast<char32_t>(bytes[i + 2] << 8 | bytes[i + 3]);
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            // For example 0xD83D followed by 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            // Skips the low unit; the loop's own step then moves past the high one.
            i += 2;
        }
        append_utf8(text, unit);
    }
    return text;
}

std::optional<std::string> record_text(const FT_SfntName& record) {
    // Only Unicode-platform records and Windows symbol or BMP records are decoded as UTF-16BE;
    // records of any other platform or encoding give none, so the search moves on.
    const bool unicode = record.platform_id == kPlatformUnicode ||
                         (record.platform_id == kPlatformWindows &&
                          (record.encoding_id == kWindowsSymbol || record.encoding_id == kWindowsUnicodeBmp));
    if (!unicode) return std::nullopt;
    return decode_utf16be(record.string, record.string_len);
}

// Let unique_ptr release FreeType objects on every early return.
struct LibraryDeleter {
    void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FaceDeleter {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};

// The whole file; none when it cannot be read (a folder, no permission).
std::optional<std::string> read_file(const fs::path& path) {
    // O_CLOEXEC keeps the descriptor out of any child process started while the file is open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string bytes;
    char buffer[65536];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is retried rather than treated as failure.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

// "ttf" of "Font.TTF"; none for ".ttf" (a name that begins with its only dot).
std::string lower_extension(const std::string& file_name) {
    const auto dot = file_name.rfind('.');
    // A leading dot counts as no extension, so ".ttf" gives "" and is not listed.
    if (dot == std::string::npos || dot == 0) return "";
    std::string extension = file_name.substr(dot + 1);
    for (auto& c : extension) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return extension;
}

std::string stem(const std::string& file_name) {
    const auto dot = file_name.rfind('.');
    // Passed through valid_utf8 because a file name's bytes need not be valid text, and the stem
    // becomes a family name.
    if (dot == std::string::npos || dot == 0) return valid_utf8(file_name);
    return valid_utf8(file_name.substr(0, dot));
}

}  // namespace

std::optional<std::string> font_family_name(std::string_view font_file) {
    FT_Library raw_library = nullptr;
    if (FT_Init_FreeType(&raw_library) != 0) return std::nullopt;
    std::unique_ptr<FT_LibraryRec_, LibraryDeleter> library(raw_library);

    FT_Face raw_face = nullptr;
    // The face reads straight from font_file's buffer and only the first face (index 0) is opened;
    // the buffer outlives the face because both end in this call.
    if (FT_New_Memory_Face(library.get(), reinterpret_cast<const FT_Byte*>(font_file.data()),
                           static_cast<FT_Long>(font_file.size()), 0, &raw_face) != 0) {
        return std::nullopt;
    }
    // Declared after the library, so the face is destroyed first, before FT_Done_FreeType runs.
    std::unique_ptr<FT_FaceRec_, FaceDeleter> face(raw_face);

    const FT_UInt count = FT_Get_Sfnt_Name_Count(face.get());
    // The whole table is searched for name 16 before any name 1, so a typographic family anywhere
    // beats a font family earlier in the table. A record that fails to decode is skipped and the
    // search continues.
    for (const FT_UShort wanted : {kTypographicFamily, kFontFamily}) {
        for (FT_UInt i = 0; i < count; ++i) {
            FT_SfntName record;
            if (FT_Get_Sfnt_Name(face.get(), i, &record) != 0 || record.name_id != wanted) continue;
            if (auto text = record_text(record)) return text;
        }
    }
    return std::nullopt;
}

std::vector<FontInfo> list_fonts(const std::vector<fs::path>& folders) {
    std::vector<FontInfo> fonts;
    std::vector<fs::path> listed;  // one folder can be named twice (resources beside the executable)
    for (const auto& folder : folders) {
        if (!is_present(folder)) continue;
        std::error_code ec;
        // canonical resolves links and ".." parts, so two spellings of one folder are listed once.
        auto real = fs::canonical(folder, ec);
        if (ec) continue;
        if (std::find(listed.begin(), listed.end(), real) != listed.end()) continue;
        listed.push_back(std::move(real));
        fs::directory_iterator entries(folder, ec);
        if (ec) continue;
        // increment(ec) does not throw; an error ends this folder but keeps what was found so far.
        for (auto entry = entries; entry != fs::directory_iterator(); entry.increment(ec)) {
            if (ec) break;
            const std::string file_name = entry->path().filename().native();
            const auto extension = lower_extension(file_name);
            if (extension != "ttf" && extension != "otf") continue;

            std::optional<std::string> family;
            if (auto bytes = read_file(entry->path())) family = font_family_name(*bytes);
            // An unreadable or unparsable file still gets listed, under its file name without the
            // extension.
            if (!family) family = stem(file_name);

            // Families are matched exactly; because folders and entries are visited in order, the
            // first file seen keeps the family.
            const bool known = std::any_of(fonts.begin(), fonts.end(),
                                           [&](const FontInfo& font) { return font.family_name == *family; });
            if (!known) fonts.push_back({*family, path_text(entry->path()), *family});
        }
    }
    // Compares bytes, so "Zed" sorts before "arial"; stability keeps the folder order for equal
    // names.
    std::stable_sort(fonts.begin(), fonts.end(),
                     [](const FontInfo& a, const FontInfo& b) { return a.name < b.name; });
    return fonts;
}

std::vector<FontInfo> get_fonts(const AppHandle& app) {
    std::vector<fs::path> folders;
    // The order of these folders decides which file wins a shared family.
    if (auto resources = app.resource_dir()) folders.push_back(*resources / "fonts");
    if (auto executable = app.executable_dir()) folders.push_back(*executable / "fonts");
    folders.push_back(source_fonts_dir());
    std::error_code ec;
    // If the working folder can't be found, it is simply left out.
    if (auto working = fs::current_path(ec); !ec) folders.push_back(working / "fonts");
    return list_fonts(folders);
}

}  // namespace kavri
