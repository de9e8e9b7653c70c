#pragma once

#include "Seams/LogEvent.h"

namespace mirel::LogRedactor {

// Replaces the values of secret-bearing keys by "[REDACTED len=N]", cuts
// identifier keys to six characters and "…", and masks secret-looking
// substrings in every other value. Pure and thread-safe.
LogFields sanitize(const LogFields& fields);

// The value itself when it has 6 characters or fewer, else its first 6 and "…".
QString truncateID(const QString& value);

bool isForbiddenKey(const QString& key);
bool isIdKey(const QString& key);

} // namespace mirel::LogRedactor
