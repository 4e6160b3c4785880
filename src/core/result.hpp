#pragma once

#include <string>
#include <utility>
#include <variant>

namespace kavri {

// An error as this system reports it: a message for a person, shown in the
// page after a prefix of its own ("Transcription failed: ...").
struct Error {
    std::string message;
};

inline Error fail(std::string message) { return Error{std::move(message)}; }

// The value of an operation or the message of its failure. Failures are values
// in this backend; nothing throws across a command or a thread.
template <class T>
class Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const std::string& error() const { return std::get<1>(state_).message; }
    Error take_error() && { return std::get<1>(std::move(state_)); }

private:
    std::variant<T, Error> state_;
};

// For operations whose success carries nothing.
struct Done {};

}  // namespace kavri
