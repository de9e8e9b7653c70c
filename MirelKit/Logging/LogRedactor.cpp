#include "Logging/LogRedactor.h"

#include <array>

#include <QRegularExpression>
#include <QSet>

#include "Seams/TextRules.h"

namespace mirel::LogRedactor {

namespace {

const QSet<QString>& forbiddenKeys() {
    static const QSet<QString> keys = {
        QStringLiteral("apikey"), QStringLiteral("api_key"),  QStringLiteral("token"),
        QStringLiteral("cookie"), QStringLiteral("authorization"), QStringLiteral("pin"),
        QStringLiteral("password"), QStringLiteral("secret"), QStringLiteral("prompt"),
        QStringLiteral("body"),   QStringLiteral("text"),     QStringLiteral("content"),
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

} // namespace

bool isForbiddenKey(const QString& key) { return forbiddenKeys().contains(key.toLower()); }
bool isIdKey(const QString& key) { return idKeys().contains(key.toLower()); }

QString truncateID(const QString& value) {
    if (text::graphemeCount(value) <= 6) {
        return value;
    }
    return text::graphemePrefix(value, 6) + kEllipsis;
}

LogFields sanitize(const LogFields& fields) {
    LogFields out;
    for (const auto& [key, value] : fields) {
        const QString lower = key.toLower();
        if (forbiddenKeys().contains(lower)) {
            out.emplace(key, QStringLiteral("[REDACTED len=%1]").arg(text::graphemeCount(value)));
        } else if (idKeys().contains(lower)) {
            out.emplace(key, truncateID(value));
        } else {
            QString v = value;
            for (const auto& rx : patterns()) {
                if (rx.isValid() && v.contains(rx)) {
                    v.replace(rx, QStringLiteral("[REDACTED]"));
                }
            }
            out.emplace(key, std::move(v));
        }
    }
    return out;
}

} // namespace mirel::LogRedactor
