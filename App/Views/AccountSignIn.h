#pragma once

#include <functional>
#include <optional>

#include <QString>

namespace mirel::app {

// What a platform account sign-in hands back: the parts of the user's name
// and the e-mail address, each possibly absent. No identifier or token is
// kept by anyone.
struct AccountCredential {
    std::optional<QString> familyName;
    std::optional<QString> givenName;
    std::optional<QString> email;
};

// A platform account sign-in. `done` runs on the caller's thread with the
// credential, or with nothing when the sign-in failed or was cancelled.
class AccountSignIn {
public:
    virtual ~AccountSignIn() = default;
    virtual void signIn(std::function<void(std::optional<AccountCredential>)> done) = 0;
};

// The only sign-in on this platform: there is no account service to reach,
// so every attempt fails (and the pane says so).
class UnavailableAccountSignIn final : public AccountSignIn {
public:
    void signIn(std::function<void(std::optional<AccountCredential>)> done) override { done(std::nullopt); }
};

} // namespace mirel::app
