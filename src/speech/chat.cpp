/*
 * Builds the JSON body of a chat-completion request and posts it, sorting the result into the four
 * ChatOutcome cases. chat_request_body writes keys in a fixed order through JsonWriter.
 * send_chat_request posts that body with a bearer header, then walks choices[0].message.content,
 * answering a ChatAnswer with no text whenever any step of that path is missing or has another
 * type.
 */
#include "speech/chat.hpp"

#include "core/endpoints.hpp"
#include "core/http_client.hpp"
#include "core/json_writer.hpp"

namespace kavri {

std::string chat_request_body(const ChatRequest& request) {
    JsonWriter out;
    out.begin_object();
    out.key("max_tokens").unsigned_number(request.max_tokens);
    out.key("messages").begin_array();
    for (const auto& message : request.messages) {
        out.begin_object().key("content").string(message.content).key("role").string(message.role).end_object();
    }
    out.end_array();
    out.key("model").string(kChatModel);
    out.key("temperature").number(request.temperature);
    out.end_object();
    return std::move(out).take();
}

ChatOutcome send_chat_request(const std::string& api_key, const ChatRequest& request) {
    const auto response =
        http_post_json(groq_base_url() + std::string(kChatPath), {{"Authorization", "Bearer " + api_key}},
                       chat_request_body(request));
    if (!response) return ChatTransportFailure{response.error()};
    if (!response->success()) return ChatServiceError{response->text()};
    const auto answer = response->json();
    if (!answer) return ChatUndecodable{answer.error()};
    ChatAnswer result;
    // A successful reply of an unexpected shape is still a ChatAnswer, not an error, so callers
    // can only tell it apart by the absent text.
    if (!answer->is_object()) return result;
    const auto choices = answer->find("choices");
    if (choices == answer->end() || !choices->is_array() || choices->empty()) return result;
    const auto& first = (*choices)[0];
    if (!first.is_object()) return result;
    const auto message = first.find("message");
    if (message == first.end() || !message->is_object()) return result;
    const auto content = message->find("content");
    if (content != message->end() && content->is_string()) result.text = content->get<std::string>();
    return result;
}

}  // namespace kavri
