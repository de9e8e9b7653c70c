#include "Preview/TextLinkDetector.h"

#include <QRegularExpression>

namespace mirel::TextLinkDetector {

bool isAllowedScheme(const QUrl& url) {
    const QString s = url.scheme().toLower();
    return s == QLatin1String("http") || s == QLatin1String("https") || s == QLatin1String("mailto");
}

std::vector<DetectedLink> detect(const QString& text) {
    static const QRegularExpression rx(
        QStringLiteral(
            R"((?:(?:https?://|www\.)[^\s<>"'`]+)|(?:(?:mailto:)?[A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)*\.[A-Za-z]{2,}))"),
        QRegularExpression::CaseInsensitiveOption);
    std::vector<DetectedLink> out;
    auto it = rx.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        QString found = m.captured(0);
        qsizetype len = found.size();
        // Trailing punctuation belongs to the sentence, not the address;
        // a closing bracket stays when the address opened one.
        while (len > 0) {
            const QChar c = found[len - 1];
            if (QStringLiteral(".,;:!?'\"").contains(c) ||
                QStringLiteral("。，；：！？、）」』").contains(c)) {
                --len;
                continue;
            }
            if (c == QLatin1Char(')') &&
                found.left(len).count(QLatin1Char('(')) < found.left(len).count(QLatin1Char(')'))) {
                --len;
                continue;
            }
            break;
        }
        found = found.left(len);
        if (found.isEmpty()) {
            continue;
        }
        QUrl url;
        const QString lower = found.toLower();
        if (lower.startsWith(QLatin1String("http://")) || lower.startsWith(QLatin1String("https://"))) {
            url = QUrl(found, QUrl::TolerantMode);
        } else if (lower.startsWith(QLatin1String("www."))) {
            url = QUrl(QStringLiteral("http://") + found, QUrl::TolerantMode);
        } else if (lower.startsWith(QLatin1String("mailto:"))) {
            url = QUrl(found, QUrl::TolerantMode);
        } else {
            url = QUrl(QStringLiteral("mailto:") + found, QUrl::TolerantMode);
        }
        if (!url.isValid() || !isAllowedScheme(url)) {
            continue;
        }
        if (url.scheme().startsWith(QLatin1String("http")) && url.host().isEmpty()) {
            continue;
        }
        out.push_back({m.capturedStart(0), len, url});
    }
    return out;
}

} // namespace mirel::TextLinkDetector
