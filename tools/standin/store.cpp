#include "store.hpp"

#include <algorithm>
#include <cctype>

namespace standin {
namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// The server sees request paths percent-decoded; keys use the same form.
std::string percent_decode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit((unsigned char)s[i + 1]) &&
            std::isxdigit((unsigned char)s[i + 2])) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string host_without_port(std::string host) {
    if (!host.empty() && host.front() == '[') {
        auto close = host.find(']');
        return lower(close == std::string::npos ? host : host.substr(0, close + 1));
    }
    auto colon = host.rfind(':');
    if (colon != std::string::npos) host.resize(colon);
    return lower(host);
}

}  // namespace

std::string page_key(const std::string& scheme, const std::string& host_header,
                     const std::string& path) {
    return lower(scheme) + "://" + host_without_port(host_header) + (path.empty() ? "/" : path);
}

std::string page_key(const std::string& url) {
    auto sep = url.find("://");
    if (sep == std::string::npos || sep == 0) return {};
    std::string scheme = url.substr(0, sep);
    std::string rest = url.substr(sep + 3);
    auto end = rest.find_first_of("/?#");
    std::string authority = rest.substr(0, end);
    std::string tail = end == std::string::npos ? "" : rest.substr(end);
    if (auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    if (authority.empty()) return {};
    std::string path = tail.substr(0, tail.find_first_of("?#"));
    return page_key(scheme, authority, percent_decode(path));
}

std::optional<ApiReply> parse_api_reply(const nlohmann::json& j, std::string& error) {
    if (!j.is_object()) {
        error = "the reply must be a JSON object";
        return std::nullopt;
    }
    ApiReply r;
    try {
        if (j.contains("status")) r.status = j.at("status").get<int>();
        if (j.contains("body"))
            r.body = j.at("body").is_string() ? j.at("body").get<std::string>() : j.at("body").dump();
        if (j.contains("content_type")) r.content_type = j.at("content_type").get<std::string>();
        if (j.contains("stall")) r.stall = j.at("stall").get<std::string>();
        if (j.contains("delay_ms")) r.delay = std::chrono::milliseconds(j.at("delay_ms").get<int>());
        if (j.contains("headers"))
            for (auto& [k, v] : j.at("headers").items()) r.headers[k] = v.get<std::string>();
    } catch (const nlohmann::json::exception& e) {
        error = std::string("bad member: ") + e.what();
        return std::nullopt;
    }
    if (r.stall != "none" && r.stall != "before-headers" && r.stall != "mid-body") {
        error = "stall must be none, before-headers or mid-body";
        return std::nullopt;
    }
    if (r.status < 100 || r.status > 599) {
        error = "status must be 100 to 599";
        return std::nullopt;
    }
    return r;
}

void Store::reset() {
    std::lock_guard lock(mu_);
    ++generation_;
    pages_.clear();
    reports_ = nlohmann::json::array();
    api_.clear();
    api_requests_ = nlohmann::json::array();
    requests_ = nlohmann::json::array();
    released_.notify_all();
}

void Store::set_page(const std::string& key, Page page) {
    std::lock_guard lock(mu_);
    pages_[key] = std::move(page);
}

std::optional<Page> Store::page(const std::string& key) const {
    std::lock_guard lock(mu_);
    auto it = pages_.find(key);
    if (it == pages_.end()) return std::nullopt;
    return it->second;
}

void Store::add_report(nlohmann::json report) {
    std::lock_guard lock(mu_);
    reports_.push_back(std::move(report));
}

nlohmann::json Store::reports() const {
    std::lock_guard lock(mu_);
    return reports_;
}

void Store::script_api(const std::string& path, ApiReply reply) {
    std::lock_guard lock(mu_);
    api_[path].push_back(std::move(reply));
}

std::optional<ApiReply> Store::next_api_reply(const std::string& path) {
    std::lock_guard lock(mu_);
    auto it = api_.find(path);
    if (it == api_.end() || it->second.empty()) return std::nullopt;
    ApiReply r = it->second.front();
    if (it->second.size() > 1) it->second.pop_front();
    return r;
}

void Store::add_api_request(nlohmann::json request) {
    std::lock_guard lock(mu_);
    api_requests_.push_back(std::move(request));
}

nlohmann::json Store::api_requests() const {
    std::lock_guard lock(mu_);
    return api_requests_;
}

void Store::add_request(nlohmann::json request) {
    std::lock_guard lock(mu_);
    requests_.push_back(std::move(request));
}

nlohmann::json Store::requests() const {
    std::lock_guard lock(mu_);
    return requests_;
}

bool Store::wait_released(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    auto gen = generation_;
    return released_.wait_for(lock, timeout, [&] { return stopping_ || generation_ != gen; });
}

void Store::stop() {
    std::lock_guard lock(mu_);
    stopping_ = true;
    released_.notify_all();
}

}  // namespace standin
