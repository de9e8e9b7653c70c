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

// The order a file browser shows names in: letters compared without regard
// to case, runs of digits by their numeric value ("m-9" before
// "m-10"), under the user's locale. Negative, zero or positive like strcmp.
// Names that differ only in case compare equal, so a stable sort keeps their
// order. Safe to call from any thread.
int localizedStandardCompare(const QString& a, const QString& b);

} // namespace mirel::text
