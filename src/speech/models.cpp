/*
 * Manages the ggml speech models of kModelCatalogue: lists them with where their file is found,
 * deletes one from the models folder, and downloads one. download_whisper_model checks the name
 * and skips a model already present. It then claims the name in the process-wide DownloadsUnderWay
 * set until it returns, and runs download as work. download streams the body into a ".tmp" file
 * beside the final path, emitting progress as it goes. Only once the length, the leading bytes and
 * a flush all check out is the file renamed into place.
 */
#include "speech/models.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>

#include "core/endpoints.hpp"
#include "core/http_client.hpp"
#include "core/json_writer.hpp"
#include "core/locations.hpp"
#include "core/process.hpp"
#include "core/shutdown.hpp"

namespace kavri {

namespace fs = std::filesystem;

namespace {

// A 3 GB model arrives in hundreds of thousands of pieces: the page hears of
// it about every quarter megabyte, not for each.
constexpr std::uint64_t kProgressStep = 256 * 1024;
// How a ggml file begins: the magic 0x67676d6c, little-endian.
constexpr std::string_view kGgmlMagic = "lmgg";

const CatalogueModel* find_in_catalogue(std::string_view name) {
    for (const auto& model : kModelCatalogue) {
        if (model.name == name) return &model;
    }
    return nullptr;
}

std::optional<std::uint64_t> size_of(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

// The models being downloaded now: two downloads of one model would write
// one temporary file.
class DownloadsUnderWay {
public:
    // Inserting under the mutex checks and claims a name in one step, so two concurrent commands
    // cannot both get true.
    bool begin(const std::string& name) {
        std::lock_guard lock(mutex_);
        return names_.insert(name).second;
    }
    void end(const std::string& name) {
        std::lock_guard lock(mutex_);
        names_.erase(name);
    }

private:
    std::mutex mutex_;
    std::set<std::string> names_;
};

DownloadsUnderWay& downloads() {
    static auto* under_way = new DownloadsUnderWay;  // never destroyed: tasks may outlive main's statics
    return *under_way;
}

// Owns one descriptor and closes it on destruction. release hands it back so the caller can close
// it itself and see close's result.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

Result<std::string> download(AppHandle& app, const std::string& name, const fs::path& final_path) {
    const auto* model = find_in_catalogue(name);
    if (!model) return fail("Unknown model: " + name);

    fs::path temporary = final_path;
    temporary.replace_extension(".tmp");
    std::optional<FileDescriptor> file;
    std::string file_error;
    std::uint64_t total = 0, downloaded = 0, reported = 0;
    std::string start;  // the first bytes, to know a ggml file
    // Stays 0 when no response head arrived, which separates a connection failure from an HTTP
    // status error below.
    long status = 0;

    const auto emit_progress = [&] {
        reported = downloaded;
        app.emit(kModelDownloadProgressEvent,
                 model_download_progress_json(downloaded, name, download_percent(downloaded, total), total));
    };
    const auto head = http_get_stream(
        model_download_url(name), {},
        [&](const HttpHead& head) {
            status = head.status;
            // Returning false stops the stream before any body byte arrives, so no file is created
            // for an error status.
            if (!(status >= 200 && status <= 299)) return false;
            total = head.content_length.value_or(0);
            // O_TRUNC restarts a leftover .tmp from scratch, and O_NOFOLLOW refuses to open it
            // through a symbolic link. The optional is engaged even when open fails, holding -1,
            // which the destructor skips.
            file.emplace(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
            if (file->get() < 0) {
                file_error = "Failed to create file: " + os_error_text(errno);
                return false;
            }
            return true;
        },
        [&](std::string_view piece) {
            if (auto written = write_all(file->get(), piece); !written) {
                file_error = "Write error: " + written.error();
                return false;
            }
            // Collects only the first kGgmlMagic.size() bytes, however the body is split. For
            // example, a one-byte first piece adds one byte and the next piece supplies the rest.
            if (start.size() < kGgmlMagic.size()) start.append(piece.substr(0, kGgmlMagic.size() - start.size()));
            downloaded += piece.size();
            // Example: with a 1,000,000-byte total and 100,000-byte pieces, events go out at
            // 300,000, 600,000, 900,000 and 1,000,000 bytes. The equality sends the last one even
            // though less than a step has passed.
            if (downloaded - reported >= kProgressStep || downloaded == total) emit_progress();
            return true;
        });
    // A create or write failure recorded by the callbacks wins over whatever the stream itself
    // reports, since it names the cause.
    if (!file_error.empty()) return fail(file_error);
    if (status != 0 && !(status >= 200 && status <= 299)) {
        const auto phrase = reason_phrase(status);
        return fail("Download failed with status: " + std::to_string(status) + " " +
                    (phrase.empty() ? std::string("<unknown status code>") : std::string(phrase)));
    }
    // A failure after the file was opened reads as a download error; one before it, such as no
    // connection, reads as a download failure.
    if (!head) return fail((file ? "Download error: " : "Download failed: ") + head.error());
    if (downloaded != reported) emit_progress();

    // Without a Content-Length the total is 0 and the length cannot be checked. A short body keeps
    // its .tmp file.
    if (total != 0 && downloaded != total) {
        return fail("Download error: the connection ended after " + std::to_string(downloaded) + " of " +
                    std::to_string(total) + " bytes");
    }
    // Also catches a body shorter than the magic, an empty one included, since `start` then holds
    // fewer bytes.
    if (start != kGgmlMagic) {
        ::unlink(temporary.c_str());  // nothing to resume: what came is no model
        return fail("Download failed: the file that came is not a ggml speech model");
    }
    // The data is flushed before the rename, so the final name only ever appears on a complete
    // file. close goes through release so its error is seen here rather than lost in the
    // destructor.
    if (::fdatasync(file->get()) != 0) return fail("Flush error: " + os_error_text(errno));
    if (::close(file->release()) != 0 && errno != EINTR) return fail("Flush error: " + os_error_text(errno));
    if (::rename(temporary.c_str(), final_path.c_str()) != 0) {
        return fail("Failed to finalize download: " + os_error_text(errno));
    }
    return "Model " + name + " downloaded successfully";
}

}  // namespace

std::string model_file_name(std::string_view name) { return "ggml-" + std::string(name) + ".bin"; }

std::string model_download_url(std::string_view name) {
    return model_base_url() + "/resolve/main/" + model_file_name(name);
}

Result<Done> check_model_name(std::string_view name) {
    // Rejects an empty name, ".", any slash, backslash or NUL, and ".." anywhere, so "a..b" fails
    // too. The three-character string_view keeps the NUL, where a plain literal would end before
    // it.
    const bool plain = !name.empty() && name != "." && name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos &&
                       name.find("..") == std::string_view::npos;
    if (!plain) return fail("Invalid model name: " + valid_utf8(name));
    return Done{};
}

// Example: 1,500 of 1,000 bytes gives 150, not 100. The upper guard keeps the cast in range.
std::uint32_t download_percent(std::uint64_t downloaded, std::uint64_t total) {
    if (total == 0) return 0;
    const double percent = static_cast<double>(downloaded) / static_cast<double>(total) * 100;
    if (!(percent > 0)) return 0;
    if (percent >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(percent);
}

std::string model_download_progress_json(std::uint64_t downloaded, std::string_view model, std::uint32_t progress,
                                         std::uint64_t total) {
    JsonWriter out;
    out.begin_object();
    out.key("downloaded").unsigned_number(downloaded);
    out.key("model").string(model);
    out.key("progress").unsigned_number(progress);
    out.key("total").unsigned_number(total);
    out.end_object();
    return std::move(out).take();
}

// The user's folder is looked at first, so a model present in both folders reports the user's copy
// and its size.
Result<std::vector<ModelInfo>> get_installed_models(const AppHandle& app) {
    const auto folder = models_dir(app);
    if (!folder) return fail(folder.error());
    const auto shipped = shipped_models_dir(app.executable_dir());
    std::vector<ModelInfo> models;
    for (const auto& row : kModelCatalogue) {
        ModelInfo info;
        info.name = row.name;
        info.display_name = row.display_name;
        info.size_mb = row.size_mb;
        info.download_url = model_download_url(row.name);
        const auto file = model_file_name(row.name);
        std::optional<fs::path> found;
        if (is_present(*folder / file)) {
            found = *folder / file;
        } else if (shipped && is_present(*shipped / file)) {
            found = *shipped / file;
        }
        info.is_installed = found.has_value();
        if (found) info.file_size_bytes = size_of(*found);
        models.push_back(std::move(info));
    }
    return models;
}

Result<std::string> get_models_directory(const AppHandle& app) {
    const auto folder = models_dir(app);
    if (!folder) return fail(folder.error());
    return path_text(*folder);
}

Result<std::string> download_whisper_model(AppHandle& app, const std::string& name) {
    if (auto checked = check_model_name(name); !checked) return fail(checked.error());
    const auto folder = models_dir(app);
    if (!folder) return fail(folder.error());
    const auto final_path = *folder / model_file_name(name);
    if (is_present(final_path)) return "Model " + name + " is already installed";
    if (!downloads().begin(name)) return fail("Model " + name + " is already being downloaded");
    // Releases the claimed name on every return from here on, failed or stopped downloads
    // included.
    struct Ended {
        const std::string& name;
        ~Ended() { downloads().end(name); }
    } ended{name};
    return run_as_work([&] { return download(app, name, final_path); });
}

Result<std::string> delete_whisper_model(const AppHandle& app, const std::string& name) {
    if (auto checked = check_model_name(name); !checked) return fail(checked.error());
    const auto folder = models_dir(app);
    if (!folder) return fail(folder.error());
    const auto path = *folder / model_file_name(name);
    // Only the user's folder is looked at, so a model that is only shipped reads as not installed
    // here.
    if (!is_present(path)) return fail("Model " + name + " is not installed");
    if (::unlink(path.c_str()) != 0) return fail("Failed to delete model: " + os_error_text(errno));
    return "Model " + name + " deleted successfully";
}

}  // namespace kavri
