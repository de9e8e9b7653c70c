#pragma once

#include <optional>

#include <QString>

namespace mirel::PreviewReloadKey {

// "path#mtime#token" for a file, "inline:hash#token" without one. The mtime
// is written in the shortest decimal form that reads back as the same double
// ("0.0", "1735000000.25", "1e-05", "1e+16").
QString make(const std::optional<QString>& filePath, double mtime, qint64 manualToken, qint64 fallbackHash);

// The shortest round-trip decimal text of a double in that form.
QString shortestDecimal(double value);

} // namespace mirel::PreviewReloadKey
