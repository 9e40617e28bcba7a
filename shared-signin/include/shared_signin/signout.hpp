// Signing the shared sign-in out everywhere, and the failure of sign-in operations.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"
#include "shared_signin/dir.hpp"
#include "shared_signin/vault.hpp"

namespace shared_signin {

class SigninError {
public:
    enum class Kind { Busy, Refused, NoVault, Code };

    SigninError() = default;
    static SigninError busy() { return SigninError(Kind::Busy, "busy"); }
    static SigninError refused() { return SigninError(Kind::Refused, "refused"); }
    static SigninError no_vault() { return SigninError(Kind::NoVault, "no-vault"); }
    // A fixed code text: "unavailable", "bad-reply", "bad-token" or "bad-ticket".
    static SigninError from_code(std::string_view code) { return SigninError(Kind::Code, std::string(code)); }

    Kind kind() const { return kind_; }
    // The sign-in code: "busy", "refused", "no-vault" or the code text.
    const std::string& code() const { return code_; }

private:
    SigninError(Kind kind, std::string code) : kind_(kind), code_(std::move(code)) {}
    Kind kind_ = Kind::Busy;
    std::string code_ = "busy";
};

// Under the device lock: sends the stored refresh token's sign-out (its
// outcome ignored), deletes the item and advances the signed-out-at marker.
// True when a valid record was stored. Fails with busy or no-vault only.
// `claim` is told the new marker value right before it is written (see
// write_signed_out_at), so a caller can take it as its own in time.
base::Result<bool, SigninError> sign_out_everywhere(const SharedStore& store, const MarkerClaim& claim = {});

}  // namespace shared_signin
