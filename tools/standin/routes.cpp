#include "routes.hpp"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <string_view>

#include "build_settings.hpp"

namespace embedded { extern const std::string_view standin_sample_panel_html; }

namespace standin {
namespace {

using httplib::Request;
using httplib::Response;
using nlohmann::json;

constexpr auto kStallLimit = std::chrono::minutes(5);

constexpr std::string_view kReportJs = R"JS((function () {
  // Posts one result of a test page to the stand-in of the page's own origin.
  // text/plain keeps it a simple request (no CORS preflight).
  window.pqReport = function (name, data) {
    var text = JSON.stringify({ name: String(name), data: data === undefined ? null : data,
                                url: location.href });
    return fetch("/__standin/report", { method: "POST", body: text, keepalive: true,
                                        headers: { "Content-Type": "text/plain" } });
  };
})();
)JS";

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::string host_of(const Request& req) { return req.get_header_value("Host"); }

std::string full_url(const std::string& scheme, const Request& req) {
    return scheme + "://" + host_of(req) + req.target;
}

json header_object(const Request& req) {
    json h = json::object();
    for (auto& [k, v] : req.headers) {
        auto key = lower(k);
        if (key == "remote_addr" || key == "remote_port" || key == "local_addr" ||
            key == "local_port")
            continue;  // added by the server, not sent by the client
        if (h.contains(key))
            h[key] = h[key].get<std::string>() + ", " + v;
        else
            h[key] = v;
    }
    return h;
}

void text(Response& res, int status, std::string body) {
    res.status = status;
    res.set_content(std::move(body), "text/plain; charset=utf-8");
}

void send_json(Response& res, const json& j) { res.set_content(j.dump(), "application/json"); }

void allow_any_origin(Response& res) { res.set_header("Access-Control-Allow-Origin", "*"); }

void answer_api(Store& store, const ApiReply& reply, Response& res) {
    if (reply.delay.count() > 0) store.wait_released(reply.delay);
    if (reply.stall == "before-headers") {
        store.wait_released(kStallLimit);
        text(res, 503, "stall released");
        return;
    }
    res.status = reply.status;
    for (auto& [k, v] : reply.headers) res.set_header(k, v);
    if (reply.stall == "mid-body") {
        auto body = std::make_shared<std::string>(reply.body);
        size_t announced = body->size() + std::max<size_t>(16, body->size());
        size_t part = body->size() / 2;
        res.set_content_provider(
            announced, reply.content_type,
            [&store, body, part](size_t offset, size_t, httplib::DataSink& sink) {
                if (offset == 0 && part > 0) return sink.write(body->data(), part);
                store.wait_released(kStallLimit);
                return false;  // drop the connection without finishing the body
            });
        return;
    }
    res.set_content(reply.body, reply.content_type);
}

void handle_api(Store& store, const std::string& scheme, const Request& req, Response& res) {
    store.add_api_request(json{{"method", req.method},
                               {"path", req.path},
                               {"headers", header_object(req)},
                               {"body", req.body}});
    if (req.method == "GET" || req.method == "HEAD") {
        if (auto page = store.page(page_key(scheme, host_of(req), req.path))) {
            res.set_content(page->body, page->content_type);
            return;
        }
    }
    auto reply = store.next_api_reply(req.path);
    if (!reply) return text(res, 404, "no scripted reply for " + req.path);
    answer_api(store, *reply, res);
}

void handle_page(Store& store, const std::string& scheme, const Request& req, Response& res) {
    auto key = page_key(scheme, host_of(req), req.path);
    if (auto page = store.page(key)) {
        res.set_content(page->body, page->content_type);
        return;
    }
    if (key == page_key("https", std::string(settings::web_host), "/app/quennet")) {
        res.set_content(std::string(embedded::standin_sample_panel_html), "text/html; charset=utf-8");
        return;
    }
    text(res, 404, "no page");
}

}  // namespace

void install_routes(httplib::Server& server, Store& store, const std::string& scheme) {
    server.set_default_headers({{"Cache-Control", "no-store"}});

    server.Get("/__standin/ping", [](const Request&, Response& res) { text(res, 200, "ok"); });

    server.Put("/__standin/page", [&store](const Request& req, Response& res) {
        auto key = page_key(req.get_param_value("url"));
        if (key.empty()) return text(res, 400, "url must be an absolute address");
        std::string type = req.get_header_value("Content-Type");
        store.set_page(key, Page{req.body, type.empty() ? "text/html; charset=utf-8" : type});
        text(res, 200, key);
    });

    server.Get("/__standin/report.js", [](const Request&, Response& res) {
        allow_any_origin(res);
        res.set_content(std::string(kReportJs), "text/javascript; charset=utf-8");
    });

    server.Post("/__standin/report", [&store](const Request& req, Response& res) {
        allow_any_origin(res);
        json report = json::parse(req.body, nullptr, false);
        if (report.is_discarded() || !report.is_object() || !report.contains("name"))
            return text(res, 400, "a report is a JSON object with a name");
        store.add_report(std::move(report));
        text(res, 200, "ok");
    });

    server.Get("/__standin/reports", [&store](const Request&, Response& res) {
        allow_any_origin(res);
        send_json(res, store.reports());
    });

    server.Post("/__standin/reset", [&store](const Request&, Response& res) {
        store.reset();
        text(res, 200, "ok");
    });

    server.Put("/__standin/api", [&store](const Request& req, Response& res) {
        std::string path = req.get_param_value("path");
        if (path.rfind("/api/", 0) != 0) return text(res, 400, "path must begin with /api/");
        json j = json::parse(req.body, nullptr, false);
        std::string error;
        auto reply = parse_api_reply(j, error);
        if (!reply) return text(res, 400, error);
        store.script_api(path, std::move(*reply));
        text(res, 200, "ok");
    });

    server.Get("/__standin/api-requests", [&store](const Request&, Response& res) {
        send_json(res, store.api_requests());
    });

    server.Get("/__standin/requests", [&store](const Request&, Response& res) {
        send_json(res, store.requests());
    });

    server.Get("/__standin/setcookie", [scheme](const Request& req, Response& res) {
        std::string cookie = req.get_param_value("name") + "=" + req.get_param_value("value") +
                             "; Path=/; Max-Age=3600";
        if (scheme == "https") cookie += "; Secure";
        res.set_header("Set-Cookie", cookie);
        text(res, 200, "ok");
    });

    server.Get("/__standin/echo-cookies", [](const Request& req, Response& res) {
        text(res, 200, req.get_header_value("Cookie"));
    });

    auto any = [&store, scheme](const Request& req, Response& res) {
        if (req.path.rfind("/api/", 0) == 0) return handle_api(store, scheme, req, res);
        if (req.method == "GET" || req.method == "HEAD") return handle_page(store, scheme, req, res);
        text(res, 404, "no page");
    };
    server.Get(".*", any);
    server.Post(".*", any);
    server.Put(".*", any);
    server.Patch(".*", any);
    server.Delete(".*", any);
    server.Options(".*", [](const Request& req, Response& res) {
        allow_any_origin(res);
        res.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, OPTIONS");
        auto asked = req.get_header_value("Access-Control-Request-Headers");
        if (!asked.empty()) res.set_header("Access-Control-Allow-Headers", asked);
        res.status = 204;
    });

    server.set_logger([&store, scheme](const Request& req, const Response& res) {
        if (req.path.rfind("/__standin/", 0) == 0) return;
        store.add_request(json{{"method", req.method}, {"url", full_url(scheme, req)}, {"status", res.status}});
    });
}

}  // namespace standin
