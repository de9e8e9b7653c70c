#include "Logging/LogRedactor.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>

#include <QRegularExpression>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Seams/TextRules.h"

namespace mirel::LogRedactor {

namespace {

// Records are redacted on every emit, so the common cases avoid work: a key
// is lower-cased once into a stack buffer and looked up by length, a value
// is scanned once for the fixed texts the patterns begin with, and values
// that stay as they are are shared, not copied.

enum class KeyKind { Plain, Forbidden, Id };

struct NamedKey {
    std::string_view name;
    KeyKind kind;
};

constexpr std::array<NamedKey, 19> kNamedKeys = {{
    {"apikey", KeyKind::Forbidden},
    {"api_key", KeyKind::Forbidden},
    {"token", KeyKind::Forbidden},
    {"cookie", KeyKind::Forbidden},
    {"authorization", KeyKind::Forbidden},
    {"pin", KeyKind::Forbidden},
    {"password", KeyKind::Forbidden},
    {"secret", KeyKind::Forbidden},
    {"prompt", KeyKind::Forbidden},
    {"body", KeyKind::Forbidden},
    {"text", KeyKind::Forbidden},
    {"content", KeyKind::Forbidden},
    {"accumulatedtext", KeyKind::Forbidden},
    {"sessionid", KeyKind::Id},
    {"rpcid", KeyKind::Id},
    {"botid", KeyKind::Id},
    {"turnid", KeyKind::Id},
    {"callid", KeyKind::Id},
    {"groupid", KeyKind::Id},
}};

constexpr size_t kShortestName = [] {
    size_t n = kNamedKeys[0].name.size();
    for (const auto& k : kNamedKeys) {
        n = std::min(n, k.name.size());
    }
    return n;
}();
constexpr size_t kLongestName = [] {
    size_t n = 0;
    for (const auto& k : kNamedKeys) {
        n = std::max(n, k.name.size());
    }
    return n;
}();

// A lower-cased ASCII key of at most 16 bytes, zero-padded and seen as two
// words, so a lookup is a few integer compares among the names of its length.
using Bytes = std::array<unsigned char, 16>;
using Words = std::array<uint64_t, 2>;
static_assert(kLongestName <= sizeof(Bytes));

struct Entry {
    Words words;
    KeyKind kind;
};
struct Bucket {
    std::array<Entry, kNamedKeys.size()> entries{};
    size_t count = 0;
};

constexpr std::array<Bucket, kLongestName + 1> kByLength = [] {
    std::array<Bucket, kLongestName + 1> out{};
    for (const auto& k : kNamedKeys) {
        Bytes bytes{};
        for (size_t j = 0; j < k.name.size(); ++j) {
            bytes[j] = static_cast<unsigned char>(k.name[j]);
        }
        Bucket& bucket = out[k.name.size()];
        bucket.entries[bucket.count++] = {std::bit_cast<Words>(bytes), k.kind};
    }
    return out;
}();

KeyKind kindOfLowered(const Bytes& lower, size_t size) {
    const Words words = std::bit_cast<Words>(lower);
    const Bucket& bucket = kByLength[size];
    for (size_t i = 0; i < bucket.count; ++i) {
        if (bucket.entries[i].words == words) {
            return bucket.entries[i].kind;
        }
    }
    return KeyKind::Plain;
}

// Full Unicode lower-casing (a Kelvin sign lowers to "k").
KeyKind kindOfUnicode(QStringView key) {
    const QString lower = key.toString().toLower();
    if (lower.size() < qsizetype(kShortestName) || lower.size() > qsizetype(kLongestName)) {
        return KeyKind::Plain;
    }
    Bytes bytes{};
    for (qsizetype i = 0; i < lower.size(); ++i) {
        const char16_t c = lower[i].unicode();
        if (c >= 0x80) {
            return KeyKind::Plain; // every listed name is ASCII
        }
        bytes[size_t(i)] = static_cast<unsigned char>(c);
    }
    return kindOfLowered(bytes, size_t(lower.size()));
}

KeyKind kindOf(QStringView key) {
    const qsizetype n = key.size();
    if (n < qsizetype(kShortestName) || n > qsizetype(kLongestName)) {
        for (QChar c : key) {
            if (c.unicode() >= 0x80) {
                return kindOfUnicode(key);
            }
        }
        return KeyKind::Plain;
    }
    Bytes bytes{};
    char16_t seen = 0; // every unit or-ed together: at or above 0x80 when any is
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = key[i].unicode();
        seen |= c;
        bytes[size_t(i)] = static_cast<unsigned char>(c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c);
    }
    if (seen >= 0x80) {
        return kindOfUnicode(key);
    }
    return kindOfLowered(bytes, size_t(n));
}

const std::array<QRegularExpression, 3>& patterns() {
    // Compiled once; function-local statics initialise thread-safely.
    static const std::array<QRegularExpression, 3> rx = {
        QRegularExpression(QStringLiteral("sk-[A-Za-z0-9_-]{8,}")),
        QRegularExpression(QStringLiteral("Bearer\\s+[A-Za-z0-9._-]+")),
        QRegularExpression(QStringLiteral("ghp_[A-Za-z0-9]{16,}")),
    };
    return rx;
}

// Each pattern begins with a fixed text; a value without it cannot match.
constexpr std::array<const char*, 3> kPatternAnchors = {"sk-", "Bearer", "ghp_"};
// The shortest text any pattern matches: "Bearer", one space, one character.
constexpr qsizetype kShortestMatch = 8;

bool startsWithAt(const char16_t* p, qsizetype left, const char* text) {
    for (qsizetype i = 0; text[i] != '\0'; ++i) {
        if (i >= left || p[i] != static_cast<unsigned char>(text[i])) {
            return false;
        }
    }
    return true;
}

bool anchorAt(const char16_t* p, qsizetype left) {
    switch (*p) {
    case u's':
        return startsWithAt(p, left, "sk-");
    case u'B':
        return startsWithAt(p, left, "Bearer");
    case u'g':
        return startsWithAt(p, left, "ghp_");
    default:
        return false;
    }
}

// One pass over the value for the first character of every anchor, eight
// units at a time where the processor allows.
bool holdsAnchor(QStringView v) {
    if (v.size() < kShortestMatch) {
        return false;
    }
    const char16_t* p = v.utf16();
    const qsizetype n = v.size();
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i s = _mm_set1_epi16(u's');
    const __m128i b = _mm_set1_epi16(u'B');
    const __m128i g = _mm_set1_epi16(u'g');
    for (; i + 8 <= n; i += 8) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i hit =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(x, s), _mm_cmpeq_epi16(x, b)), _mm_cmpeq_epi16(x, g));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
        while (mask != 0) {
            const int unit = std::countr_zero(mask) / 2;
            if (anchorAt(p + i + unit, n - i - unit)) {
                return true;
            }
            mask &= ~(3u << (2 * unit));
        }
    }
