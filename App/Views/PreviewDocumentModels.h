#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace mirel {
struct MarkdownBlock;
}

namespace mirel::app {

// One block of a Markdown document in the form markdownDocument() gives it.
QVariantMap markdownBlockVariant(const MarkdownBlock& block);

// The preview documents of MirelKit as QML reads them (`PreviewDocuments`): plain values built
// afresh on each call, so a view holds no parsed state of its own.
//
//   plainTextDocument(source) -> {blocks: [{kind, text}], stats: {characterCount, lineCount,
//   estimatedMinutes}}
//       kind is "heading", "bullet", "paragraph" or "divider".
//   markdownDocument(source)  -> {blocks: [block]} with block
//       {kind, level, text, language, headers, rows, tasks: [{checked, text}], ordered, items};
//       kind is "heading", "paragraph", "blockquote", "table", "tasks", "list", "code" or "mermaid".
//   mermaidFlowchart(source)  -> {nodes: [{id, label}], isLimitedFallback}
//
// `linkedRichText` is the one way file text reaches a rich-text item: the text
// is escaped first and only http, https and mailto addresses become links.
class PreviewDocumentModels : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(PreviewDocuments)
    QML_SINGLETON
public:
    explicit PreviewDocumentModels(QObject* parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE QVariantMap plainTextDocument(const QString& source) const;
    Q_INVOKABLE QVariantMap markdownDocument(const QString& source) const;
    Q_INVOKABLE QVariantMap mermaidFlowchart(const QString& source) const;

    // `text` escaped as rich text, its white space kept, each detected address
    // a link tinted `linkColor` and underlined; `lineSpacing` pixels between
    // lines.
    Q_INVOKABLE QString linkedRichText(const QString& text, const QColor& linkColor,
                                       qreal lineSpacing = 0) const;
    // Whether a link of the previews may be handed to the system to open.
    Q_INVOKABLE bool isOpenableLink(const QString& url) const;
};

} // namespace mirel::app
