#pragma once

#include <vector>

#include <QString>

namespace mirel {

struct MarkdownTaskItem {
    bool checked = false;
    QString text;
    friend bool operator==(const MarkdownTaskItem&, const MarkdownTaskItem&) = default;
};

// One block of a Markdown text. `kind` says which members carry meaning:
//   heading    level, text
//   paragraph  text
//   blockquote text
//   table      headers, rows
//   tasks      tasks
//   list       ordered, items
//   code       language, text
//   mermaid    text
struct MarkdownBlock {
    enum class Kind { heading, paragraph, blockquote, table, tasks, list, code, mermaid };

    Kind kind = Kind::paragraph;
    int level = 0;
    QString text;
    QString language;
    std::vector<QString> headers;
    std::vector<std::vector<QString>> rows;
    std::vector<MarkdownTaskItem> tasks;
    bool ordered = false;
    std::vector<QString> items;

    static MarkdownBlock heading(int level, QString text);
    static MarkdownBlock paragraph(QString text);
    static MarkdownBlock blockquote(QString text);
    static MarkdownBlock table(std::vector<QString> headers, std::vector<std::vector<QString>> rows);
    static MarkdownBlock taskList(std::vector<MarkdownTaskItem> items);
    static MarkdownBlock list(bool ordered, std::vector<QString> items);
    static MarkdownBlock code(QString language, QString text);
    static MarkdownBlock mermaid(QString text);

    friend bool operator==(const MarkdownBlock&, const MarkdownBlock&) = default;
};

// The blocks of one Markdown text, read by a line scanner:
//  - fences of three or more backticks or tildes; the closing fence is the
//    first later line that starts with the same fence; an unclosed fence runs
//    to the end; language "mermaid" (any case) gives a diagram block;
//  - "#" to "######" followed by a space, a tab or the line's end: headings;
//  - ">" lines: one quote, its lines joined with line feeds;
//  - a "|" line followed by a separator line: a table;
//  - "- [" / "* [" lines: task items (tried before bullets);
//  - "-", "*", "+" bullets and "N." / "N)" items: lists (numbers not kept);
//  - anything else: paragraphs, their lines joined with line feeds.
// Never fails; any text gives some list of blocks.
class MarkdownDocument {
public:
    MarkdownDocument() = default;
    explicit MarkdownDocument(const QString& source) : blocks(parse(source)) {}

    static std::vector<MarkdownBlock> parse(const QString& source);

    std::vector<MarkdownBlock> blocks;

    friend bool operator==(const MarkdownDocument&, const MarkdownDocument&) = default;
};

} // namespace mirel
