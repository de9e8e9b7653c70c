#include "Views/PreviewDocumentModels.h"

#include <QUrl>

#include "Preview/MarkdownDocument.h"
#include "Preview/MermaidFlowchart.h"
#include "Preview/PlainTextDocument.h"
#include "Preview/TextLinkDetector.h"
#include "Views/RichTextEscape.h"

namespace mirel::app {

namespace {

QString markdownKindName(MarkdownBlock::Kind kind) {
    switch (kind) {
    case MarkdownBlock::Kind::heading:
        return QStringLiteral("heading");
    case MarkdownBlock::Kind::paragraph:
        return QStringLiteral("paragraph");
    case MarkdownBlock::Kind::blockquote:
        return QStringLiteral("blockquote");
    case MarkdownBlock::Kind::table:
        return QStringLiteral("table");
    case MarkdownBlock::Kind::tasks:
        return QStringLiteral("tasks");
    case MarkdownBlock::Kind::list:
        return QStringLiteral("list");
    case MarkdownBlock::Kind::code:
        return QStringLiteral("code");
    case MarkdownBlock::Kind::mermaid:
        return QStringLiteral("mermaid");
    }
    return QStringLiteral("paragraph");
}

QVariantList stringList(const std::vector<QString>& values) {
    QVariantList out;
    out.reserve(static_cast<qsizetype>(values.size()));
    for (const QString& v : values) {
        out.append(v);
    }
    return out;
}

// Escaped text with line breaks as breaks; white space is kept by the
// surrounding pre-wrap style.
QString escaped(const QString& text) {
    QString out;
    appendHtmlEscaped(out, text);
    return out;
}

} // namespace

QVariantMap PreviewDocumentModels::plainTextDocument(const QString& source) const {
    const PlainTextDocument document(source);
    QVariantList blocks;
    blocks.reserve(static_cast<qsizetype>(document.blocks.size()));
    for (const PlainTextBlock& block : document.blocks) {
        blocks.append(QVariantMap{{QStringLiteral("kind"), PlainTextBlock::kindName(block.kind)},
                                  {QStringLiteral("text"), block.text}});
    }
    const QVariantMap stats{{QStringLiteral("characterCount"), document.stats.characterCount},
                            {QStringLiteral("lineCount"), document.stats.lineCount},
                            {QStringLiteral("estimatedMinutes"), document.stats.estimatedMinutes}};
    return {{QStringLiteral("blocks"), blocks}, {QStringLiteral("stats"), stats}};
}

QVariantMap markdownBlockVariant(const MarkdownBlock& block) {
    QVariantList rows;
    for (const auto& row : block.rows) {
        rows.append(QVariant(stringList(row)));
    }
    QVariantList tasks;
    for (const MarkdownTaskItem& item : block.tasks) {
        tasks.append(
            QVariantMap{{QStringLiteral("checked"), item.checked}, {QStringLiteral("text"), item.text}});
    }
    return QVariantMap{{QStringLiteral("kind"), markdownKindName(block.kind)},
                       {QStringLiteral("level"), block.level},
                       {QStringLiteral("text"), block.text},
                       {QStringLiteral("language"), block.language},
                       {QStringLiteral("headers"), stringList(block.headers)},
                       {QStringLiteral("rows"), rows},
                       {QStringLiteral("tasks"), tasks},
                       {QStringLiteral("ordered"), block.ordered},
                       {QStringLiteral("items"), stringList(block.items)}};
}

QVariantMap PreviewDocumentModels::markdownDocument(const QString& source) const {
    const MarkdownDocument document(source);
    QVariantList blocks;
    blocks.reserve(static_cast<qsizetype>(document.blocks.size()));
    for (const MarkdownBlock& block : document.blocks) {
        blocks.append(markdownBlockVariant(block));
    }
    return {{QStringLiteral("blocks"), blocks}};
}

QVariantMap PreviewDocumentModels::mermaidFlowchart(const QString& source) const {
    const MermaidFlowchart chart(source);
    QVariantList nodes;
    for (const auto& node : chart.nodes) {
        nodes.append(QVariantMap{{QStringLiteral("id"), node.id}, {QStringLiteral("label"), node.label}});
    }
    return {{QStringLiteral("nodes"), nodes}, {QStringLiteral("isLimitedFallback"), chart.isLimitedFallback}};
}

QString PreviewDocumentModels::linkedRichText(const QString& text, const QColor& linkColor,
                                              qreal lineSpacing) const {
    const QString color = linkColor.isValid() ? linkColor.name(QColor::HexRgb) : QStringLiteral("#007AFF");
    QString out = QStringLiteral("<div style=\"white-space: pre-wrap; -qt-line-height-type: line-distance; "
                                 "line-height: %1px\">")
                      .arg(qMax<qreal>(0, lineSpacing));
    qsizetype at = 0;
    for (const DetectedLink& link : TextLinkDetector::detect(text)) {
        if (link.start < at || link.length <= 0 || link.start + link.length > text.size() ||
            !TextLinkDetector::isAllowedScheme(link.url)) {
            continue;
        }
        out += escaped(text.mid(at, link.start - at));
        out += QStringLiteral("<a href=\"%1\" style=\"color: %2; text-decoration: underline\">%3</a>")
                   .arg(link.url.toString(QUrl::FullyEncoded).toHtmlEscaped(), color,
                        escaped(text.mid(link.start, link.length)));
        at = link.start + link.length;
    }
    out += escaped(text.mid(at));
    out += QStringLiteral("</div>");
    return out;
}

bool PreviewDocumentModels::isOpenableLink(const QString& url) const {
    const QUrl parsed(url, QUrl::StrictMode);
    return parsed.isValid() && TextLinkDetector::isAllowedScheme(parsed);
}

} // namespace mirel::app
