#include "Chat/ChatMarkdownSanitize.h"

#include <array>

#include <QRegularExpression>

#include "Seams/TextRules.h"

namespace mirel::ChatMarkdownSanitize {

namespace {

const std::array<QRegularExpression, 3>& blockPatterns() {
    static const std::array<QRegularExpression, 3> patterns = [] {
        std::array<QRegularExpression, 3> out;
        const char* names[] = {"mirel-memory-resident", "mirel-memory-delta", "mirel-memory-recall"};
        for (size_t i = 0; i < 3; ++i) {
            const QString name = QString::fromLatin1(names[i]);
            out[i] = QRegularExpression(QStringLiteral("<") + name + QStringLiteral("\\b[^>]*>[\\s\\S]*?</") +
                                            name + QStringLiteral(">"),
                                        QRegularExpression::CaseInsensitiveOption |
                                            QRegularExpression::UseUnicodePropertiesOption);
        }
        return out;
    }();
    return patterns;
}

} // namespace

QString forDisplay(const QString& text) {
    QString out = text;
    for (const auto& rx : blockPatterns()) {
        if (rx.isValid()) {
            out.remove(rx);
        }
    }
    static const QRegularExpression blankRuns(QStringLiteral("\n{3,}"));
    out.replace(blankRuns, QStringLiteral("\n\n"));
    return text::trimmedWhitespaceAndNewlines(out);
}

} // namespace mirel::ChatMarkdownSanitize
