#include "Logging/LogRedactor.h"

#include <array>

#include <QRegularExpression>
#include <QSet>

#include "Seams/TextRules.h"

namespace mirel::LogRedactor {

namespace {

const QSet<QString>& forbiddenKeys() {
    static const QSet<QString> keys = {
        QStringLiteral("apikey"),
        QStringLiteral("api_key"),
        QStringLiteral("token"),
        QStringLiteral("cookie"),
        QStringLiteral("authorization"),
        QStringLiteral("pin"),
        QStringLiteral("password"),
        QStringLiteral("secret"),
        QStringLiteral("prompt"),
        QStringLiteral("body"),
        QStringLiteral("text"),
        QStringLiteral("content"),
        QStringLiteral("accumulatedtext"),
    };
    return keys;
}

const QSet<QString>& idKeys() {
    static const QSet<QString> keys = {
        QStringLiteral("sessionid"), QStringLiteral("rpcid"),  QStringLiteral("botid"),
        QStringLiteral("turnid"),    QStringLiteral("callid"), QStringLiteral("groupid"),
    };
    return keys;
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

const QString kEllipsis = QStringLiteral("\u2026");

// Records are redacted on every emit, so the common cases avoid allocation:
// ASCII keys are compared without building a lower-case copy, and plain
// text is counted without a boundary finder.

bool isAscii(QStringView s) {
    for (QChar c : s) {
        if (c.unicode() >= 0x80) {
            return false;
        }
    }
    return true;
}

bool asciiEqualsLower(QStringView key, const char* lower) {
    qsizetype i = 0;
    for (; lower[i] != '\0'; ++i) {
        if (i >= key.size()) {
            return false;
        }
        char16_t c = key[i].unicode();
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char16_t>(c + ('a' - 'A'));
        }
        if (c != static_cast<unsigned char>(lower[i])) {
            return false;
        }
    }
    return i == key.size();
}

template <size_t N>
bool keyIn(const QString& key, const std::array<const char*, N>& asciiKeys, const QSet<QString>& set) {
    if (!isAscii(key)) {
        // Full Unicode lower-casing (a Kelvin sign lowers to "k").
        return set.contains(key.toLower());
    }
    for (const char* k : asciiKeys) {
        if (asciiEqualsLower(key, k)) {
            return true;
        }
    }
    return false;
}

constexpr std::array<const char*, 13> kForbidden = {
    "apikey", "api_key", "token", "cookie",  "authorization",  "pin", "password", "secret",
    "prompt", "body",    "text",  "content", "accumulatedtext"};
constexpr std::array<const char*, 6> kIds = {"sessionid", "rpcid", "botid", "turnid", "callid", "groupid"};

// Below U+0300 no character extends a cluster except the LF after a CR, so
// such text has one character per code unit.
bool isOneUnitPerCharacter(QStringView s) {
    for (QChar c : s) {
        if (c.unicode() >= 0x300 || c.unicode() == '\r') {
            return false;
        }
    }
    return true;
}

qsizetype characterCount(const QString& s) {
    return isOneUnitPerCharacter(s) ? s.size() : text::graphemeCount(s);
}

// Each pattern begins with a fixed text; a value without it cannot match.
constexpr std::array<const char*, 3> kPatternAnchors = {"sk-", "Bearer", "ghp_"};

} // namespace

bool isForbiddenKey(const QString& key) {
    return keyIn(key, kForbidden, forbiddenKeys());
}
bool isIdKey(const QString& key) {
    return keyIn(key, kIds, idKeys());
}

QString truncateID(const QString& value) {
    if (isOneUnitPerCharacter(value)) {
        return value.size() <= 6 ? value : value.left(6) + kEllipsis;
    }
    if (text::graphemeCount(value) <= 6) {
        return value;
    }
    return text::graphemePrefix(value, 6) + kEllipsis;
}

LogFields sanitize(const LogFields& fields) {
    LogFields out;
    for (const auto& [key, value] : fields) {
        // The input is ordered like the output: each insertion goes at the end.
        if (isForbiddenKey(key)) {
            out.emplace_hint(out.end(), key, QStringLiteral("[REDACTED len=%1]").arg(characterCount(value)));
        } else if (isIdKey(key)) {
            out.emplace_hint(out.end(), key, truncateID(value));
        } else {
            QString v = value;
            const auto& rx = patterns();
            for (size_t i = 0; i < rx.size(); ++i) {
                if (rx[i].isValid() && v.contains(QLatin1StringView(kPatternAnchors[i])) &&
                    v.contains(rx[i])) {
                    v.replace(rx[i], QStringLiteral("[REDACTED]"));
                }
            }
            out.emplace_hint(out.end(), key, std::move(v));
        }
    }
    return out;
}

} // namespace mirel::LogRedactor
