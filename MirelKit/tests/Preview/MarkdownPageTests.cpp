#include <gtest/gtest.h>

#include <QStringList>

#include "Chat/InlineMarks.h"
#include "Preview/MarkdownPage.h"

using namespace mirel;
using B = MarkdownBlock;

namespace {

QString repeated(const QString& line, int times, QChar separator = QLatin1Char('\n')) {
    QStringList out;
    for (int i = 0; i < times; ++i) {
        out << line.arg(i);
    }
    return out.join(separator);
}

// The rows of one block put back together, as a block of its kind.
B rejoined(const std::vector<MarkdownPageRow>& rows, const QString& textGlue) {
    B out = rows.front().block;
    for (size_t i = 1; i < rows.size(); ++i) {
        const B& part = rows[i].block;
        out.items.insert(out.items.end(), part.items.begin(), part.items.end());
        out.tasks.insert(out.tasks.end(), part.tasks.begin(), part.tasks.end());
        out.rows.insert(out.rows.end(), part.rows.begin(), part.rows.end());
        out.text += textGlue + part.text;
    }
    return out;
}

} // namespace

// A long block is cut into parts that hold all of it, in order, each part
// small, linked to the parts around it and numbered from where it begins.
TEST(MarkdownPage, LongBlocksAreCutIntoPartsThatHoldAllOfThem) {
    std::vector<QString> items;
    std::vector<MarkdownTaskItem> tasks;
    std::vector<std::vector<QString>> tableRows;
    for (int i = 0; i < 1000; ++i) {
        items.push_back(QStringLiteral("item %1").arg(i));
        tasks.push_back({i % 2 == 0, QStringLiteral("task %1").arg(i)});
        tableRows.push_back(
            {QString::number(i), i == 500 ? QStringLiteral("the widest cell of all") : QStringLiteral("x")});
    }
    const QString lines = repeated(QStringLiteral("line %1 of the paragraph"), 2000);
    const QString words = repeated(QStringLiteral("word%1"), 20000, QLatin1Char(' '));
    const QString code = repeated(QStringLiteral("    call(%1);"), 1000);
    const struct {
        const char* name;
        B block;
        QString glue; // what joins the texts of two parts back together
        size_t maxParts;
    } cases[] = {
        {"list", B::list(true, items), {}, 1000 / MarkdownPage::kItemsPerRow + 1},
        {"tasks", B::taskList(tasks), {}, 1000 / MarkdownPage::kItemsPerRow + 1},
        {"table", B::table({"n", "text"}, tableRows), {}, 1000 / MarkdownPage::kTableRowsPerRow + 1},
        {"paragraph of lines, cut at line feeds", B::paragraph(lines), QStringLiteral("\n"), 100},
        {"quote of lines", B::blockquote(lines), QStringLiteral("\n"), 100},
        {"paragraph of one line, cut after spaces", B::paragraph(words), {}, 200},
        {"code", B::code(QStringLiteral("c"), code), QStringLiteral("\n"),
         1000 / MarkdownPage::kCodeLinesPerRow + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rows = MarkdownPage::rows({B::heading(1, QStringLiteral("T")), c.block});
        ASSERT_GT(rows.size(), 3u);
        EXPECT_LE(rows.size() - 1, c.maxParts);
        EXPECT_EQ(rows[0].block, B::heading(1, QStringLiteral("T")));
        EXPECT_FALSE(rows[0].continued || rows[0].continues);
        const std::vector<MarkdownPageRow> parts(rows.begin() + 1, rows.end());
        EXPECT_EQ(rejoined(parts, c.glue), c.block);
        int start = 0;
        for (size_t i = 0; i < parts.size(); ++i) {
            const MarkdownPageRow& part = parts[i];
            EXPECT_EQ(part.blockIndex, 1);
            EXPECT_EQ(part.continued, i > 0);
            EXPECT_EQ(part.continues, i + 1 < parts.size());
            EXPECT_EQ(part.block.kind, c.block.kind);
            EXPECT_LE(part.block.text.size(), MarkdownPage::kTextPerRow * 3 / 2);
            EXPECT_LE(part.block.items.size() + part.block.tasks.size(), MarkdownPage::kItemsPerRow);
            EXPECT_LE(part.block.rows.size(), MarkdownPage::kTableRowsPerRow);
            if (c.block.kind == B::Kind::list || c.block.kind == B::Kind::tasks) {
                EXPECT_EQ(part.start, start);
                EXPECT_EQ(part.last, 1000);
                start += static_cast<int>(part.block.items.size() + part.block.tasks.size());
            }
        }
        if (c.block.kind == B::Kind::table) {
            // The header only above the first part; every part sizes its
            // columns by the widest texts of the whole table.
            EXPECT_EQ(parts[0].block.headers, c.block.headers);
            EXPECT_TRUE(parts[1].block.headers.empty());
            const std::vector<QString> samples{QStringLiteral("text"),
                                               QStringLiteral("the widest cell of all")};
            EXPECT_EQ(parts.back().columnSamples[1], samples[1]);
        }
        if (c.block.kind == B::Kind::code) {
            EXPECT_EQ(parts[1].wholeText, code);
            EXPECT_EQ(parts[1].start, MarkdownPage::kCodeLinesPerRow);
            EXPECT_EQ(parts[0].block.language, QStringLiteral("c"));
        }
    }
}

// Blocks that fit a row stay whole, and none of their fields change.
TEST(MarkdownPage, ShortBlocksStayWhole) {
    const std::vector<B> blocks = {
        B::paragraph(QStringLiteral("short")),
        B::list(false, {"a", "b"}),
        B::table({"a"}, {{"1"}}),
        B::code(QString(), QStringLiteral("x\ny")),
        B::mermaid(repeated(QStringLiteral("A%1-->B"), 500)),
        B::heading(2, QString(5000, QLatin1Char('h'))),
    };
    const auto rows = MarkdownPage::rows(blocks);
    ASSERT_EQ(rows.size(), blocks.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].block, blocks[i]);
        EXPECT_EQ(rows[i].blockIndex, int(i));
        EXPECT_FALSE(rows[i].continued || rows[i].continues);
        EXPECT_TRUE(rows[i].wholeText.isNull());
    }
}

