#include "async_wait.hpp"

#include <algorithm>

namespace shared_signin::detail {
namespace {

using namespace std::chrono_literals;

// Shared between the waiter and the completion callback. When the waiter
// gives up before the callback ran, the callback owns it and frees it.
struct Pending {
    GAsyncResult* result = nullptr;
    bool abandoned = false;
};

void on_ready(GObject*, GAsyncResult* result, gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    if (pending->abandoned) {
        delete pending;
        return;
    }
    pending->result = G_ASYNC_RESULT(g_object_ref(result));
}

gboolean on_timer(gpointer data) {
    *static_cast<bool*>(data) = true;
    return G_SOURCE_REMOVE;
}

// Iterates `context` until the call has reported back or `until` has come.
void iterate_until(GMainContext* context, const Pending& pending, std::chrono::steady_clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (pending.result || left <= 0ms) return;
    bool expired = false;
    GSource* timer = g_timeout_source_new(static_cast<guint>(std::min<long long>(left.count(), G_MAXUINT)));
    g_source_set_callback(timer, on_timer, &expired, nullptr);
    g_source_attach(timer, context);
    while (!pending.result && !expired) g_main_context_iteration(context, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
}

}  // namespace

PrivateContext::PrivateContext() : context_(g_main_context_new()) {
    g_main_context_push_thread_default(context_);
}

PrivateContext::~PrivateContext() {
    // Let finished calls release what they hold, without blocking.
    for (int i = 0; i < 100 && g_main_context_iteration(context_, FALSE); ++i) {
    }
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
}

base::GRef<GAsyncResult> PrivateContext::wait(const Start& start, std::chrono::steady_clock::time_point deadline) {
    auto* pending = new Pending;
    auto cancellable = base::GRef<GCancellable>::adopt(g_cancellable_new());
    start(cancellable.get(), on_ready, pending);
    iterate_until(context_, *pending, deadline);
    if (!pending->result) {
        // Out of time: cancel, and give the call a moment to report back.
        g_cancellable_cancel(cancellable.get());
        iterate_until(context_, *pending, std::chrono::steady_clock::now() + 500ms);
        if (!pending->result) {
            pending->abandoned = true;  // the callback frees it, if it ever runs
            return {};
        }
        g_object_unref(pending->result);
        delete pending;
        return {};
    }
    auto result = base::GRef<GAsyncResult>::adopt(pending->result);
    delete pending;
    return result;
}

}  // namespace shared_signin::detail
