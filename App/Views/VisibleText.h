#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace mirel::app {

// True for the characters that steer the direction of the text around them:
// embeddings and overrides (U+202A-U+202E), isolates (U+2066-U+2069) and the
// left-to-right, right-to-left and Arabic letter marks.
inline bool isBidiControl(char16_t c) {
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F ||
           c == 0x061C;
}

// A file or bot name as it is drawn: every direction control is replaced by
// a visible mark such as "[U+202E]", so "R", U+202E, "gnp.exe" reads as
// written instead of as "Rexe.png". The stored name is never changed; only
// what is drawn goes through here.
inline QString visibleName(const QString& name) {
    qsizetype i = 0;
    while (i < name.size() && !isBidiControl(name.at(i).unicode())) {
        ++i;
    }
    if (i == name.size()) {
        return name;
    }
    QString out = name.left(i);
    for (; i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        if (isBidiControl(c)) {
            out += QStringLiteral("[U+%1]").arg(
                QString::number(c, 16).toUpper().rightJustified(4, QLatin1Char('0')));
        } else {
            out += QChar(c);
        }
    }
    return out;
}

// The same for QML: views bind `VisibleText.name(model.name)` wherever a
// file or bot name is drawn.
class VisibleTextQml : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(VisibleText)
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE QString name(const QString& text) const { return visibleName(text); }
};

} // namespace mirel::app
