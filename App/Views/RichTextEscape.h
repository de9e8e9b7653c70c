#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace mirel::app {

// Appends `text` to rich text `out` so that it shows character for character:
// markup characters become entities and each line break (CRLF, CR or LF)
// becomes <br/>, so a text item never obeys anything written in the source.
inline void appendHtmlEscaped(QString& out, const QString& text) {
    out.reserve(out.size() + text.size() + 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        switch (c.unicode()) {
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
        case '\n':
            out += QStringLiteral("<br/>");
            break;
        default:
            out += c;
        }
    }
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
};

} // namespace mirel::app
