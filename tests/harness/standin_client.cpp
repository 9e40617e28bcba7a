// The stand-in's control endpoints, reached over https on the web host.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <thread>

#include "build_settings.hpp"
#include "harness/harness.hpp"

namespace harness {
namespace {

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl hands over the body in pieces that are not null-terminated. Returning a count other than
// size * n would abort the transfer.
size_t append_body(char* data, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

// Called for each header line, the status line included. The blank line that ends the headers is
// empty once its line break is cut, and is not stored.
size_t append_header(char* data, size_t size, size_t n, void* out) {
    std::string line(data, size * n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) static_cast<std::vector<std::string>*>(out)->push_back(line);
    return size * n;
}

// what is inserted as it stands, so values in its query must already be encoded.
std::string control_url(std::string_view what) {
    return "https://" + std::string(settings::web_host) + "/__standin/" + std::string(what);
}

// A control call: fails the current test unless the stand-in answers 2xx.
HttpReply control(std::string_view method, std::string_view what, std::string_view body = {},
                  std::vector<std::string> headers = {}) {
    auto reply = http_request(method, control_url(what), body, headers);
    if (!reply.error.empty())
        ADD_FAILURE() << "stand-in " << method << " " << what << ": " << reply.error;
    else if (reply.status < 200 || reply.status > 299)
        ADD_FAILURE() << "stand-in " << method << " " << what << ": status " << reply.status << ": "
                      << reply.body;
    return reply;
}

// Parses without exceptions. On bad JSON the caller gets an empty array, so a loop over the result
// simply finds nothing.
nlohmann::json control_json(std::string_view what) {
    auto reply = control("GET", what);
    auto j = nlohmann::json::parse(reply.body, nullptr, false);
    if (j.is_discarded()) {
        // A transport error was already reported by control; this avoids a second failure for the
        // same cause.
        if (reply.error.empty()) ADD_FAILURE() << "stand-in " << what << ": not JSON: " << reply.body;
        return nlohmann::json::array();
    }
    return j;
}

}  // namespace

// A failed transfer is told by reply.error, not by an exception. An HTTP status such as 404 leaves
// error empty, so callers must look at both.
HttpReply http_request(std::string_view method, std::string_view url, std::string_view body,
                       const std::vector<std::string>& headers, std::chrono::milliseconds timeout) {
    global_init();
    HttpReply reply;
    // One handle per thread, reset for each exchange: it keeps its connections
    // and the loaded CA bundle, which is slow to read for every call.
    thread_local std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(),
                                                                             curl_easy_cleanup);
    CURL* curl = handle.get();
    if (!curl) {
        reply.error = "curl_easy_init failed";
        return reply;
    }
    curl_easy_reset(curl);
    // The views need not be null-terminated, as libcurl expects, hence the copies.
    std::string url_s(url), method_s(method);
    curl_slist* list = nullptr;
    for (auto& h : headers) list = curl_slist_append(list, h.c_str());
    char errbuf[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url_s.c_str());
    // Bypasses any proxy set in the environment, for all hosts.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    // Timeouts must not rely on signals, as this may run on several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, append_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    if (method_s == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method_s.c_str());
        // libcurl does not copy this data, so body must stay valid until the transfer ends. The
        // explicit size lets it contain zero bytes.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }
    CURLcode rc = curl_easy_perform(curl);
    if (rc != CURLE_OK)
        reply.error = std::string(curl_easy_strerror(rc)) + (errbuf[0] ? std::string(": ") + errbuf : "");
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    // The handle outlives this call, so it must let go of the list before the list is freed.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(list);
    return reply;
}

// Leaves the unreserved URL characters alone and writes other bytes as % and two hex digits. A
// space, 0x20, becomes "%20"; '/' is encoded too, as "%2F".
std::string url_encode(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // unsigned, because isalnum must not get a negative value and c >> 4 has to stay within 0 to
    // 15 as an index.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

void Standin::reset() { control("POST", "reset"); }

void Standin::set_page(std::string_view url, std::string_view body, std::string_view content_type) {
    // Encoded whole, so that a '?' or '&' inside the page's own address does not split the control
    // query.
    control("PUT", "page?url=" + url_encode(url), body,
            {"Content-Type: " + std::string(content_type)});
}

nlohmann::json Standin::reports() { return control_json("reports"); }

// Fetches the whole list on each pass and returns the first entry with this name. The list is read
// before the deadline is checked, so a timeout of zero still looks once.
std::optional<nlohmann::json> Standin::wait_report(std::string_view name,
                                                   std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        for (auto& r : reports())
            if (r.is_object() && r.value("name", "") == name) return r;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(100ms);
    }
}

void Standin::script_api(std::string_view path, const nlohmann::json& reply) {
    control("PUT", "api?path=" + url_encode(path), reply.dump(), {"Content-Type: application/json"});
}

nlohmann::json Standin::api_requests() { return control_json("api-requests"); }

nlohmann::json Standin::requests() { return control_json("requests"); }

std::string panel_start_url() {
    return "https://" + std::string(settings::web_host) + "/app/quennet?standalone=1&sv=2.0.0.16";
}

// The default that Program and run_program use when Options::path is empty.
std::string program_path() { return PQ_PROGRAM_PATH; }

}  // namespace harness
