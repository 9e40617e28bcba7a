// RAII owners for GLib-allocated memory and GObject references.
// Other C handles: base/handle.hpp.
#pragma once

#include <glib-object.h>

#include <memory>
#include <string>
#include <utility>

#include "base/handle.hpp"

namespace base {

// A g_malloc'd string.
using GStr = handle<char, g_free>;

inline std::string take_string(char* s) {
    GStr owned(s);
    return owned ? std::string(owned.get()) : std::string();
}

using GErr = handle<GError, g_error_free>;

// Owns one reference to a GObject (or anything g_object_ref/unref accepts).
template <class T>
class GRef {
public:
    GRef() = default;
    // Takes over a reference the caller already owns.
    static GRef adopt(T* p) noexcept { GRef r; r.p_ = p; return r; }
    // Adds a reference of its own.
    static GRef retain(T* p) noexcept { GRef r; r.p_ = p ? static_cast<T*>(g_object_ref(p)) : nullptr; return r; }

    GRef(const GRef& o) noexcept : p_(o.p_ ? static_cast<T*>(g_object_ref(o.p_)) : nullptr) {}
    GRef(GRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    GRef& operator=(GRef o) noexcept { std::swap(p_, o.p_); return *this; }
    ~GRef() { if (p_) g_object_unref(p_); }

    T* get() const noexcept { return p_; }
    T* release() noexcept { return std::exchange(p_, nullptr); }
    explicit operator bool() const noexcept { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

}  // namespace base
