#pragma once

#include <memory>
#include <vector>

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include "Preview/MarkdownPage.h"

namespace mirel::app {

// The rows of a Markdown preview page, made on a worker thread and handed
// over whole. One role, `block`: the row's block in the form
// markdownBlockVariant() gives it, with the row's place in its block
// ("blockIndex", "start", "continued", "continues") and, for a part of a
// list, a table or a code block, "last" / "columnSamples" / "wholeText" (and
// "codeRuns", the colours of a code part as the whole block has them;
// "inlineRuns", a text part styled as the whole block is). A row's value is made
// only when a view asks for it, so a page of any length costs the main
// thread only the rows in sight.
class MarkdownPageModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the preview stage.")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    using Rows = std::shared_ptr<const std::vector<MarkdownPageRow>>;
    enum Role { BlockRole = Qt::UserRole + 1 };

    using QAbstractListModel::QAbstractListModel;

    void setRows(Rows rows);
    const Rows& rows() const { return rows_; }
    int count() const { return rows_ ? static_cast<int>(rows_->size()) : 0; }
    // The value of row `row`, as the `block` role gives it ({} past the end).
    Q_INVOKABLE QVariantMap row(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : count(); }
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override { return {{BlockRole, "block"}}; }

Q_SIGNALS:
    void countChanged();

private:
    Rows rows_;
};

} // namespace mirel::app
