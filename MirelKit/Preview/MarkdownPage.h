#pragma once

#include <vector>

#include <QString>

#include "Chat/CodeBlockHighlighter.h"
#include "Chat/InlineMarks.h"
#include "Preview/MarkdownDocument.h"

namespace mirel {

// One row of the Markdown preview's page: a whole block, or a part of a long
// one. `block` holds the part (same kind, language, level and order as the
// block it was cut from).
struct MarkdownPageRow {
    MarkdownBlock block;
    // The index, among the page's blocks, of the block this row shows (all
    // parts of one block share it).
    int blockIndex = 0;
    // Where the part begins in the block: its first list or task item, its
    // first code line, its first table row (0 for a whole block).
    int start = 0;
    // A part of a list or task list: the number of the whole list's items,
    // so that every part sizes its number column alike.
    int last = 0;
    // An earlier row holds the block's beginning / a later row goes on with it.
    bool continued = false;
    bool continues = false;
    // A part of a table: the widest cell text of each column over the whole
    // table (by characters), so that every part lays its columns out alike.
    std::vector<QString> columnSamples;
    // A part of a code block: the whole code, which its copy button copies
    // (shared, not copied, between the parts).
    QString wholeText;
    // A code block shown otherwise than as its own text (cut into parts, or
    // a line too long shown on several): the token kind of each stretch of
    // the part's text, as the whole block is coloured, so that a string or
    // comment running on past the part's first line keeps its colour. The
    // lengths add up to the part's text; a line break put into a long line
    // takes the kind of the character before it.
    struct CodeRun {
        qsizetype length = 0;
        CodeTokenKind kind = CodeTokenKind::plain;
        friend bool operator==(const CodeRun&, const CodeRun&) = default;
    };
    std::vector<CodeRun> codeRuns;
    // A part of a long paragraph or quote: its text styled as the inline
    // marks of the whole block style it (the marks gone), so a bold run or a
    // code span that a cut parts shows styled in both parts. `block.text` is
    // then the part's text as shown, the runs' texts joined.
    QVector<InlineRun> inlineRuns;
};

// Cuts a document's blocks into the page's rows, so that a view that makes
// only the rows in sight never has to lay out a huge block at once:
//  - lists and task lists into runs of `kItemsPerRow` items;
//  - code blocks into runs of `kCodeLinesPerRow` lines and at most
//    `kCodeCharsPerRow` characters, a line longer than `kCodeColumnsPerLine`
//    characters into lines of that many;
//  - tables into runs of `kTableRowsPerRow` rows (the header stays with the first);
//  - paragraphs and quotes longer than `kTextPerRow` characters into parts of
//    about that size: their inline marks are applied to the whole block first
//    and the styled text is cut, after a line break where one is near the end
//    of the part, else after a sentence's end, else after a space, each
//    outside styled runs and literal links where it can be, else between two
//    characters.
// Every other block is a row of its own. The parts of a block hold all of its
// content, in order; nothing is dropped or repeated.
class MarkdownPage {
public:
    static constexpr size_t kItemsPerRow = 24;
    static constexpr qsizetype kCodeLinesPerRow = 60;
    static constexpr qsizetype kCodeCharsPerRow = 6000;
    static constexpr qsizetype kCodeColumnsPerLine = 1000;
    static constexpr size_t kTableRowsPerRow = 10;
    static constexpr qsizetype kTextPerRow = 2000;

    static std::vector<MarkdownPageRow> rows(const std::vector<MarkdownBlock>& blocks);

    // The parts a code block is cut into, in order; none when it stays
    // whole. A part shows the code from `from` on, `length` characters of
    // it (the line feed between two parts belongs to neither), as the lines
    // `text` holds: a line longer than `kCodeColumnsPerLine` shown as lines
    // of that many. `start` is its first shown line.
    struct CodePart {
        qsizetype from = 0;
        qsizetype length = 0;
        int start = 0;
        QString text;
    };
    static std::vector<CodePart> codeParts(const QString& code);
    // The token kinds of each part's text as the whole block of `language`
    // is coloured (see MarkdownPageRow::codeRuns); the block's parts as
    // codeParts gives them.
    static std::vector<std::vector<MarkdownPageRow::CodeRun>>
    codeRuns(const QString& code, const QString& language, const std::vector<CodePart>& parts);

    // The places to cut a text of more than `size` characters: each part ends
    // at a cut (past its last character; the line feed a part ends before is
    // dropped from both parts), the last one at the text's end. A cut goes
    // after a line feed in the last half of the part, else after the end of a
    // sentence there, else after a space there, else where the part is full;
    // a place p with `inside[p]` set (a cut before character p would part a
    // span) is taken only when the part's last half has no other place of the
    // same kind.
    struct TextPart {
        qsizetype from = 0;
        qsizetype length = 0;
    };
    static std::vector<TextPart> cutText(const QString& text, qsizetype size,
                                         const std::vector<bool>& inside = {});
};

} // namespace mirel
