#include "Views/PreviewCodeLines.h"

#include <algorithm>

#include "Views/HighlightedCode.h"
#include "Views/RichTextEscape.h"

namespace mirel::app {

namespace {

constexpr int kTabColumns = 4;

// `piece` with each tab opened into spaces up to the next tab stop, counting
// columns from `column` (which it moves on).
void appendOpened(QString& out, QStringView piece, int& column) {
    for (const QChar c : piece) {
        if (c == QLatin1Char('\t')) {
            const int spaces = kTabColumns - column % kTabColumns;
            out.append(QString(spaces, QLatin1Char(' ')));
            column += spaces;
        } else {
            out.append(c);
            ++column;
        }
    }
}

} // namespace

std::shared_ptr<const CodeLines> CodeLines::make(QString text, CodeLanguage language, qsizetype colorLimit) {
    auto out = std::make_shared<CodeLines>();
    out->text = std::move(text);
    const QString& t = out->text;
    if (language != CodeLanguage::plain && !t.isEmpty()) {
        qsizetype cut = t.size();
        if (colorLimit >= 0 && colorLimit < t.size()) {
            const qsizetype lineEnd = t.indexOf(QLatin1Char('\n'), colorLimit);
            cut = lineEnd < 0 ? t.size() : lineEnd + 1;
        }
        // The tokenizer reads left to right, so the tokens of a head are those
        // of the whole text, bar the last one, which the cut may shorten.
        qsizetype at = 0;
        const std::vector<CodeToken> tokens =
            CodeBlockHighlighter::tokenize(cut < t.size() ? t.left(cut) : t, language);
        out->tokens.reserve(tokens.size());
        for (const CodeToken& token : tokens) {
            out->tokens.push_back(Token{at, token.text.size(), token.kind});
            at += token.text.size();
        }
        if (cut < t.size() && !out->tokens.empty()) {
            out->tokens.pop_back();
        }
        out->coloredEnd = out->tokens.empty() ? 0 : out->tokens.back().start + out->tokens.back().length;
    }
    qsizetype start = 0;
    size_t token = 0;
    const qsizetype size = t.size();
    while (true) {
        qsizetype end = t.indexOf(QLatin1Char('\n'), start);
        const bool last = end < 0;
        if (last) {
            end = size;
        }
        qsizetype length = end - start;
        if (length > 0 && t.at(end - 1) == QLatin1Char('\r')) {
            --length;
        }
        while (token < out->tokens.size() && out->tokens[token].start + out->tokens[token].length <= start) {
            ++token;
        }
        out->lines.push_back(Line{start, length, qsizetype(token)});
        int columns = 0;
        for (qsizetype i = start; i < start + length; ++i) {
            columns += t.at(i) == QLatin1Char('\t') ? kTabColumns - columns % kTabColumns : 1;
        }
        out->maxColumns = std::max(out->maxColumns, columns);
        if (last) {
            break;
        }
        start = end + 1;
    }
    return out;
}

void PreviewCodeLines::setLines(std::shared_ptr<const CodeLines> lines) {
    beginResetModel();
    lines_ = std::move(lines);
    endResetModel();
    Q_EMIT countChanged();
}

void PreviewCodeLines::setColoredLines(std::shared_ptr<const CodeLines> lines) {
    if (!lines_ || !lines || lines->lines.size() != lines_->lines.size()) {
        setLines(std::move(lines));
        return;
    }
    lines_ = std::move(lines);
    if (rowCount() > 0) {
        Q_EMIT dataChanged(index(0), index(rowCount() - 1), {MarkupRole});
    }
}

void PreviewCodeLines::setDark(bool dark) {
    if (dark_ == dark) {
        return;
    }
    dark_ = dark;
    Q_EMIT darkChanged();
    if (highlighted() && rowCount() > 0) {
        Q_EMIT dataChanged(index(0), index(rowCount() - 1), {MarkupRole});
    }
}

int PreviewCodeLines::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !lines_ ? 0 : int(lines_->lines.size());
}

QString PreviewCodeLines::lineText(int row) const {
    if (!lines_ || row < 0 || row >= rowCount()) {
        return {};
    }
    const CodeLines::Line& line = lines_->lines[size_t(row)];
    const qsizetype shown = std::min(line.length, kMaxLineChars);
    QString out;
    out.reserve(shown + 8);
    int column = 0;
    appendOpened(out, QStringView(lines_->text).mid(line.start, shown), column);
    if (shown < line.length) {
        out += QStringLiteral(" …");
    }
    return out;
}

QString PreviewCodeLines::lineMarkup(int row) const {
    if (!lines_ || row < 0 || row >= rowCount()) {
        return {};
    }
    const CodeLines::Line& line = lines_->lines[size_t(row)];
    const QStringView text(lines_->text);
    const qsizetype end = line.start + std::min(line.length, kMaxLineChars);
    const auto appearance = dark_ ? design::MirelAppearance::dark : design::MirelAppearance::light;
    QString out = QStringLiteral("<span style=\"white-space:pre;\">");
    int column = 0;
    auto appendPiece = [&](qsizetype from, qsizetype to, CodeTokenKind kind) {
        QString opened;
        appendOpened(opened, text.mid(from, to - from), column);
        out += QStringLiteral("<span style=\"color:%1;\">")
                   .arg(HighlightedCode::colorFor(kind).resolve(appearance).name(QColor::HexArgb));
        appendHtmlEscaped(out, opened);
        out += QStringLiteral("</span>");
    };
    if (lines_->tokens.empty() || line.start + line.length > lines_->coloredEnd) {
        appendPiece(line.start, end, CodeTokenKind::plain);
    } else {
        for (size_t t = size_t(line.firstToken); t < lines_->tokens.size(); ++t) {
            const CodeLines::Token& token = lines_->tokens[t];
            if (token.start >= end) {
                break;
            }
            const qsizetype from = std::max(token.start, line.start);
            const qsizetype to = std::min(token.start + token.length, end);
            if (to > from) {
                appendPiece(from, to, token.kind);
            }
        }
    }
    if (end < line.start + line.length) {
        out += QStringLiteral(" …");
    }
    out += QStringLiteral("</span>");
    return out;
}

QVariant PreviewCodeLines::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
    case TextRole:
        return lineText(index.row());
    case MarkupRole:
        return lineMarkup(index.row());
    default:
        return {};
    }
}

QHash<int, QByteArray> PreviewCodeLines::roleNames() const {
    return {{TextRole, "text"}, {MarkupRole, "markup"}};
}

} // namespace mirel::app
