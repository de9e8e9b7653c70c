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

    // Where the scanner started each block: its first line and that line's
    // first character (in the text with its CRLFs made LFs), and the lines
    // the text has. The scanner carries nothing from one block to the next
    // but its place, so the blocks from any of these starts on are those of
    // the text from there on alone.
    struct Starts {
        std::vector<qsizetype> lines;
        std::vector<qsizetype> offsets;
        qsizetype lineCount = 0;
        friend bool operator==(const Starts&, const Starts&) = default;
    };
    static std::vector<MarkdownBlock> parse(const QString& source, Starts& starts);
    // The blocks of `source`, a text that begins with `earlier`, whose
    // blocks and starts are given: the blocks whose lines and the lines the
    // scanner looked at past them are whole lines of `earlier` are taken as
    // they are (`kept` of them), the rest scanned again. The same blocks as
    // parse(source), in a time that grows with what was added and the last
    // blocks, not with the whole text; any other text is parsed whole.
    static std::vector<MarkdownBlock> parseGrown(const QString& source, const QString& earlier,
                                                 const std::vector<MarkdownBlock>& earlierBlocks,
                                                 const Starts& earlierStarts, Starts& starts, size_t& kept);

    std::vector<MarkdownBlock> blocks;

    friend bool operator==(const MarkdownDocument&, const MarkdownDocument&) = default;
};

} // namespace mirel
