#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickTextDocument>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace mirel::app {

// Fills a text item's document with paragraphs of rich text, one block
// each, a blank line between two (the trailing line break of the first),
// at the line distance the chat's prose is drawn at. A change of the
// paragraphs replaces only the blocks from the first one that changed on:
// the text item lays out and redraws those alone, so a reply that grows at
// its end costs what its last paragraph costs, not what the whole run
// does. The document holds what setting the paragraphs joined by two line
// breaks in one block of that line distance as the item's text would show,
// line for line and pixel for pixel.
//
//   TextEdit { id: t; textFormat: TextEdit.RichText
//              RichTextBlocks { document: t.textDocument; paragraphs: [...] } }
class RichTextBlocks : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QQuickTextDocument* document READ document WRITE setDocument NOTIFY documentChanged)
    // The paragraphs' rich text (inline markup only: spans and line breaks).
    Q_PROPERTY(QStringList paragraphs READ paragraphs WRITE setParagraphs NOTIFY paragraphsChanged)

public:
    explicit RichTextBlocks(QObject* parent = nullptr) : QObject(parent) {}

    QQuickTextDocument* document() const { return document_; }
    void setDocument(QQuickTextDocument* document);
    QStringList paragraphs() const { return paragraphs_; }
    void setParagraphs(const QStringList& paragraphs);

    // The rich text of paragraphs [from, end) as the document's blocks
    // hold them.
    static QString blocksHtml(const QStringList& paragraphs, qsizetype from = 0);

    void classBegin() override;
    void componentComplete() override;

Q_SIGNALS:
    void documentChanged();
    void paragraphsChanged();

private Q_SLOTS:
    void creationCompleted();

private:
    // Makes the document show `paragraphs_`, from the first block that
    // differs from what it shows on.
    void apply();

    QPointer<QQuickTextDocument> document_;
    QStringList paragraphs_;
    // What the document shows, and which document that is: a document
    // changed since (or another one) is filled afresh.
    QStringList shown_;
    QPointer<QTextDocument> shownIn_;
    int shownCharacters_ = -1;
    QMetaObject::Connection completedConnection_;
    bool complete_ = false;
};

} // namespace mirel::app
