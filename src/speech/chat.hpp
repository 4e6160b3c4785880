#pragma once

// The one form of every request to the Groq chat-completion model
// (sentence formatting, translation, transliteration) and the four ways it
// can end.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kavri {

inline constexpr std::string_view kChatPath = "/openai/v1/chat/completions";
inline constexpr std::string_view kChatModel = "llama-3.3-70b-versatile";

struct ChatMessage {
    std::string role;  // "system" or "user"
    std::string content;
};

struct ChatRequest {
    std::vector<ChatMessage> messages;
    double temperature = 0;
    unsigned max_tokens = 0;
};

// The answer's text: the first choice's message content, when it is a string.
struct ChatAnswer {
    std::optional<std::string> text;
};
// Sending or receiving failed: the client's description.
struct ChatTransportFailure {
    std::string cause;
};
// A status outside 200 to 299: the body as text.
struct ChatServiceError {
    std::string body;
};
// A success whose body is not JSON: the client's description.
struct ChatUndecodable {
    std::string cause;
};
using ChatOutcome = std::variant<ChatAnswer, ChatTransportFailure, ChatServiceError, ChatUndecodable>;

// The body, compact, keys in byte order: max_tokens, messages (content
// before role), model, temperature (as a decimal fraction, 0.0).
std::string chat_request_body(const ChatRequest& request);

// Sends one request with the key as "Authorization: Bearer KEY". A key that
// cannot stand in a header is a transport failure before anything is sent.
ChatOutcome send_chat_request(const std::string& api_key, const ChatRequest& request);

}  // namespace kavri