// Text with no place to break is cut where a part is full, never inside a
// surrogate pair; a code line too long for one line is cut into lines of
// the longest length, and its copy is still the whole block.
TEST(MarkdownPage, UnbreakableTextAndLongCodeLines) {
    QString word;
    for (int i = 0; i < 3000; ++i) {
        word += QStringLiteral("a\U0001F600");
    }
    const auto parts = MarkdownPage::cutText(word, 1001);
    ASSERT_GT(parts.size(), 5u);
    qsizetype at = 0;
    for (const auto& part : parts) {
        EXPECT_EQ(part.from, at);
        EXPECT_LE(part.length, 1001);
        if (part.from + part.length < word.size()) {
            EXPECT_GE(part.length, 1000);
        }
        EXPECT_FALSE(word[part.from].isLowSurrogate());
        at = part.from + part.length;
    }
    EXPECT_EQ(at, word.size());

    const QString line(MarkdownPage::kCodeColumnsPerLine * 5 / 2, QLatin1Char('m'));
    const QString code = QStringLiteral("short\n") + line;
    const auto rows = MarkdownPage::rows({B::code(QStringLiteral("js"), code)});
    ASSERT_EQ(rows.size(), 1u);
    const QStringList shown = rows[0].block.text.split(QLatin1Char('\n'));
    ASSERT_EQ(shown.size(), 4);
    EXPECT_EQ(shown[1].size(), MarkdownPage::kCodeColumnsPerLine);
    EXPECT_EQ(shown.mid(1).join(QString()), line);
    EXPECT_EQ(rows[0].wholeText, code);
}

