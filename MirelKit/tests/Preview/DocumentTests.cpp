#include <gtest/gtest.h>

#include "Preview/MarkdownDocument.h"
#include "Preview/MermaidFlowchart.h"
#include "Preview/PlainTextDocument.h"
#include "Preview/TextLinkDetector.h"

using namespace mirel;
using B = MarkdownBlock;

TEST(MarkdownDocument, EachBlockKind) {
    const QString src = QStringLiteral("# Title\n"
                                       "####### not a heading\n"
                                       "#tag line\n"
                                       "\n"
                                       "First line\nsecond line\n"
                                       "\n"
                                       "> quoted\n> more\n"
                                       "\n"
                                       "| a | b |\n|:--|--:|\n| 1 | 2 | 3 |\n|x|\n"
                                       "\n"
                                       "- [x] done\n* [ ] open\n- [maybe\n"
                                       "- one\n+ two\n"
                                       "5. five\n6) six\n"
                                       "```swift \nlet x = 1\n\n  indented\n```\n"
                                       "```Mermaid\ngraph TD\nA-->B\n```\n"
                                       "```\nunclosed\nfence");
    const std::vector<B> expected = {
        B::heading(1, "Title"),
        B::paragraph("####### not a heading\n#tag line"),
        B::paragraph("First line\nsecond line"),
        B::blockquote("quoted\nmore"),
        B::table({"a", "b"}, {{"1", "2", "3"}, {"x"}}),
        B::taskList({{true, "done"}, {false, "open"}, {false, "[maybe"}}),
        B::list(false, {"one", "two"}),
        B::list(true, {"five", "six"}),
        B::code("swift", "let x = 1\n\n  indented"),
        B::mermaid("graph TD\nA-->B"),
        B::code("", "unclosed\nfence"),
    };
    const auto blocks = MarkdownDocument::parse(src);
    ASSERT_EQ(blocks.size(), expected.size());
    for (size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(blocks[i], expected[i]) << "block " << i;
    }
    EXPECT_EQ(MarkdownDocument(src).blocks, blocks);
}

TEST(MarkdownDocument, ChatReplySegmentsAndOddInput) {
    // A typical assistant reply: prose, a list, a fenced block, prose.
    const QString reply =
        QStringLiteral("好的，步骤如下：\r\n1. 安装\r\n2. 运行\r\n\r\n```bash\r\nmake\r\n```\r\n完成。");
    const auto blocks = MarkdownDocument::parse(reply);
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_EQ(blocks[0], B::paragraph("好的，步骤如下："));
    EXPECT_EQ(blocks[1], B::list(true, {"安装", "运行"}));
    EXPECT_EQ(blocks[2], B::code("bash", "make"));
    EXPECT_EQ(blocks[3], B::paragraph("完成。"));

    EXPECT_TRUE(MarkdownDocument::parse("").empty());
    EXPECT_TRUE(MarkdownDocument::parse("\n \n\t\n").empty());
    EXPECT_EQ(MarkdownDocument::parse("#"), (std::vector<B>{B::heading(1, "")}));
    EXPECT_EQ(MarkdownDocument::parse("a | b"), (std::vector<B>{B::paragraph("a | b")}));
    // A streaming reply cut inside a fence still renders what has arrived.
    EXPECT_EQ(MarkdownDocument::parse("text\n```py\nprint("),
              (std::vector<B>{B::paragraph("text"), B::code("py", "print(")}));
}

// A text that grows at its end, as a reply streams, parses to the same
// blocks a block at a time as it does whole, whatever the growth cuts
// (a table's separator line, a fence, a list, a paragraph broken off before
// a heading), and takes the blocks its growth cannot reach as they were.
TEST(MarkdownDocument, GrownTextParsesAsTheWholeText) {
    const struct {
        const char* name;
        QString text;
    } cases[] = {
        {"blocks of each kind",
         QStringLiteral(
             "# Title\n\nFirst line\nsecond line\n\n> quoted\n> more\n\n| a | b |\n|--|--|\n| 1 | 2 |\n"
             "|x|\n\n- [x] done\n- [ ] open\n\n- one\n* two\n\n1. a\n2) b\n\n```cpp\nint x;\n\n```\n\n"
             "```mermaid\nA-->B\n```\n\nafter | bar\n|---|\nlast words\n# heading after text\n"
             "text\n- a bullet after text\n\nend")},
        // Until its last character, the third line reads as a table's separator.
        {"a separator line that turns out not to be one", QStringLiteral("para\n| a |\n|---x more\n\nend")},
        {"an unclosed fence", QStringLiteral("before\n\n```py\nprint(1)\n\nprint(2)\n\n# not a heading\n")},
        {"line breaks only", QStringLiteral("\n\n\na\n\n\n\nb\n\n")},
        {"carriage returns", QStringLiteral("a\r\nb\r\n\r\n# h\r\n\r\n- x\r\n- y\r\nz")},
    };
    for (const auto& c : cases) {
        for (const qsizetype step : {1, 3, 17}) {
            QString earlier;
            std::vector<B> blocks;
            MarkdownDocument::Starts starts;
            size_t keptAtAll = 0;
            for (qsizetype at = 0; at <= c.text.size(); at += step) {
                const QString grown = c.text.left(at);
                MarkdownDocument::Starts grownStarts;
                size_t kept = 0;
                const auto grownBlocks =
                    MarkdownDocument::parseGrown(grown, earlier, blocks, starts, grownStarts, kept);
                MarkdownDocument::Starts wholeStarts;
                const auto whole = MarkdownDocument::parse(grown, wholeStarts);
                ASSERT_EQ(grownBlocks, whole) << c.name << " at " << at << " by " << step;
                ASSERT_EQ(grownBlocks, MarkdownDocument::parse(grown)) << c.name << " at " << at;
                ASSERT_EQ(grownStarts, wholeStarts) << c.name << " at " << at << " by " << step;
                keptAtAll = std::max(keptAtAll, kept);
                earlier = grown;
                blocks = grownBlocks;
                starts = grownStarts;
            }
            if (c.text.contains(QLatin1Char('\r'))) {
                EXPECT_EQ(keptAtAll, 0u) << c.name;
            } else if (QLatin1String(c.name) == QLatin1String("blocks of each kind")) {
                EXPECT_GT(keptAtAll, 5u) << c.name << " by " << step;
            }
        }
    }
    // Text that does not begin with the earlier one is parsed whole.
    MarkdownDocument::Starts starts;
    const auto blocks = MarkdownDocument::parse(QStringLiteral("a\n\nb\n\nc\n\nd"), starts);
    MarkdownDocument::Starts other;
    size_t kept = 1;
    EXPECT_EQ(MarkdownDocument::parseGrown(QStringLiteral("x\n\nb\n\nc\n\nd\n\ne"),
                                           QStringLiteral("a\n\nb\n\nc\n\nd"), blocks, starts, other, kept),
              MarkdownDocument::parse(QStringLiteral("x\n\nb\n\nc\n\nd\n\ne")));
    EXPECT_EQ(kept, 0u);
}

