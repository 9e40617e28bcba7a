// A small expected-style result: a value or an error, never both.
#pragma once

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace base {

template <class E>
struct Err {
    E error;
};

// Decays the type, so the Err holds its own copy: err(errno) gives an Err<int>, not a reference
// into errno that a later call could change.
template <class E>
Err<std::decay_t<E>> err(E&& e) {
    return Err<std::decay_t<E>>{std::forward<E>(e)};
}

// The variant is built and read by index, not by type, so T and E may be the same type.
template <class T, class E>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    // Open to each F that E can be built from; for other types the constructor drops out of
    // overload resolution. With E = std::string, err("text") arrives as Err<const char*> and
    // becomes a string here.
    template <class F, class = std::enable_if_t<std::is_constructible_v<E, F&&>>>
    Result(Err<F> e) : v_(std::in_place_index<1>, E(std::move(e.error))) {}

    bool ok() const noexcept { return v_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    T& value() & { assert(ok()); return std::get<0>(v_); }
    const T& value() const& { assert(ok()); return std::get<0>(v_); }
    T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    E& error() & { assert(!ok()); return std::get<1>(v_); }
    const E& error() const& { assert(!ok()); return std::get<1>(v_); }
    E&& error() && { assert(!ok()); return std::get<1>(std::move(v_)); }

    // Copies the value out on success, so the Result keeps its own. The fallback is converted to
    // T.
    template <class U>
    T value_or(U&& fallback) const& { return ok() ? value() : T(std::forward<U>(fallback)); }

private:
    std::variant<T, E> v_;
};

// Result with no value on success.
template <class E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    template <class F, class = std::enable_if_t<std::is_constructible_v<E, F&&>>>
    Result(Err<F> e) : failed_(true), e_(std::move(e.error)) {}

    bool ok() const noexcept { return !failed_; }
    explicit operator bool() const noexcept { return ok(); }
    E& error() & { assert(!ok()); return e_; }
    const E& error() const& { assert(!ok()); return e_; }

private:
    // Alone decides success: an error equal to E{}, such as 0, still counts as a failure.
    bool failed_ = false;
    // Holds E{} on success, so E must be default-constructible here.
    E e_{};
};

}  // namespace base
