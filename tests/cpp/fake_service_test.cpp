/*
 * Tests FakeService, a scripted HTTP server run as a child process and configured by JSON routes.
 * Each route gives its responses in order and then repeats the last one; a request with no route
 * gets 404, and every request is recorded with its body saved under record_dir. The helpers here
 * speak raw HTTP/1.1 over plain sockets, one request per connection, reading until the server
 * closes it. Further tests check that destroying the object ends the server and removes its
 * folder, and that a bad script makes construction throw with the server's own message.
 */
#include "support/fake_service.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace kavri::testing {
namespace {

// Connects to 127.0.0.1:port; -1 when nothing listens there.
int connect_to(int port) {
    // SOCK_CLOEXEC keeps the descriptor out of programs started later.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const timeval limit{10, 0};  // a fake that stops answering fails the test instead of hanging it
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port is narrowed to 16 bits and put in network byte order.
    address.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    // A failed connect closes the socket before returning -1, and the shutdown test reads -1 as
    // "nothing listens".
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One HTTP/1.1 request on a connection of its own, read to the connection's end.
std::string round_trip(int port, const std::string& request) {
    const int fd = connect_to(port);
    if (fd < 0) throw std::runtime_error("cannot connect");
    // A single send may take only part of the request, so the loop resumes at the offset. It gives
    // up on an error or a zero send and leaves the read to see what the server answered;
    // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE.
    for (std::size_t sent = 0; sent < request.size();) {
        const auto n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    std::string answer;
    char buffer[4096];
    // Reads until recv returns 0 at the server's close or fails, for example on the 10 s receive
    // timeout; this relies on the Connection: close that post sends.
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return answer;
}

// Content-Length is the body's byte count. Connection: close asks the server to end the connection
// after answering, which is how round_trip knows the answer is complete.
std::string post(int port, const std::string& target, const std::string& type, const std::string& body) {
    return round_trip(port, "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: " +
                              type + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

// Returns everything after the first blank line, or an empty string when the headers never end.
std::string body_of(const std::string& answer) {
    const auto end = answer.find("\r\n\r\n");
    return end == std::string::npos ? "" : answer.substr(end + 4);
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(FakeService, ServesItsScriptInOrderAndRecordsEveryRequest) {
    // One route with two responses: a JSON 200, then a 503 with a header and a text body.
    FakeService fake({{"routes",
                       {{{"method", "POST"},
                         {"path", "/openai/v1/chat/completions"},
                         {"responses",
                          {{{"status", 200}, {"json", {{"reply", "bonjour"}}}},
                           {{"status", 503}, {"headers", {{"Retry-After", "2"}}}, {"text", "busy"}}}}}}}});
    EXPECT_EQ(fake.base_url(), "http://127.0.0.1:" + std::to_string(fake.port()));
    EXPECT_TRUE(fake.requests().empty());

    const std::string question = R"({"messages":[{"role":"user","content":"salut"}]})";
    // The query is recorded apart from the path and does not stop the route from matching.
    const auto first = post(fake.port(), "/openai/v1/chat/completions?x=1", "application/json", question);
    EXPECT_EQ(first.substr(0, first.find("\r\n")), "HTTP/1.1 200 OK");
    // Responses built from "json" entries carry an application/json content type.
    EXPECT_NE(first.find("\r\ncontent-type: application/json\r\n"), std::string::npos) << first;
    EXPECT_EQ(body_of(first), R"({"reply":"bonjour"})");
    for (int i = 0; i < 2; ++i) {  // the last response again once the list is used up
        const auto busy = post(fake.port(), "/openai/v1/chat/completions", "text/plain", "again");
        EXPECT_EQ(busy.substr(0, busy.find("\r\n")), "HTTP/1.1 503 Service Unavailable") << i;
        EXPECT_NE(busy.find("\r\nRetry-After: 2\r\n"), std::string::npos) << busy;
        EXPECT_EQ(body_of(busy), "busy") << i;
    }
    // No route matches, so the answer is a 404 whose body names the method and path.
    const auto lost = post(fake.port(), "/elsewhere", "text/plain", "");
    EXPECT_EQ(lost.substr(0, lost.find("\r\n")), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(body_of(lost), "no route for POST /elsewhere");

    const auto requests = fake.requests();
    // All four requests are recorded, the 404 included, numbered from 1.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0]["n"], 1);
    EXPECT_EQ(requests[0]["method"], "POST");
    EXPECT_EQ(requests[0]["path"], "/openai/v1/chat/completions");
    EXPECT_EQ(requests[0]["query"], "x=1");
    // Header names are recorded in lowercase.
    EXPECT_EQ(requests[0]["headers"]["content-type"], "application/json");
    EXPECT_EQ(requests[0]["json"], nlohmann::json::parse(question));
    EXPECT_EQ(requests[0]["bodySize"], question.size());
    EXPECT_EQ(read_file(requests[0]["bodyFile"].get<std::string>()), question);
    EXPECT_EQ(read_file(requests[2]["bodyFile"].get<std::string>()), "again");
    // A body that is not JSON gets no "json" field, though its bytes are still saved in bodyFile.
    EXPECT_FALSE(requests[2].contains("json"));
    EXPECT_EQ(requests[3]["path"], "/elsewhere");
    // Even an unrouted request's body is saved under record_dir.
    EXPECT_TRUE(std::filesystem::path(requests[3]["bodyFile"].get<std::string>()).string().starts_with(
        fake.record_dir().string()));
}

TEST(FakeService, TheServerAndItsFolderEndWithTheObject) {
    int port = 0;
    std::filesystem::path record;
    std::chrono::steady_clock::time_point ending;
    {
        // A service with no routes is enough to check the process and its folder.
        FakeService fake({{"routes", nlohmann::json::array()}});
        port = fake.port();
        record = fake.record_dir();
        const int fd = connect_to(port);
        EXPECT_GE(fd, 0);
        if (fd >= 0) ::close(fd);
        EXPECT_TRUE(std::filesystem::is_directory(record));
        // The time is taken just before the object is destroyed at the end of the block.
        ending = std::chrono::steady_clock::now();
    }
    // Closing its input ends it; only a fake that ignored that would wait for the kill.
    EXPECT_LT(std::chrono::steady_clock::now() - ending, std::chrono::seconds(2));
    // After destruction nothing accepts on the old port.
    EXPECT_EQ(connect_to(port), -1);
    // The parent of record_dir is removed, not only the folder itself.
    EXPECT_FALSE(std::filesystem::exists(record.parent_path()));
}

// A route with an empty responses list makes the service exit before reporting its port. The
// constructor then throws a runtime_error that carries both that fact and the service's own
// complaint.
TEST(FakeService, ABrokenScriptIsAClearFailureToStart) {
    const nlohmann::json broken = {
        {"routes", {{{"method", "GET"}, {"path", "/"}, {"responses", nlohmann::json::array()}}}}};
    try {
        FakeService fake(broken);
        FAIL() << "started with a route without responses";
    } catch (const std::runtime_error& error) {
        const std::string what = error.what();
        EXPECT_NE(what.find("fake service: it ended before telling its port"), std::string::npos) << what;
        EXPECT_NE(what.find("\"responses\" must be a non-empty array"), std::string::npos) << what;
    }
}

}  // namespace
}  // namespace kavri::testing