#endif
    for (; i < n; ++i) {
        if (anchorAt(p + i, n - i)) {
            return true;
        }
    }
    return false;
}

QString maskPatterns(const QString& value) {
    QString v = value;
    const auto& rx = patterns();
    for (size_t i = 0; i < rx.size(); ++i) {
        if (rx[i].isValid() && v.contains(QLatin1StringView(kPatternAnchors[i])) && v.contains(rx[i])) {
            v.replace(rx[i], QStringLiteral("[REDACTED]"));
        }
    }
    return v;
}

constexpr char16_t kEllipsis = u'\u2026';

// Below U+0300 no character extends a cluster except the LF after a CR, so
// such text has one character per code unit.
bool isOneUnitPerCharacter(QStringView s) {
    const char16_t* p = s.utf16();
    const qsizetype n = s.size();
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i highest = _mm_set1_epi16(0x2ff);
    const __m128i cr = _mm_set1_epi16(u'\r');
    const __m128i zero = _mm_setzero_si128();
    for (; i + 8 <= n; i += 8) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        // Non-zero in a lane above U+02FF or holding a CR.
        const __m128i bad = _mm_or_si128(_mm_subs_epu16(x, highest), _mm_cmpeq_epi16(x, cr));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(bad, zero)) != 0xffff) {
            return false;
        }
    }
#endif
    for (; i < n; ++i) {
        if (p[i] >= 0x300 || p[i] == u'\r') {
            return false;
        }
    }
    return true;
}

qsizetype characterCount(const QString& s) {
    return isOneUnitPerCharacter(s) ? s.size() : text::graphemeCount(s);
}

QString redactedWithLength(qsizetype count) {
    static constexpr std::string_view kPrefix = "[REDACTED len=";
    char buf[kPrefix.size() + 24];
    std::memcpy(buf, kPrefix.data(), kPrefix.size());
    char* end = std::to_chars(buf + kPrefix.size(), buf + sizeof(buf) - 1, count).ptr;
    *end++ = ']';
    return QString::fromLatin1(buf, end - buf);
}

} // namespace

bool isForbiddenKey(const QString& key) {
    return kindOf(key) == KeyKind::Forbidden;
}
bool isIdKey(const QString& key) {
    return kindOf(key) == KeyKind::Id;
}

QString truncateID(const QString& value) {
    // Seven plain units are seven characters whatever follows them, so the
    // first six units are the first six characters.
    if (isOneUnitPerCharacter(QStringView(value).first(std::min<qsizetype>(value.size(), 7)))) {
        if (value.size() <= 6) {
            return value;
        }
        QString out(7, Qt::Uninitialized);
        std::memcpy(out.data(), value.constData(), 6 * sizeof(QChar));
        out[6] = QChar(kEllipsis);
        return out;
    }
    if (text::graphemeCount(value) <= 6) {
        return value;
    }
    return text::graphemePrefix(value, 6) + QChar(kEllipsis);
}

LogFields sanitize(const LogFields& fields) {
    // Copying the map keeps its shape (no key compares) and shares every key
    // and value; only the values that change are replaced.
    LogFields out = fields;
    for (auto& [key, value] : out) {
        switch (kindOf(key)) {
        case KeyKind::Forbidden:
            value = redactedWithLength(characterCount(value));
            break;
        case KeyKind::Id:
            value = truncateID(value);
            break;
        case KeyKind::Plain:
            if (holdsAnchor(value)) {
                value = maskPatterns(value);
            }
            break;
        }
    }
    return out;
}

} // namespace mirel::LogRedactor
