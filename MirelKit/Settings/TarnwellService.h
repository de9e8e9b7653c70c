#pragma once

#include <QString>

namespace mirel {

class Defaults;

// Where the Tarnwell model service lives. The address is a user default so a
// deployment (or a test) can point the built-in models and the balance lookup
// elsewhere; without one it is the service's public API.
struct TarnwellService {
    static constexpr const char* baseURLKey = "mirel.general.tarnwellBaseURL";

    // The public API address, no path and no trailing slash.
    static QString defaultBaseURL();
    // The stored address, trimmed and without trailing slashes, or the
    // default when none (or a blank one) is stored.
    static QString baseURL(const Defaults& defaults);
};

} // namespace mirel
