#pragma once

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include <QAbstractListModel>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "Chat/CodeBlockHighlighter.h"

namespace mirel::app {

// A text cut into lines for a code view that builds only the lines in sight,
// with its tokens when it is coloured. Made once on a worker thread and then
// only read, so it can be shared.
struct CodeLines {
    struct Line {
        qsizetype start = 0;
        qsizetype length = 0;  // without the line break
        qsizetype firstToken = 0;
    };
    struct Token {
        qsizetype start = 0;
        qsizetype length = 0;
        CodeTokenKind kind = CodeTokenKind::plain;
    };

    QString text;
    std::vector<Line> lines;
    std::vector<Token> tokens; // empty: the text is not coloured
    // The tokens cover the text up to here; a line reaching past it is drawn
    // uncoloured.
    qsizetype coloredEnd = 0;
    int maxColumns = 0; // the widest line, a tab counting as four columns

    // `text` cut at LF (a CR before it dropped); coloured as `language` unless
    // that is plain. With `colorLimit` only about that many characters at
    // the start are coloured (whole lines; a token the limit cuts is left
    // out, since the rest of the text may lengthen it), so the first screen
    // can show while the whole text is coloured.
    static std::shared_ptr<const CodeLines> make(QString text, CodeLanguage language,
                                                 qsizetype colorLimit = -1);
    // Whether colouring the whole of `text` would add to what a limited
    // make() coloured.
    bool coloredPartly() const { return !tokens.empty() && coloredEnd < text.size(); }
};

// The lines of a CodeLines. Roles: text (a line as plain text, tabs opened
// into spaces) and markup (the line as rich text, one colour per token, for
// the appearance of `dark`; the escaped plain line when not coloured). A
// line longer than kMaxLineChars (a minified file's) shows its first
// kMaxLineChars characters and "…": laying out megabytes of one line would
// hold the window for seconds.
class PreviewCodeLines : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the preview stage.")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int maxColumns READ maxColumns NOTIFY countChanged)
    Q_PROPERTY(bool highlighted READ highlighted NOTIFY countChanged)
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY darkChanged)

public:
    enum Role { TextRole = Qt::UserRole + 1, MarkupRole };
    static constexpr qsizetype kMaxLineChars = 10000;

    using QAbstractListModel::QAbstractListModel;

    void setLines(std::shared_ptr<const CodeLines> lines);
    // The same text with more of it coloured: the lines stay, their markup
    // changes (no reset, so the view keeps its place).
    void setColoredLines(std::shared_ptr<const CodeLines> lines);
    const std::shared_ptr<const CodeLines>& lines() const { return lines_; }
    int count() const { return rowCount(); }
    int maxColumns() const { return lines_ ? std::min(lines_->maxColumns, int(kMaxLineChars) + 2) : 0; }
    bool highlighted() const { return lines_ && !lines_->tokens.empty(); }
    bool dark() const { return dark_; }
    void setDark(bool dark);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString lineText(int row) const;
    QString lineMarkup(int row) const;

Q_SIGNALS:
    void countChanged();
    void darkChanged();

private:
    std::shared_ptr<const CodeLines> lines_;
    bool dark_ = false;
};

} // namespace mirel::app
