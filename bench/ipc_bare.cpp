// The yardstick for the command-bridge and upload benchmarks: the least a
// GTK + WebKitGTK program does for a page-to-native round trip, the limit of
// this stack. A user script at document start gives the page the same two
// globals as bench_ipc_layer: benchInvoke(cmd, args) posts {k, c, a} to a
// script message handler with reply and gives the promise that postMessage
// returns, and benchCall() is benchInvoke('bench_ping', {}). The handler
// answers null at once, without reading the message.
//
// Same document and WebKit environment defaults as bench_ipc_layer (the
// driver sets those for both); driven over the page-driver protocol
// (page_driver.hpp).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "base/gobj.hpp"

#include "page_driver.hpp"

namespace {

constexpr const char* kPageScript = R"JS((() => {
  'use strict';
  const handler = window.webkit.messageHandlers.bench;
  const post = handler.postMessage.bind(handler);
  const key = '0123456789abcdef0123456789abcdef';
  window.benchInvoke = (cmd, args = {}) => post({ k: key, c: cmd, a: args });
  window.benchCall = () => window.benchInvoke('bench_ping', {});
})();)JS";

bench::PageDriver g_driver{nullptr, [] { gtk_main_quit(); }};

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
    auto none = base::GRef<JSCValue>::adopt(jsc_value_new_null(jsc_value_get_context(message)));
    webkit_script_message_reply_return_value(reply, none.get());
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    auto manager = base::GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    webkit_user_content_manager_register_script_message_handler_with_reply(manager.get(), "bench", nullptr);
    g_signal_connect(manager.get(), "script-message-with-reply-received::bench", G_CALLBACK(on_message), nullptr);
    WebKitUserScript* script = webkit_user_script_new(kPageScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager.get(), script);
    webkit_user_script_unref(script);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    g_driver.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager.get(), nullptr));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(g_driver.view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_signal_connect(g_driver.view, "load-changed", G_CALLBACK(bench::on_driver_load_changed), &g_driver);
    webkit_web_view_load_html(g_driver.view, bench::kBenchPage, "bench://localhost/index.html");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
