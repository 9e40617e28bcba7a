// Argument readers that the core services need beyond those of args.hpp
// (required numbers, booleans, lists, byte buffers), with the same error
// texts, and the window that a command is about.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "args.hpp"
#include "services.hpp"
#include "wvl/app.hpp"

namespace wvl::detail {

template <class T>
using ArgResult = base::Result<T, std::string>;

ArgResult<std::uint64_t> read_u64(const ArgValue& args, std::string_view command, std::string_view key);
ArgResult<double> read_number(const ArgValue& args, std::string_view command, std::string_view key);
ArgResult<bool> read_bool(const ArgValue& args, std::string_view command, std::string_view key);
ArgResult<std::optional<bool>> read_opt_bool(const ArgValue& args, std::string_view command, std::string_view key);

// An array of strings.
ArgResult<std::vector<std::string>> read_string_list(const ArgValue& args, std::string_view command,
                                                     std::string_view key);
// One non-negative integer or an array of them (resource ids).
ArgResult<std::vector<std::uint64_t>> read_u64_list(const ArgValue& args, std::string_view command,
                                                    std::string_view key);
// Raw bytes: a byte body, an array of integers 0..255, or the object with
// the keys "0".."n-1" that a Uint8Array turns into on the way through the
// message transport.
ArgResult<std::string> read_bytes(const ArgValue& args, std::string_view command, std::string_view key);

// The window named by the optional argument `label`, else the calling one;
// "window not found" when it is not open.
ArgResult<std::shared_ptr<WindowState>> target_window(const ServiceCall& c);

// Runs answer(window) with the target window, or rejects the call.
template <class F>
void with_target_window(ServiceCall& c, F answer) {
    auto w = target_window(c);
    if (!w) return c.call.reject(w.error());
    answer(**w);
}

}  // namespace wvl::detail
