// Waiting for GIO-style asynchronous calls with a bound (internal).
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <string>

#include "base/gobj.hpp"

namespace shared_signin::detail {

// A private main context, pushed as the thread's default for the lifetime of
// this object, on which asynchronous calls are started and waited for. The
// global default context is never iterated.
class PrivateContext {
public:
    PrivateContext();
    ~PrivateContext();
    PrivateContext(const PrivateContext&) = delete;
    PrivateContext& operator=(const PrivateContext&) = delete;

    using Start = std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)>;

    // Starts a call and iterates the context until it completes or the
    // deadline passes; then the call is cancelled. Gives the call's result, or
    // null when it ran out of time.
    base::GRef<GAsyncResult> wait(const Start& start, std::chrono::steady_clock::time_point deadline);

private:
    GMainContext* context_;
};

}  // namespace shared_signin::detail
