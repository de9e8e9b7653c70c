#pragma once

#include <memory>
#include <vector>

#include <QAbstractListModel>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "Preview/PlainTextDocument.h"

namespace mirel::app {

// A plain-text file read as a page (PlainTextDocument), its long paragraphs
// cut into parts of about MarkdownPage::kTextPerRow characters so that a
// view that makes only the rows in sight never lays out a huge one at once.
struct PlainTextPage {
    struct Row {
        PlainTextBlock block;
        bool continues = false; // the same paragraph goes on in the next row
    };
    std::vector<Row> rows;
    PlainTextStats stats;

    static std::shared_ptr<const PlainTextPage> make(const QString& source);
};

// The rows of a PlainTextPage. One role, `block`: {kind, text, continues},
// kind "heading", "bullet", "paragraph" or "divider". `stats`:
// {characterCount, lineCount, estimatedMinutes}. A page is either handed
// over whole (made on a worker thread) or read from `source`, set here.
class PlainTextPageModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QVariantMap stats READ stats NOTIFY pageChanged)
    Q_PROPERTY(int count READ count NOTIFY pageChanged)

public:
    enum Role { BlockRole = Qt::UserRole + 1 };

    using QAbstractListModel::QAbstractListModel;

    QString source() const { return source_; }
    void setSource(const QString& source);
    void setPage(std::shared_ptr<const PlainTextPage> page);
    const std::shared_ptr<const PlainTextPage>& page() const { return page_; }

    QVariantMap stats() const;
    int count() const { return page_ ? static_cast<int>(page_->rows.size()) : 0; }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : count(); }
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override { return {{BlockRole, "block"}}; }

Q_SIGNALS:
    void sourceChanged();
    void pageChanged();

private:
    QString source_;
    std::shared_ptr<const PlainTextPage> page_ = PlainTextPage::make(QString());
};

} // namespace mirel::app
