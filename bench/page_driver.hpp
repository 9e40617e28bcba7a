// The line protocol by which a benchmark driver steers a page in a child
// program: the child prints "@@ready" once its page has loaded, then reads
// requests on standard input — "js BODY" runs BODY as an async function in
// the page and prints "@@ <JSON result>" or "@@error <text>"; "quit" (or the
// end of input) ends it.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>

#include "base/gobj.hpp"

namespace bench {

// The document both the layer and the bare program show; neither page has
// scripts of its own, its calling functions come from a document-start script.
constexpr const char* kBenchPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>bench</title></head>"
    "<body><p>bench</p></body></html>";

struct PageDriver {
    WebKitWebView* view = nullptr;
    std::function<void()> quit;
    bool ready = false;
};

inline void print_line(const std::string& line) {
    std::printf("@@%s\n", line.c_str());
    std::fflush(stdout);
}

inline void on_page_js_done(GObject* source, GAsyncResult* result, gpointer) {
    GError* raw_error = nullptr;
    auto value = base::GRef<JSCValue>::adopt(
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &raw_error));
    base::GErr error(raw_error);
    if (!value) {
        std::string text = error ? error->message : "no value";
        for (char& c : text)
            if (c == '\n') c = ' ';
        return print_line("error " + text);
    }
    base::GStr json(jsc_value_to_json(value.get(), 0));
    print_line(std::string(" ") + (json ? json.get() : "null"));
}

inline gboolean on_driver_input(GIOChannel* channel, GIOCondition, gpointer data) {
    auto* driver = static_cast<PageDriver*>(data);
    gchar* raw = nullptr;
    gsize length = 0;
    GIOStatus status = g_io_channel_read_line(channel, &raw, &length, nullptr, nullptr);
    base::GStr owned(raw);
    if (status == G_IO_STATUS_AGAIN) return TRUE;
    std::string line(raw ? raw : "", length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (status != G_IO_STATUS_NORMAL || line == "quit") {
        driver->quit();
        return FALSE;
    }
    if (line.rfind("js ", 0) == 0) {
        std::string body = line.substr(3);
        webkit_web_view_call_async_javascript_function(driver->view, body.c_str(), -1, nullptr, nullptr, nullptr,
                                                       nullptr, on_page_js_done, nullptr);
    } else {
        print_line("error unknown request");
    }
    return TRUE;
}

// Connect to the web view's "load-changed": on the first finished load it
// says ready and starts serving requests. `driver` must outlive the loop.
inline void on_driver_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* driver = static_cast<PageDriver*>(data);
    if (event != WEBKIT_LOAD_FINISHED || driver->ready) return;
    driver->ready = true;
    print_line("ready");
    GIOChannel* in = g_io_channel_unix_new(0);
    g_io_add_watch(in, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), on_driver_input, driver);
    g_io_channel_unref(in);  // the watch holds it
}

}  // namespace bench
