#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "Session/ComposerArea.h"

namespace mirel::app {

// Keeps the composer's text field and the session's draft in step in both
// directions, in C++: a draft of ten thousand characters is compared and
// handed over on every keystroke, and each time QML reads it a script string
// is made whose size counts towards the script heap's next collection.
//
// A user edit becomes the draft. While an input method composes, its marked
// text shows in the field but is not yet part of the draft; when the
// composition ends, what it committed joins the draft. A draft changed from
// outside is shown in the field with the caret at its end, except over a
// composition; a draft emptied from outside (a send) empties the field and
// drops any composition.
class ComposerFieldLink : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // The field: a TextEdit.
    Q_PROPERTY(QQuickItem* field READ field WRITE setField NOTIFY fieldChanged)
    Q_PROPERTY(mirel::app::ComposerArea* composer READ composer WRITE setComposer NOTIFY composerChanged)

public:
    using QObject::QObject;

    QQuickItem* field() const { return field_; }
    void setField(QQuickItem* field);
    ComposerArea* composer() const { return composer_; }
    void setComposer(ComposerArea* composer);

    void classBegin() override {}
    void componentComplete() override;

Q_SIGNALS:
    void fieldChanged();
    void composerChanged();

private Q_SLOTS:
    void fieldEdited();

private:
    // The field shows the draft from now on (as the two first meet).
    void attach();
    void showDraft();
    void drawOnlyInView();
    QString fieldText() const;
    bool composing() const;

    QPointer<QQuickItem> field_;
    QPointer<ComposerArea> composer_;
    QMetaObject::Connection draftConnection_;
    // The draft last shown, and a flag muting the field's reports while it
    // is emptied from here.
    QString lastShown_;
    bool muted_ = false;
    bool complete_ = false;
};

} // namespace mirel::app
