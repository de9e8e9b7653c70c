#include "Views/MarkdownPageModel.h"

#include "Views/PreviewDocumentModels.h"

namespace mirel::app {

void MarkdownPageModel::setRows(Rows rows) {
    const int before = count();
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
    if (count() != before) {
        Q_EMIT countChanged();
    }
}

QVariantMap MarkdownPageModel::row(int row) const {
    if (!rows_ || row < 0 || row >= count()) {
        return {};
    }
    const MarkdownPageRow& r = (*rows_)[static_cast<size_t>(row)];
    QVariantMap out = markdownBlockVariant(r.block);
    out.insert(QStringLiteral("blockIndex"), r.blockIndex);
    out.insert(QStringLiteral("start"), r.start);
    if (r.last > 0) {
        out.insert(QStringLiteral("last"), r.last);
    }
    out.insert(QStringLiteral("continued"), r.continued);
    out.insert(QStringLiteral("continues"), r.continues);
    if (!r.columnSamples.empty()) {
        QVariantList samples;
        for (const QString& s : r.columnSamples) {
            samples.append(s);
        }
        out.insert(QStringLiteral("columnSamples"), samples);
    }
    if (!r.wholeText.isNull()) {
        out.insert(QStringLiteral("wholeText"), r.wholeText);
    }
    if (!r.codeRuns.empty()) {
        // [length, kind, length, kind, ...], as HighlightedCode.htmlOfRuns takes them.
        QVariantList runs;
        runs.reserve(static_cast<qsizetype>(2 * r.codeRuns.size()));
        for (const MarkdownPageRow::CodeRun& run : r.codeRuns) {
            runs.append(static_cast<int>(run.length));
            runs.append(static_cast<int>(run.kind));
        }
        out.insert(QStringLiteral("codeRuns"), runs);
    }
    if (!r.inlineRuns.empty()) {
        // [text, style, text, style, ...], as MarkdownInline.htmlOfRuns takes them.
        QVariantList runs;
        runs.reserve(2 * r.inlineRuns.size());
        for (const InlineRun& run : r.inlineRuns) {
            runs.append(run.text);
            runs.append(static_cast<int>(run.style));
        }
        out.insert(QStringLiteral("inlineRuns"), runs);
    }
    return out;
}

QVariant MarkdownPageModel::data(const QModelIndex& index, int role) const {
    if (role != BlockRole || !index.isValid()) {
        return {};
    }
    return row(index.row());
}

} // namespace mirel::app
