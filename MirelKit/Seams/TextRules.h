#pragma once

#include <QString>

namespace mirel::text {

// Number of user-perceived characters (extended grapheme clusters).
qsizetype graphemeCount(const QString& s);

// The first `n` grapheme clusters of `s`.
QString graphemePrefix(const QString& s, qsizetype n);

// Trims white space and line breaks (Unicode White_Space, which includes
// U+0085, U+2028, U+2029 and U+00A0) from both ends.
QString trimmedWhitespaceAndNewlines(const QString& s);

// True when `s` is empty after that trim.
bool isBlank(const QString& s);

} // namespace mirel::text
