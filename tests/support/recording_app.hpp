#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/app_handle.hpp"

namespace kavri::testing {

// An application handle for tests: records every event and names folders
// chosen by the test.
class RecordingApp : public AppHandle {
public:
    struct Event {
        std::string name;
        std::string payload;  // compact JSON text
    };

    explicit RecordingApp(std::filesystem::path root = std::filesystem::temp_directory_path())
        : root_(std::move(root)) {}

    bool emit(std::string_view event, std::string payload_json) override {
        std::lock_guard lock(mutex_);
        events_.push_back({std::string(event), std::move(payload_json)});
        if (on_emit) on_emit(events_.back());
        return true;
    }

    // Called with each event as it is recorded (under the recorder's lock),
    // e.g. to note what a fake service had seen by then.
    std::function<void(const Event&)> on_emit;

    Result<std::filesystem::path> data_dir() const override { return root_ / "data"; }
    std::optional<std::filesystem::path> resource_dir() const override { return root_ / "resources"; }
    std::optional<std::filesystem::path> executable_dir() const override { return root_ / "bin"; }

    std::vector<Event> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    std::filesystem::path root_;
    mutable std::mutex mutex_;
    std::vector<Event> events_;
};

}  // namespace kavri::testing
