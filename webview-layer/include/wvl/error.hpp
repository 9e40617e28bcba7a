// The layer's error value: a short human-readable text.
#pragma once

#include <string>

#include "base/result.hpp"

namespace wvl {

struct Error {
    std::string text;
    const std::string& display() const noexcept { return text; }
};

template <class T>
using Result = base::Result<T, Error>;

inline base::Err<Error> fail(std::string text) { return base::Err<Error>{Error{std::move(text)}}; }

}  // namespace wvl