TEST(MermaidFlowchart, BoxesAndFallback) {
    MermaidFlowchart chart("flowchart LR\n  A[开始] --> B(处理)\n  B --> C\n  A --> C\n");
    ASSERT_EQ(chart.nodes.size(), 3u);
    EXPECT_EQ(chart.nodes[0], (MermaidFlowchart::MermaidNode{"A", "开始"}));
    EXPECT_EQ(chart.nodes[1], (MermaidFlowchart::MermaidNode{"B", "处理"}));
    EXPECT_EQ(chart.nodes[2], (MermaidFlowchart::MermaidNode{"C", "C"}));
    EXPECT_FALSE(chart.isLimitedFallback);

    for (const char* src : {"", "graph TD\n", "flowchart\n\n   \nA", "--> -->"}) {
        EXPECT_TRUE(MermaidFlowchart(QString::fromUtf8(src)).isLimitedFallback) << src;
    }
}

TEST(PlainTextDocument, BlocksAndStats) {
    using P = PlainTextBlock;
    PlainTextDocument doc(QStringLiteral("====\n 标题 \n====\n\n====\n一、概述\n"
                                         "- 项目一\n• 项目二\n第一行\n第二行\n\n第三行\n----"));
    const std::vector<P> expected = {
        P::divider(),
        P::heading("标题"),
        P::divider(),
        P::heading("一、概述"),
        P::bullet("项目一"),
        P::bullet("项目二"),
        P::paragraph("第一行\n第二行"),
        P::paragraph("第三行"),
        P::divider(),
    };
    EXPECT_EQ(doc.blocks, expected);
    EXPECT_EQ(doc.stats.lineCount, 13);

    EXPECT_EQ(PlainTextDocument("").stats, (PlainTextStats{0, 1, 1}));
    EXPECT_TRUE(PlainTextDocument("").blocks.empty());
    EXPECT_EQ(PlainTextDocument(QString(400, 'x') + " \t\n").stats.estimatedMinutes, 1);
    EXPECT_EQ(PlainTextDocument(QString(401, 'x')).stats.estimatedMinutes, 2);
    EXPECT_EQ(PlainTextDocument("a\r\nb").blocks, PlainTextDocument("a\nb").blocks);
    EXPECT_EQ(PlainTextDocument("a\r\nb\r\n").stats.lineCount, 3);
    // A divider only below: the line stays a paragraph.
    EXPECT_EQ(PlainTextDocument("text\n====").blocks, (std::vector<P>{P::paragraph("text"), P::divider()}));
    // Ordinal headings count characters, not bytes.
    const QString ordinal36 = QStringLiteral("二、") + QString(34, QChar(0x5B57));
    EXPECT_EQ(PlainTextDocument(ordinal36).blocks, (std::vector<P>{P::heading(ordinal36)}));
    EXPECT_EQ(PlainTextDocument(ordinal36 + "x").blocks[0].kind, P::Kind::paragraph);
    // Scalars, not UTF-16 units: an emoji is one character.
    EXPECT_EQ(PlainTextDocument(QStringLiteral("😀 a")).stats.characterCount, 2);
}

TEST(TextLinkDetector, OnlyWebAndMailLinks) {
    const QString text =
        QStringLiteral("See https://example.org/a_(b)?q=1. Or www.example.com, mail me@example.com, "
                       "not file:///etc/passwd nor javascript:alert(1) nor app://x.");
    const auto links = TextLinkDetector::detect(text);
    ASSERT_EQ(links.size(), 3u);
    EXPECT_EQ(links[0].url, QUrl("https://example.org/a_(b)?q=1"));
    EXPECT_EQ(text.mid(links[0].start, links[0].length), "https://example.org/a_(b)?q=1");
    EXPECT_EQ(links[1].url, QUrl("http://www.example.com"));
    EXPECT_EQ(links[2].url, QUrl("mailto:me@example.com"));
    for (const auto& l : links) {
        EXPECT_TRUE(TextLinkDetector::isAllowedScheme(l.url));
    }
    EXPECT_TRUE(TextLinkDetector::detect("（见 https://例子.cn/路径）").size() == 1);
}
