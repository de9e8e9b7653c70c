#pragma once

#include <filesystem>
#include <functional>

#include <QString>
#include <gtest/gtest.h>

#include "Protocol/MirelErrorCode.h"

namespace mirel::settings_test {

// The code of the MirelError `f` throws; a test failure when it throws none.
inline MirelErrorCode codeOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const MirelError& e) {
        return e.code();
    }
    ADD_FAILURE() << "no MirelError thrown";
    return MirelErrorCode::notSupported;
}

inline QString q(const std::filesystem::path& p) {
    return QString::fromStdString(p.string());
}

} // namespace mirel::settings_test
