#include "Views/ComposerTextSupport.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QQuickItem>

namespace mirel::app {

bool ComposerTextSupport::isComposing(const QQuickItem* field) {
    return field && field->property("inputMethodComposing").toBool();
}

void ComposerTextSupport::commitComposition(QQuickItem* field) {
    if (!isComposing(field)) {
        return;
    }
    // The platform input method, when it is serving this field, commits
    // its own marked text with its own event.
    if (field->hasActiveFocus()) {
        QGuiApplication::inputMethod()->commit();
    }
    if (!isComposing(field)) {
        return;
    }
    QInputMethodEvent commit;
    commit.setCommitString(field->property("preeditText").toString());
    QCoreApplication::sendEvent(field, &commit);
    if (field->hasActiveFocus()) {
        QGuiApplication::inputMethod()->reset();
    }
}

void ComposerTextSupport::cancelComposition(QQuickItem* field) {
    if (!isComposing(field)) {
        return;
    }
    if (field->hasActiveFocus()) {
        QGuiApplication::inputMethod()->reset();
    }
    if (!isComposing(field)) {
        return;
    }
    // An event without marked text and without a commit ends the
    // composition and leaves the text as it was.
    QInputMethodEvent drop;
    QCoreApplication::sendEvent(field, &drop);
}

} // namespace mirel::app
