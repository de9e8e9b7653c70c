#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace mirel::app {

// The system clipboard for QML views: `MirelClipboard.setText(code)` replaces
// whatever the clipboard held with exactly that plain text.
class ClipboardHelper : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(MirelClipboard)
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE void setText(const QString& text) const;
    Q_INVOKABLE QString text() const;
};

} // namespace mirel::app