// The parts of a code block are coloured as the whole block is: a string
// that runs on past a cut, and a comment on a line too long for one shown
// line, keep their kind in the later part (coloured afresh there, the
// string's inside would read as code).
TEST(MarkdownPage, CutCodeIsColouredAsTheWholeBlock) {
    const QString longComment =
        QStringLiteral("// ") + repeated(QStringLiteral("note%1"), 600, QLatin1Char(' '));
    const struct {
        const char* name;
        QString language;
        QString code;
    } cases[] = {
        {"a string across the cut between two parts", QStringLiteral("python"),
         repeated(QStringLiteral("x%1 = 1"), 55) + QStringLiteral("\ntext = \"opened here\n") +
             repeated(QStringLiteral("return %1 # not a comment"), 20) +
             QStringLiteral("\nclosed\"\nif x: pass")},
        {"a comment on a line shown on several", QStringLiteral("js"),
         QStringLiteral("let a = 1\n") + longComment + QStringLiteral("\nreturn a")},
        {"a string on a line shown on several, across parts", QStringLiteral("ts"),
         repeated(QStringLiteral("let v%1 = 2"), 59) + QStringLiteral("\nconst s = '") +
             QString(3 * MarkdownPage::kCodeColumnsPerLine, QLatin1Char('w')) +
             QStringLiteral(" if else'\nlet z = 3")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rows = MarkdownPage::rows({B::code(c.language, c.code)});
        ASSERT_GT(rows.size(), 0u);
        // The kind of every character of the whole block, as one colouring gives it.
        std::vector<CodeTokenKind> whole;
        for (const CodeToken& token :
             CodeBlockHighlighter::tokenize(c.code, CodeLanguages::normalize(c.language))) {
            whole.insert(whole.end(), static_cast<size_t>(token.text.size()), token.kind);
        }
        // The parts' texts and kinds, back to back, the line feed between
        // two parts put back.
        QString shown;
        std::vector<CodeTokenKind> kinds;
        for (const MarkdownPageRow& row : rows) {
            if (!shown.isEmpty()) {
                shown += QLatin1Char('\n');
                kinds.push_back(kinds.back());
            }
            shown += row.block.text;
            qsizetype covered = 0;
            for (const MarkdownPageRow::CodeRun& run : row.codeRuns) {
                kinds.insert(kinds.end(), static_cast<size_t>(run.length), run.kind);
                covered += run.length;
            }
            ASSERT_EQ(covered, row.block.text.size());
        }
        // Walked beside the block: a shown line feed the block lacks is one
        // put into a long line; every other character has the block's kind.
        qsizetype at = 0;
        for (qsizetype i = 0; i < shown.size(); ++i) {
            if (shown[i] == QLatin1Char('\n') && c.code[at] != QLatin1Char('\n')) {
                continue;
            }
            ASSERT_EQ(shown[i], c.code[at]) << i;
            ASSERT_EQ(kinds[size_t(i)], whole[size_t(at)]) << "at " << at;
            ++at;
        }
        EXPECT_EQ(at, c.code.size());
    }
}

namespace mirel {
void PrintTo(const InlineRun& run, std::ostream* os) {
    *os << "[" << static_cast<int>(run.style) << ":" << run.text.left(40).toStdString()
        << (run.text.size() > 40 ? "…" : "") << "]";
}
} // namespace mirel

namespace {

// Runs with neighbours of one style merged, so two renderings compare by
// what they show, not by how their runs happen to be split.
QVector<InlineRun> merged(const QVector<InlineRun>& runs) {
    QVector<InlineRun> out;
    for (const InlineRun& run : runs) {
        if (!out.isEmpty() && out.back().style == run.style) {
            out.back().text += run.text;
        } else if (!run.text.isEmpty()) {
            out.push_back(run);
        }
    }
    return out;
}

// A row as the view renders it: its styled runs, else its source.
QVector<InlineRun> rendered(const MarkdownPageRow& row) {
    return row.inlineRuns.isEmpty() ? MarkdownInline::ascribed(row.block.text) : row.inlineRuns;
}

} // namespace

// A span of inline marks that a cut would part reads as it does uncut: the
// cut goes elsewhere where there is a place near, and a span longer than a
// part shows styled in every part it runs through. The parts' renderings,
// joined, are the uncut block's rendering, text and styles alike.
TEST(MarkdownPage, InlineMarksAcrossCutsRenderAsUncut) {
    const QString sentence = QStringLiteral("Words of a sentence that runs on. ");
    // 1,972 characters: the span after it runs across the 2,000th, and has a
    // sentence's end of its own before it.
    const QString before = sentence.repeated(58);
    const QString after = sentence.repeated(90);
    const struct {
        const char* name;
        B::Kind kind;
        QString span;  // written after `before`
        QString whole; // the span's text as shown, found whole in one part ("" for a span too long)
    } cases[] = {
        {"bold", B::Kind::paragraph, QStringLiteral("**bold text. It crosses the cut**"),
         QStringLiteral("bold text. It crosses the cut")},
        {"emphasis", B::Kind::paragraph, QStringLiteral("*emphasis. It crosses the cut*"),
         QStringLiteral("emphasis. It crosses the cut")},
        {"code span", B::Kind::paragraph, QStringLiteral("`code span. It crosses the cut`"),
         QStringLiteral("code span. It crosses the cut")},
        {"strike-through", B::Kind::paragraph, QStringLiteral("~~struck text. It crosses the cut~~"),
         QStringLiteral("struck text. It crosses the cut")},
        {"highlight", B::Kind::paragraph, QStringLiteral("==marked text. It crosses the cut=="),
         QStringLiteral("marked text. It crosses the cut")},
        {"link", B::Kind::paragraph, QStringLiteral("[a link. Its text crosses](https://example.com/a/b)"),
         QStringLiteral("[a link. Its text crosses](https://example.com/a/b)")},
        {"nested", B::Kind::paragraph, QStringLiteral("**bold with *italic. Inside* that crosses the cut**"),
         QStringLiteral("italic. Inside that crosses the cut")},
        {"bold in a quote", B::Kind::blockquote, QStringLiteral("**bold text. It crosses the cut**"),
         QStringLiteral("bold text. It crosses the cut")},
        {"bold longer than a part", B::Kind::paragraph,
         QStringLiteral("**") + sentence.repeated(200).replace(QLatin1Char('.'), QLatin1Char(',')) +
             QStringLiteral("**"),
         QString()},
        {"code longer than a part", B::Kind::paragraph,
         QStringLiteral("`") + sentence.repeated(200) + QStringLiteral("`"), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = before + c.span + QLatin1Char(' ') + after;
        const B block = c.kind == B::Kind::paragraph ? B::paragraph(text) : B::blockquote(text);
        const auto rows = MarkdownPage::rows({block});
        ASSERT_GT(rows.size(), 2u);
        QVector<InlineRun> joined;
        bool foundWhole = c.whole.isEmpty();
        for (const MarkdownPageRow& row : rows) {
            EXPECT_EQ(row.block.kind, c.kind);
            const QVector<InlineRun> part = rendered(row);
            joined += part;
            QString shown;
            for (const InlineRun& run : part) {
                shown += run.text;
            }
            foundWhole = foundWhole || shown.contains(c.whole);
        }
        EXPECT_EQ(merged(joined), merged(MarkdownInline::ascribed(text)));
        EXPECT_TRUE(foundWhole) << "the span is parted where another cut was near";
    }
}

// A long paragraph is cut where a sentence ends, so a part's short last line
// closes a sentence (a line break in the part's last half is taken first;
// with neither, a space).
TEST(MarkdownPage, LongProseIsCutAfterASentence) {
    const struct {
        const char* name;
        QString text;
        QString partEnd; // what every part but the last ends with
    } cases[] = {
        {"full stops",
         QStringLiteral("One sentence with a few words in it, and then some more. ").repeated(120),
         QStringLiteral(". ")},
        {"questions", QStringLiteral("Is this a sentence that goes on for a while, or not? ").repeated(120),
         QStringLiteral("? ")},
        {"full-width stops", QStringLiteral("这是一个相当长的句子，里面有很多字，一直写下去。").repeated(200),
         QStringLiteral("。")},
        {"line breaks first",
         QStringLiteral("A line. With two sentences on it, the second one longer\n").repeated(120),
         QStringLiteral("longer")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rows = MarkdownPage::rows({B::paragraph(c.text)});
        ASSERT_GT(rows.size(), 2u);
        for (size_t i = 0; i + 1 < rows.size(); ++i) {
            EXPECT_TRUE(rows[i].block.text.endsWith(c.partEnd))
                << i << ": …" << rows[i].block.text.right(30).toStdString();
        }
    }
}
