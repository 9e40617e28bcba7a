// pelko-standin: a local stand-in of the platform web host for the tests and
// `tools/run --local`. One process serves https and http for every host that
// the sandbox maps to loopback; see README.md ("The test sandbox").
//
//   pelko-standin --cert FILE --key FILE [--listen 127.0.0.1]
//                 [--https-port 443] [--http-port 80]
//
// Ends on SIGTERM or SIGINT.
#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "routes.hpp"
#include "store.hpp"

namespace {

constexpr size_t kThreads = 128;  // stalled replies and kept-alive connections each hold one

int usage(const char* why) {
    std::fprintf(stderr,
                 "pelko-standin: %s\nusage: pelko-standin --cert FILE --key FILE [--listen ADDR] "
                 "[--https-port N] [--http-port N]\n",
                 why);
    return 2;
}

void configure(httplib::Server& server, standin::Store& store, const std::string& scheme) {
    server.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
    server.set_keep_alive_timeout(5);
    server.set_tcp_nodelay(true);  // headers and body go out in separate writes
    standin::install_routes(server, store, scheme);
}

}  // namespace

int main(int argc, char** argv) {
    std::string cert, key, listen = "127.0.0.1";
    int https_port = 443, http_port = 80;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (a == "--cert" && (v = value())) cert = v;
        else if (a == "--key" && (v = value())) key = v;
        else if (a == "--listen" && (v = value())) listen = v;
        else if (a == "--https-port" && (v = value())) https_port = std::atoi(v);
        else if (a == "--http-port" && (v = value())) http_port = std::atoi(v);
        else return usage(("bad argument: " + a).c_str());
    }
    if (cert.empty() || key.empty()) return usage("--cert and --key are needed");

    // Block the stop signals in every thread; the main thread waits for them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    standin::Store store;
    httplib::SSLServer https(cert.c_str(), key.c_str());
    if (!https.is_valid()) {
        std::fprintf(stderr, "pelko-standin: cannot load the certificate %s or key %s\n", cert.c_str(),
                     key.c_str());
        return 1;
    }
    httplib::Server http;
    configure(https, store, "https");
    configure(http, store, "http");
    if (!https.bind_to_port(listen, https_port)) {
        std::fprintf(stderr, "pelko-standin: cannot listen on %s:%d: %s\n", listen.c_str(), https_port,
                     std::strerror(errno));
        return 1;
    }
    if (!http.bind_to_port(listen, http_port)) {
        std::fprintf(stderr, "pelko-standin: cannot listen on %s:%d: %s\n", listen.c_str(), http_port,
                     std::strerror(errno));
        return 1;
    }
    std::thread https_thread([&] { https.listen_after_bind(); });
    std::thread http_thread([&] { http.listen_after_bind(); });

    int sig = 0;
    sigwait(&stop_signals, &sig);
    store.stop();  // releases stalled replies
    https.stop();
    http.stop();
    https_thread.join();
    http_thread.join();
    return 0;
}
