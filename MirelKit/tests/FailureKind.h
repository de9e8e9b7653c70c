#pragma once

// What a call threw, as a short name a table of cases can expect: a
// MirelError's code, "JsonReadError", "runtime_error", or "none" when it
// returned.
#include <stdexcept>
#include <string>

#include "Protocol/JsonReadError.h"
#include "Protocol/MirelErrorCode.h"

namespace mirel::testing {

template <typename F> std::string failureKind(F&& f) {
    try {
        f();
    } catch (const MirelError& e) {
        return rawValue(e.code()).toStdString();
    } catch (const JsonReadError&) {
        return "JsonReadError";
    } catch (const std::runtime_error&) {
        return "runtime_error";
    }
    return "none";
}

} // namespace mirel::testing
