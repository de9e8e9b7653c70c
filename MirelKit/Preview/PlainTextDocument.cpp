#include "Preview/PlainTextDocument.h"

#include <QStringList>

#include "Seams/TextRules.h"

namespace mirel {

namespace {

QString trimSpacesAndTabs(const QString& s) {
    qsizetype b = 0, e = s.size();
    auto st = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (b < e && st(s[b])) {
        ++b;
    }
    while (e > b && st(s[e - 1])) {
        --e;
    }
    return s.mid(b, e - b);
}

bool isDividerLine(const QString& t) {
    if (text::graphemeCount(t) < 4) {
        return false;
    }
    const QChar c = t[0];
    if (c != QLatin1Char('=') && c != QLatin1Char('-') && c != QLatin1Char('_') && c != QLatin1Char('*')) {
        return false;
    }
    for (QChar x : t) {
        if (x != c) {
            return false;
        }
    }
    return true;
}

bool isBulletLine(const QString& t) {
    return t.startsWith(QLatin1String("- ")) || t.startsWith(QStringLiteral("\u2022 "));
}

bool isOrdinalHeading(const QString& t) {
    static const QStringList ordinals = {
        QStringLiteral("一、"), QStringLiteral("二、"), QStringLiteral("三、"), QStringLiteral("四、"),
        QStringLiteral("五、"), QStringLiteral("六、"), QStringLiteral("七、"), QStringLiteral("八、"),
        QStringLiteral("九、"), QStringLiteral("十、"),
    };
    if (text::graphemeCount(t) > 36) {
        return false;
    }
    for (const QString& o : ordinals) {
        if (t.startsWith(o)) {
            return true;
        }
    }
    return false;
}

} // namespace

PlainTextDocument::PlainTextDocument(const QString& source) {
    QString text = source;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const QStringList raw = text.split(QLatin1Char('\n'), Qt::KeepEmptyParts);

    int chars = 0;
    for (char32_t c : text.toStdU32String()) {
        if (!text::isWhitespace(c)) {
            ++chars;
        }
    }
    stats.characterCount = chars;
    stats.lineCount = static_cast<int>(raw.size());
    stats.estimatedMinutes = std::max(1, (chars + 399) / 400);

    std::vector<QString> lines;
    lines.reserve(static_cast<size_t>(raw.size()));
    for (const QString& l : raw) {
        lines.push_back(trimSpacesAndTabs(l));
    }
    const size_t n = lines.size();
    auto dividerAt = [&](size_t i) { return i < n && isDividerLine(lines[i]); };

    size_t i = 0;
    while (i < n) {
        const QString& line = lines[i];
        if (line.isEmpty()) {
            ++i;
            continue;
        }
        if (isDividerLine(line)) {
            if (blocks.empty() || blocks.back().kind != PlainTextBlock::Kind::divider) {
                blocks.push_back(PlainTextBlock::divider());
            }
            ++i;
            continue;
        }
        if (isBulletLine(line)) {
            blocks.push_back(PlainTextBlock::bullet(trimSpacesAndTabs(line.mid(2)).trimmed()));
            ++i;
            continue;
        }
        if (i > 0 && dividerAt(i - 1) && dividerAt(i + 1)) {
            blocks.push_back(PlainTextBlock::heading(line));
            ++i;
            continue;
        }
        if (isOrdinalHeading(line)) {
            blocks.push_back(PlainTextBlock::heading(line));
            ++i;
            continue;
        }
        QStringList para{line};
        ++i;
        while (i < n && !lines[i].isEmpty() && !isDividerLine(lines[i]) && !isBulletLine(lines[i]) &&
               !isOrdinalHeading(lines[i])) {
            para << lines[i];
            ++i;
        }
        blocks.push_back(PlainTextBlock::paragraph(para.join(QLatin1Char('\n'))));
    }
}

QString PlainTextBlock::kindName(Kind kind) {
    switch (kind) {
    case Kind::heading:
        return QStringLiteral("heading");
    case Kind::bullet:
        return QStringLiteral("bullet");
    case Kind::paragraph:
        return QStringLiteral("paragraph");
    case Kind::divider:
        return QStringLiteral("divider");
    }
    return QStringLiteral("paragraph");
}

} // namespace mirel
