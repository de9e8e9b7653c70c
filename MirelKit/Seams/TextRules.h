#pragma once

#include <optional>
#include <vector>

#include <QByteArray>
#include <QCollator>
#include <QString>
#include <QStringView>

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
// The key that sorts like localizedStandardCompare: made once per name, so
// sorting many names compares bytes instead of collating each pair anew.
QCollatorSortKey localizedStandardSortKey(const QString& s);

// Offsets (in UTF-16 units) of every grapheme-cluster boundary of `s`, from 0
// to s.size() inclusive; an empty text gives {0}. Cluster i spans
// [b[i], b[i+1]).
std::vector<qsizetype> graphemeBoundaries(const QString& s);

// The same rule as the trim: Unicode White_Space, line breaks included.
bool isWhitespace(char32_t c);

// First code point of a text (a grapheme cluster, usually); 0 when empty.
char32_t firstScalar(QStringView s);

// A cluster counts as white space when its first code point is white space
// (so "\r\n" is one white-space character).
bool isWhitespaceCluster(QStringView cluster);

// U+000A to U+000D, U+0085, U+2028 or U+2029 as the cluster's first code point.
bool isLineBreakCluster(QStringView cluster);

// The bytes as UTF-8 text; nullopt when they are not valid UTF-8.
std::optional<QString> decodeUtf8Strict(const QByteArray& bytes);

} // namespace mirel::text
