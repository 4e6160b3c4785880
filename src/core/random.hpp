#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace kavri {

// A fresh version-4 UUID in its 36-character hyphenated lower-case form, from
// the kernel's cryptographic random source: names of temporary files and
// folders must not be guessable by another program. Fails with the system's
// message when the kernel gives no random bytes.
Result<std::string> random_uuid_v4();

// `byte_count` bytes from the same source as lower-case hex text (twice as
// many characters): keys and tokens that no other program can guess.
Result<std::string> random_hex(std::size_t byte_count);

// Whether `text` is exactly such a UUID: lower-case hex in groups of 8-4-4-4-12,
// version digit 4, variant digit 8, 9, a or b.
bool is_uuid_v4(std::string_view text);

// A new entry PREFIX + UUID + SUFFIX in `folder`, made by `create` (mkdir, or
// open with O_EXCL), which answers 0 or a descriptor, or -1 with errno set. A
// name that is taken belongs to someone else: a fresh UUID is drawn instead, a
// few times. Answers the path and what `create` answered, or the cause.
struct FreshEntry {
    std::filesystem::path path;
    int handle = -1;
};
Result<FreshEntry> create_fresh_entry(const std::filesystem::path& folder, std::string_view prefix,
                                      std::string_view suffix, const std::function<int(const char*)>& create);

}  // namespace kavri
