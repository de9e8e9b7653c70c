#include "Seams/TextRules.h"

#include <QCollator>
#include <QLocale>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

namespace mirel::text {

namespace {

// Code units that are whole characters of the cluster rules' class Other,
// Control, CR or LF, in scripts the boundary finder applies no rules of its
// own to: none extends the character before it, joins the one after it,
// pairs up or belongs to a Hangul syllable. Between two of them a cluster
// always ends, but for CR followed by LF.
bool isLoneCharacterUnit(char16_t c) {
    return c < 0x300 || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3000 && c <= 0x3029) ||
           (c >= 0x3041 && c <= 0x3096) || (c >= 0x30A1 && c <= 0x30FA) || (c >= 0xFF01 && c <= 0xFF5E);
}

} // namespace

qsizetype graphemeCount(const QString& s) {
    // A long pasted text is mostly made of characters that stand alone:
    // such a text is counted one code unit at a time. Any other character
    // hands the whole text to the boundary finder, whose rules for some
    // scripts reach over the characters around them.
    const qsizetype n = s.size();
    if (n == 0) {
        return 0;
    }
    const char16_t* d = reinterpret_cast<const char16_t*>(s.utf16());
    qsizetype count = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (!isLoneCharacterUnit(d[i])) {
            QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
            count = 0;
            while (finder.toNextBoundary() != -1) {
                ++count;
            }
            return count;
        }
        count += d[i] == u'\n' && i > 0 && d[i - 1] == u'\r' ? 0 : 1;
    }
    return count;
}

QString graphemePrefix(const QString& s, qsizetype n) {
    if (n <= 0) {
        return {};
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    qsizetype count = 0;
    qsizetype pos = 0;
    while (count < n) {
        qsizetype next = finder.toNextBoundary();
        if (next == -1) {
            return s;
        }
        pos = next;
        ++count;
    }
    return s.left(pos);
}

bool isWhitespace(char32_t c) {
    switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

QString trimmedWhitespaceAndNewlines(const QString& s) {
    // Every white-space character of the rule is in the Basic Multilingual
    // Plane, so a surrogate (paired or not) ends the trim: the text is only
    // looked at from both ends, never converted whole.
    qsizetype b = 0, e = s.size();
    while (b < e && !s[b].isSurrogate() && isWhitespace(s[b].unicode())) {
        ++b;
    }
    while (e > b && !s[e - 1].isSurrogate() && isWhitespace(s[e - 1].unicode())) {
        --e;
    }
    if (b == 0 && e == s.size()) {
        return s;
    }
    return s.mid(b, e - b);
}

bool isBlank(const QString& s) {
    // Only as far as the first character that is not white space: a long
    // text is rarely blank, and asked on every keystroke.
    for (const QChar c : s) {
        if (c.isSurrogate() || !isWhitespace(c.unicode())) {
            return false;
        }
    }
    return true;
}

namespace {

QCollator& standardCollator() {
    // One collator per thread: a collator is not safe to share. The C locale
    // makes QCollator fall back to a plain code-point compare that ignores
    // numeric mode, so a process without a real locale collates as en_US.
    thread_local QCollator collator = [] {
        QLocale locale;
        if (locale.language() == QLocale::C) {
            locale = QLocale(QLocale::English, QLocale::UnitedStates);
        }
        QCollator c(locale);
        c.setNumericMode(true);
        c.setCaseSensitivity(Qt::CaseInsensitive);
        c.setIgnorePunctuation(false);
        return c;
    }();
    return collator;
}

} // namespace

int localizedStandardCompare(const QString& a, const QString& b) {
    return standardCollator().compare(a, b);
}

QCollatorSortKey localizedStandardSortKey(const QString& s) {
    return standardCollator().sortKey(s);
}

std::vector<qsizetype> graphemeBoundaries(const QString& s) {
    std::vector<qsizetype> out;
    out.reserve(static_cast<size_t>(s.size()) + 1);
    out.push_back(0);
    if (s.isEmpty()) {
        return out;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    qsizetype next;
    while ((next = finder.toNextBoundary()) != -1) {
        if (next > out.back()) {
            out.push_back(next);
        }
    }
    if (out.back() != s.size()) {
        out.push_back(s.size());
    }
    return out;
}

char32_t firstScalar(QStringView s) {
    if (s.isEmpty()) {
        return 0;
    }
    const char16_t hi = s[0].unicode();
    if (QChar::isHighSurrogate(hi) && s.size() > 1 && QChar::isLowSurrogate(s[1].unicode())) {
        return QChar::surrogateToUcs4(hi, s[1].unicode());
    }
    return hi;
}

bool isWhitespaceCluster(QStringView cluster) {
    return !cluster.isEmpty() && isWhitespace(firstScalar(cluster));
}

bool isLineBreakCluster(QStringView cluster) {
    const char32_t c = firstScalar(cluster);
    return !cluster.isEmpty() && ((c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029);
}

std::optional<QString> decodeUtf8Strict(const QByteArray& bytes) {
    // Every malformed, overlong or cut-off sequence decodes to U+FFFD (a
    // stateless decoder keeps no bytes back for later), so valid input is
    // exactly the input that encodes back to itself. The byte-order mark is
    // decoded like any character for that comparison, then dropped.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (text.toUtf8() != bytes) {
        return std::nullopt;
    }
    if (text.startsWith(QChar(0xFEFF))) {
        text.remove(0, 1);
    }
    return text;
}

} // namespace mirel::text
