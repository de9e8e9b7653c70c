#include "Views/ComposerFieldLink.h"

#include "Views/ComposerTextSupport.h"

namespace mirel::app {

void ComposerFieldLink::setField(QQuickItem* field) {
    if (field_ == field) {
        return;
    }
    if (field_) {
        disconnect(field_, nullptr, this, nullptr);
    }
    field_ = field;
    if (field_) {
        drawOnlyInView();
        connect(field_, SIGNAL(textChanged()), this, SLOT(fieldEdited()));
        // A composition that ends has committed its text into the field.
        connect(field_, SIGNAL(inputMethodComposingChanged()), this, SLOT(fieldEdited()));
    }
    Q_EMIT fieldChanged();
    attach();
}

void ComposerFieldLink::setComposer(ComposerArea* composer) {
    if (composer_ == composer) {
        return;
    }
    disconnect(draftConnection_);
    composer_ = composer;
    if (composer_) {
        draftConnection_ =
            connect(composer_, &ComposerArea::draftChanged, this, &ComposerFieldLink::showDraft);
    }
    Q_EMIT composerChanged();
    attach();
}

void ComposerFieldLink::componentComplete() {
    complete_ = true;
    attach();
}

void ComposerFieldLink::attach() {
    if (!complete_ || !field_ || !composer_) {
        return;
    }
    lastShown_ = composer_->draft();
    if (fieldText() != lastShown_) {
        field_->setProperty("text", lastShown_);
        drawOnlyInView();
    }
}

void ComposerFieldLink::drawOnlyInView() {
    // A TextEdit draws only the lines inside its clipping ancestor (the
    // field's own scroller) when this flag is on, and rebuilds the drawing of
    // every line at each keystroke when it is off. Setting `text` turns it on
    // only for texts over 10,000 characters, and typing never touches it, so
    // it is turned on again after each such set.
    field_->setFlag(QQuickItem::ItemObservesViewport);
}

QString ComposerFieldLink::fieldText() const {
    return field_->property("text").toString();
}

bool ComposerFieldLink::composing() const {
    return ComposerTextSupport::isComposing(field_);
}

void ComposerFieldLink::fieldEdited() {
    if (muted_ || !complete_ || !field_ || !composer_ || composing()) {
        return;
    }
    const QString text = fieldText();
    if (text != composer_->draft()) {
        composer_->setDraft(text);
    }
}

void ComposerFieldLink::showDraft() {
    if (!complete_ || !field_) {
        return;
    }
    const QString draft = composer_->draft();
    if (draft.isEmpty() && !lastShown_.isEmpty() && (field_->property("length").toInt() > 0 || composing())) {
        // Emptied from outside (a send): the field and any composition go.
        muted_ = true;
        ComposerTextSupport::cancelComposition(field_);
        QMetaObject::invokeMethod(field_, "clear");
        muted_ = false;
        lastShown_.clear();
        return;
    }
    lastShown_ = draft;
    if (composing() || fieldText() == draft) {
        return;
    }
    field_->setProperty("text", draft);
    drawOnlyInView();
    field_->setProperty("cursorPosition", field_->property("length"));
}

} // namespace mirel::app
