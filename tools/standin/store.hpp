// What the stand-in remembers between requests: pages to serve, reports that
// pages posted, scripted replies of the platform API and the requests it got.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace standin {

struct Page {
    std::string body;
    std::string content_type;
};

// One scripted reply of the platform API.
struct ApiReply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::string stall = "none";                     // none | before-headers | mid-body
    std::map<std::string, std::string> headers;     // extra reply headers
    std::chrono::milliseconds delay{0};             // wait before answering
};

// Parses the JSON of `PUT /__standin/api`; an error text when it is malformed.
std::optional<ApiReply> parse_api_reply(const nlohmann::json& j, std::string& error);

// "https://Host:443/a/b?q#f" -> "https://host/a/b"; empty when not absolute.
std::string page_key(const std::string& url);
std::string page_key(const std::string& scheme, const std::string& host_header,
                     const std::string& path);

class Store {
public:
    void reset();

    void set_page(const std::string& key, Page page);
    std::optional<Page> page(const std::string& key) const;

    void add_report(nlohmann::json report);
    nlohmann::json reports() const;

    void script_api(const std::string& path, ApiReply reply);
    // The next scripted reply for the path: replies are used in order and the
    // last one repeats. None when the path is not scripted.
    std::optional<ApiReply> next_api_reply(const std::string& path);
    void add_api_request(nlohmann::json request);
    nlohmann::json api_requests() const;

    void add_request(nlohmann::json request);
    nlohmann::json requests() const;

    // Stalled replies wait here until the store is reset, the process stops
    // or the time is up. True when they should end (reset or stop).
    bool wait_released(std::chrono::milliseconds timeout);
    void stop();

private:
    mutable std::mutex mu_;
    std::condition_variable released_;
    std::uint64_t generation_ = 0;
    bool stopping_ = false;
    std::map<std::string, Page> pages_;
    nlohmann::json reports_ = nlohmann::json::array();
    std::map<std::string, std::deque<ApiReply>> api_;
    nlohmann::json api_requests_ = nlohmann::json::array();
    nlohmann::json requests_ = nlohmann::json::array();
};

}  // namespace standin
