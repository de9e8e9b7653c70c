#pragma once

#include <algorithm>

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace mirel::app {

// Appends `text` to rich text `out` so that it shows character for character:
// markup characters become entities and each line break (CRLF, CR or LF)
// becomes <br/>, so a text item never obeys anything written in the source.
inline void appendHtmlEscaped(QString& out, QStringView text) {
    // Grown by doubling: many short appends to one text stay linear.
    if (const qsizetype needed = out.size() + text.size() + 16; needed > out.capacity()) {
        out.reserve(std::max(needed, 2 * out.capacity()));
    }
    qsizetype plain = 0; // the first character not appended yet
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c != '<' && c != '>' && c != '&' && c != '"' && c != '\r' && c != '\n') {
            continue;
        }
        out += text.mid(plain, i - plain);
        switch (c) {
        case '<':
            out += QStringLiteral("&lt;");
            break;
        case '>':
            out += QStringLiteral("&gt;");
            break;
        case '&':
            out += QStringLiteral("&amp;");
            break;
        case '"':
            out += QStringLiteral("&quot;");
            break;
        case '\r':
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) {
                ++i;
            }
            out += QStringLiteral("<br/>");
            break;
        default:
            out += QStringLiteral("<br/>");
        }
        plain = i + 1;
    }
    out += text.mid(plain);
}

// A line can break only where the text allows it, and a text item lays a
// run with no such place out at a cost that grows with the square of its
// length. A run of more than kBreakPointsAfter characters without one gets
// an invisible break point (U+200B) after every kBreakPointEvery of them,
// so that its lines are filled; shorter runs (words, most addresses) wrap
// as they are.
inline constexpr qsizetype kBreakPointsAfter = 64;
inline constexpr qsizetype kBreakPointEvery = 16;
inline constexpr QChar kBreakPoint = QChar(0x200B);

// `appendHtmlEscaped`, with break points inside runs that have none.
inline void appendHtmlEscapedBreakable(QString& out, QStringView text) {
    const auto breaks = [](QChar c) { return c.isSpace() || c == kBreakPoint || c == QLatin1Char('-'); };
    qsizetype from = 0; // the first character not appended yet
    qsizetype i = 0;
    while (i < text.size()) {
        if (breaks(text.at(i))) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < text.size() && !breaks(text.at(end))) {
            ++end;
        }
        if (end - i > kBreakPointsAfter) {
            qsizetype run = 0;
            for (qsizetype at = i; at < end; ++at) {
                // Never between the halves of a pair or before a combining mark.
                const QChar c = text.at(at);
                if (run >= kBreakPointEvery && !c.isLowSurrogate() && !c.isMark()) {
                    appendHtmlEscaped(out, QStringView(text).mid(from, at - from));
                    out += kBreakPoint;
                    from = at;
                    run = 0;
                }
                ++run;
            }
        }
        i = end;
    }
    appendHtmlEscaped(out, QStringView(text).mid(from));
}

// Text copied out of an item drawn with break points, as it was written.
inline QString withoutBreakPoints(QString text) {
    return text.remove(kBreakPoint);
}

// The same escaping for QML: `RichText.escape(text)` is the one way a view
// puts outside text into rich text of its own making.
class RichTextQml : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(RichText)
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE QString escape(const QString& text) const {
        QString out;
        appendHtmlEscaped(out, text);
        return out;
    }
    // The text of a selection in an item drawn with break points.
    Q_INVOKABLE QString copiedText(const QString& text) const { return withoutBreakPoints(text); }
    // The same for the chat's prose, whose paragraphs are blocks of their
    // own (RichTextBlocks): the end of a block is copied as the line break
    // it is drawn as, so that a selection copies as it did when the
    // paragraphs were lines of one block.
    Q_INVOKABLE QString copiedProse(const QString& text) const {
        return withoutBreakPoints(text).replace(QChar(QChar::ParagraphSeparator),
                                                QChar(QChar::LineSeparator));
    }
};

} // namespace mirel::app
