#pragma once

#include <QObject>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>


namespace mirel::app {

// What the composer's text field needs beyond QML: ending an input-method
// composition on its own terms. A composition (the marked text an input
// method shows before the user commits it) is not yet in the field's text;
// before the draft is sent or put away for another bot, the composer makes
// it part of the text, and when the draft is emptied from outside it drops
// it.
class ComposerTextSupport : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Asks the input method to commit; when the field still composes (an
    // input method that does not commit on request, or none at all), the
    // marked text is committed into the field as typed. Does nothing when
    // the field does not compose.
    Q_INVOKABLE static void commitComposition(QQuickItem* field);
    // Drops the marked text without committing it and resets the input
    // method.
    Q_INVOKABLE static void cancelComposition(QQuickItem* field);
    // True while an input method holds marked text in the field.
    Q_INVOKABLE static bool isComposing(const QQuickItem* field);
};

} // namespace mirel::app
