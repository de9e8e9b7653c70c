#include "Views/RichTextBlocks.h"

#include <algorithm>

#include <QQmlComponent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

namespace mirel::app {

QString RichTextBlocks::blocksHtml(const QStringList& paragraphs, qsizetype from) {
    // Each paragraph a block of its own at the prose's line distance; all
    // but the last end with a line break, whose empty line is the blank
    // line between two paragraphs.
    QString html;
    for (qsizetype i = from; i < paragraphs.size(); ++i) {
        html += QStringLiteral("<div style=\"-qt-line-height-type: line-distance; line-height: 4px\">");
        html += paragraphs[i];
        if (i + 1 < paragraphs.size()) {
            html += QStringLiteral("<br/>");
        }
        html += QStringLiteral("</div>");
    }
    return html;
}

void RichTextBlocks::setDocument(QQuickTextDocument* document) {
    if (document == document_) {
        return;
    }
    document_ = document;
    if (QTextDocument* text = document_ ? document_->textDocument() : nullptr) {
        // Read only, and edited block by block: an undo stack would keep
        // every text the paragraphs ever had.
        text->setUndoRedoEnabled(false);
    }
    Q_EMIT documentChanged();
    if (complete_) {
        apply();
    }
}

void RichTextBlocks::setParagraphs(const QStringList& paragraphs) {
    if (paragraphs == paragraphs_) {
        return;
    }
    paragraphs_ = paragraphs;
    Q_EMIT paragraphsChanged();
    if (complete_) {
        apply();
    }
}

void RichTextBlocks::classBegin() {
    // The text item fills its document with its own text as it completes,
    // after the objects inside it did: the paragraphs go in once the whole
    // creation has completed, as Component.onCompleted runs.
    if (QObject* attached = qmlAttachedPropertiesObject<QQmlComponent>(this, true)) {
        completedConnection_ = connect(attached, SIGNAL(completed()), this, SLOT(creationCompleted()));
    }
}

void RichTextBlocks::componentComplete() {
    if (!completedConnection_) {
        creationCompleted();
    }
}

void RichTextBlocks::creationCompleted() {
    complete_ = true;
    apply();
}

void RichTextBlocks::apply() {
    QTextDocument* document = document_ ? document_->textDocument() : nullptr;
    if (!document) {
        return;
    }
    // Block i shows paragraph i, unless something else changed the
    // document: then it is filled afresh.
    const bool known = document == shownIn_ && document->blockCount() == std::max(1, int(shown_.size())) &&
                       document->characterCount() == shownCharacters_;
    qsizetype from = 0;
    if (known) {
        // A paragraph that stops or starts being the last one changes too:
        // its trailing line break comes or goes.
        auto same = [&](qsizetype i) {
            return paragraphs_[i] == shown_[i] && (i + 1 < paragraphs_.size()) == (i + 1 < shown_.size());
        };
        while (from < paragraphs_.size() && from < shown_.size() && same(from)) {
            ++from;
        }
        if (from == paragraphs_.size() && from == shown_.size()) {
            return;
        }
    }
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    const QTextBlock first = from > 0 ? document->findBlockByNumber(int(from)) : QTextBlock();
    if (first.isValid()) {
        cursor.setPosition(first.position());
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    } else {
        from = 0;
        cursor.select(QTextCursor::Document);
    }
    if (from >= paragraphs_.size()) {
        cursor.removeSelectedText();
    } else {
        // Parsed apart, the new blocks come over with the formats the whole
        // text parsed at once gives them.
        QTextDocument parsed;
        parsed.setDefaultFont(document->defaultFont());
        parsed.setHtml(blocksHtml(paragraphs_, from));
        QTextCursor all(&parsed);
        all.select(QTextCursor::Document);
        cursor.insertFragment(all.selection());
    }
    cursor.endEditBlock();
    shown_ = paragraphs_;
    shownIn_ = document;
    shownCharacters_ = document->characterCount();
}

} // namespace mirel::app
