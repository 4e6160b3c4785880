#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.hpp"
#include "core/records.hpp"

namespace kavri {

// The caption fonts: one entry per family found in the "fonts" folders
// (resource folder, executable's folder, source tree, working folder), the
// first file of a family winning, sorted by the names' bytes. Never fails.
std::vector<FontInfo> get_fonts(const AppHandle& app);

// The same over explicit folders, in order.
std::vector<FontInfo> list_fonts(const std::vector<std::filesystem::path>& folders);

// The family name in a font file's name table: typographic family (16), else
// font family (1), from a Unicode or Windows (symbol, Unicode BMP) record.
std::optional<std::string> font_family_name(std::string_view font_file);

}  // namespace kavri
