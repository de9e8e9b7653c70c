#include "Views/PlainTextPageModel.h"

#include "Preview/MarkdownPage.h"

namespace mirel::app {

std::shared_ptr<const PlainTextPage> PlainTextPage::make(const QString& source) {
    auto page = std::make_shared<PlainTextPage>();
    PlainTextDocument document(source);
    page->stats = document.stats;
    page->rows.reserve(document.blocks.size());
    for (PlainTextBlock& block : document.blocks) {
        if (block.kind != PlainTextBlock::Kind::paragraph || block.text.size() <= MarkdownPage::kTextPerRow) {
            page->rows.push_back({std::move(block), false});
            continue;
        }
        const auto parts = MarkdownPage::cutText(block.text, MarkdownPage::kTextPerRow);
        for (size_t i = 0; i < parts.size(); ++i) {
            page->rows.push_back({PlainTextBlock::paragraph(block.text.mid(parts[i].from, parts[i].length)),
                                  i + 1 < parts.size()});
        }
    }
    return page;
}

void PlainTextPageModel::setSource(const QString& source) {
    if (source == source_) {
        return;
    }
    source_ = source;
    Q_EMIT sourceChanged();
    setPage(PlainTextPage::make(source));
}

void PlainTextPageModel::setPage(std::shared_ptr<const PlainTextPage> page) {
    beginResetModel();
    page_ = page ? std::move(page) : PlainTextPage::make(QString());
    endResetModel();
    Q_EMIT pageChanged();
}

QVariantMap PlainTextPageModel::stats() const {
    return {{QStringLiteral("characterCount"), page_->stats.characterCount},
            {QStringLiteral("lineCount"), page_->stats.lineCount},
            {QStringLiteral("estimatedMinutes"), page_->stats.estimatedMinutes}};
}

QVariant PlainTextPageModel::data(const QModelIndex& index, int role) const {
    if (role != BlockRole || !index.isValid() || index.row() >= count()) {
        return {};
    }
    const PlainTextPage::Row& row = page_->rows[static_cast<size_t>(index.row())];
    return QVariantMap{{QStringLiteral("kind"), PlainTextBlock::kindName(row.block.kind)},
                       {QStringLiteral("text"), row.block.text},
                       {QStringLiteral("continues"), row.continues}};
}

} // namespace mirel::app
