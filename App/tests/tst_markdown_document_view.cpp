// The Markdown document view in the file preview and in chat, drawn offscreen.
#include <QGuiApplication>
#include <QQuickTextDocument>
#include <QScopeGuard>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

#include "MirelTokens.h"
#include "PreviewViewHarness.h"
#include "Views/ChatMarkdownBody.h"
#include "Views/RichTextBlocks.h"
#include "Views/RichTextEscape.h"

using mirel::apptest::PreviewViewHarness;
using mirel::apptest::qmlString;

namespace {

QString docQml(const QString& markdown, bool isChat) {
    // The preview hands the view a parsed document, chat the reply's text.
    return QStringLiteral("MarkdownDocumentView { objectName: \"doc\"; width: 600; isChat: %1; %2 }")
        .arg(
            isChat ? QStringLiteral("true") : QStringLiteral("false"),
            isChat
                ? QStringLiteral("source: ") + qmlString(markdown)
                : QStringLiteral("document: PreviewDocuments.markdownDocument(%1)").arg(qmlString(markdown)));
}

QStringList rowKinds(PreviewViewHarness& h) {
    QStringList out;
    for (QQuickItem* row : h.all(QStringLiteral("preview.markdown.row"))) {
        const QString kind = row->property("segmentKind").toString();
        out << (kind == QLatin1String("prose") ? kind : row->property("blockKind").toString());
    }
    return out;
}

} // namespace

class MarkdownDocumentViewTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rowsByCaller_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<bool>("isChat");
        QTest::addColumn<QStringList>("rows");
        const QString table = QStringLiteral("| a | b |\n|---|---|\n| 1 | 2 |");
        QTest::newRow("empty") << QString() << false << QStringList{};
        QTest::newRow("chat, only a table") << table << true << QStringList{"table"};
        QTest::newRow("chat, table between paragraphs")
            << (QStringLiteral("before\n\n") + table + QStringLiteral("\n\nafter")) << true
            << QStringList{"prose", "table", "prose"};
        QTest::newRow("chat, heading paragraphs table list")
            << (QStringLiteral("# T\n\none\n\ntwo\n\n") + table + QStringLiteral("\n\n- x\n- y")) << true
            << QStringList{"prose", "table", "prose"};
        QTest::newRow("preview, one row per block")
            << QStringLiteral("# T\n\none\n\n> q\n\n- [x] done\n\n1. a\n\n```\ncode\n```") << false
            << QStringList{"heading", "paragraph", "blockquote", "tasks", "list", "code"};
        QTest::newRow("chat, quote and diagram stay apart")
            << QStringLiteral("a\n\n> q\n\n```mermaid\nA-->B\n```") << true
            << QStringList{"prose", "blockquote", "mermaid"};
    }
    void rowsByCaller() {
        QFETCH(QString, markdown);
        QFETCH(bool, isChat);
        QFETCH(QStringList, rows);
        PreviewViewHarness h;
        QVERIFY(h.load(docQml(markdown, isChat)));
        QVERIFY(h.one(QStringLiteral("preview.markdown")));
        QCOMPARE(rowKinds(h), rows);
        // Every row but the last keeps 9 below it.
        const auto shown = h.all(QStringLiteral("preview.markdown.row"));
        for (int i = 0; i < shown.size(); ++i) {
            QCOMPARE(shown[i]->property("bottomPadding").toReal(), i == shown.size() - 1 ? 0.0 : 9.0);
        }
        if (shown.isEmpty()) {
            QCOMPARE(h.one(QStringLiteral("doc"))->height(), 0.0);
        }
    }

    void chatProseText_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("text");
        QTest::newRow("heading then paragraph")
            << QStringLiteral("## Title\n\nBody") << QStringLiteral("Title\n\nBody");
        QTest::newRow("ordered list renumbered from 1")
            << QStringLiteral("5. a\n6. b\n7. c") << QStringLiteral("1.\u00a0a\n2.\u00a0b\n3.\u00a0c");
        QTest::newRow("bullets") << QStringLiteral("- a\n- b")
                                 << QStringLiteral("\u2022\u00a0\u00a0a\n\u2022\u00a0\u00a0b");
        QTest::newRow("tasks, no leading line feed")
            << QStringLiteral("- [x] done\n- [ ] open")
            << QStringLiteral("\u2611\u00a0\u00a0done\n\u2610\u00a0\u00a0open");
        QTest::newRow("markup in a reply stays text")
            << QStringLiteral("<img src=x onerror=y>") << QStringLiteral("<img src=x onerror=y>");
    }
    void chatProseText() {
        QFETCH(QString, markdown);
        QFETCH(QString, text);
        PreviewViewHarness h;
        QVERIFY(h.load(docQml(markdown, true)));
        const auto prose = h.all(QStringLiteral("preview.markdown.prose"));
        QCOMPARE(prose.size(), 1);
        QString shown = PreviewViewHarness::plainText(prose[0]);
        shown.replace(QChar(0x2028), QLatin1Char('\n')).replace(QChar(0x2029), QLatin1Char('\n'));
        QCOMPARE(shown, text);
    }

    // Chat prose applies inline Markdown: "a **b** c" shows b in bold, and
    // the marks of headings and list items are styled too, never shown.
    void chatProseAppliesInlineMarks() {
        PreviewViewHarness h;
        QVERIFY(h.load(docQml(QStringLiteral("a **b** c\n\n# T *i*\n\n- `x` and ~~y~~"), true)));
        const auto prose = h.all(QStringLiteral("preview.markdown.prose"));
        QCOMPARE(prose.size(), 1);
        auto* document = prose[0]->property("textDocument").value<QQuickTextDocument*>()->textDocument();
        QMap<QString, QTextCharFormat> formats;
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                formats.insert(it.fragment().text(), it.fragment().charFormat());
            }
        }
        QVERIFY2(formats.contains("b"), qPrintable(QStringList(formats.keys()).join('|')));
        QVERIFY(formats["b"].fontWeight() >= QFont::Bold);
        QVERIFY(formats["a "].fontWeight() < QFont::DemiBold);
        QVERIFY(formats["i"].fontItalic());
        QVERIFY(formats["y"].fontStrikeOut());
        QVERIFY(formats["x"].background().style() != Qt::NoBrush);
        QString shown = PreviewViewHarness::plainText(prose[0]);
        QVERIFY2(!shown.contains("**") && !shown.contains('`') && !shown.contains("~~"), qPrintable(shown));
    }

    void previewListMarkers() {
        PreviewViewHarness h;
        QVERIFY(h.load(docQml(QStringLiteral("5. a\n6. b\n7. c"), false)));
        QStringList markers;
        for (QQuickItem* m : h.all(QStringLiteral("preview.markdown.listMarker"))) {
            markers << m->property("text").toString();
        }
        QCOMPARE(markers, (QStringList{"1.", "2.", "3."}));
    }

    // The numbers stand in a column as wide as the widest number of the
    // whole list: none spills out of it, and every run of a long list puts
    // its numbers and items at the same place.
    void previewListNumbersStayInTheirColumn() {
        const struct {
            const char* name;
            int start; // -1: a whole list, not a run of a longer one
            int last;
            QStringList markers;
        } cases[] = {{"short list", -1, 0, {"1.", "2.", "3."}},
                     {"first run of a long list", 0, 100000, {"1.", "2.", "3."}},
                     {"last run of a long list", 99997, 100000, {"99998.", "99999.", "100000."}},
                     {"list of a thousand", 997, 1000, {"998.", "999.", "1000."}}};
        QHash<int, qreal> columnByLast;
        for (const auto& c : cases) {
            PreviewViewHarness h;
            const QString block =
                QStringLiteral("PreviewDocuments.markdownDocument(\"1. a\\n1. b\\n1. c\").blocks[0]");
            const QString document =
                c.start < 0 ? QStringLiteral("({ blocks: [%1] })").arg(block)
                            : QStringLiteral("({ blocks: [Object.assign({}, %1, { start: %2, last: %3 })] })")
                                  .arg(block)
                                  .arg(c.start)
                                  .arg(c.last);
            QVERIFY(
                h.load(QStringLiteral("MarkdownDocumentView { width: 600; document: %1 }").arg(document)));
            const QList<QQuickItem*> markers = h.all(QStringLiteral("preview.markdown.listMarker"));
            QStringList texts;
            for (QQuickItem* m : markers) {
                texts << m->property("text").toString();
                QVERIFY2(m->implicitWidth() <= m->width() + 0.5,
                         qPrintable(QStringLiteral("%1: %2 needs %3, has %4")
                                        .arg(c.name, texts.last())
                                        .arg(m->implicitWidth())
                                        .arg(m->width())));
                QCOMPARE(m->width(), markers[0]->width());
                QVERIFY(m->width() >= 18);
                auto* item = m->parentItem()->childItems().last();
                QCOMPARE(item->x(), m->x() + m->width() + 8);
            }
            QCOMPARE(texts, c.markers);
            if (c.start < 0) {
                QCOMPARE(markers[0]->width(), 18.0);
            }
            const int key = c.start < 0 ? 0 : c.last;
            if (columnByLast.contains(key)) {
                QCOMPARE(markers[0]->width(), columnByLast[key]);
            }
            columnByLast[key] = markers[0]->width();
        }
        QVERIFY(columnByLast[100000] > columnByLast[1000]);
    }

    void previewHeadingLooks_data() {
        QTest::addColumn<int>("level");
        QTest::addColumn<qreal>("topPadding");
        QTest::addColumn<bool>("upperCase");
        QTest::newRow("h1") << 1 << 0.0 << false;
        QTest::newRow("h2") << 2 << 10.0 << false;
        QTest::newRow("h3") << 3 << 4.0 << false;
        QTest::newRow("h5") << 5 << 4.0 << true;
    }
    void previewHeadingLooks() {
        QFETCH(int, level);
        QFETCH(qreal, topPadding);
        QFETCH(bool, upperCase);
        PreviewViewHarness h;
        QVERIFY(h.load(docQml(QString(level, QLatin1Char('#')) + QStringLiteral(" Title"), false)));
        QQuickItem* heading = h.one(QStringLiteral("preview.h%1").arg(level));
        QVERIFY(heading);
        QCOMPARE(heading->property("topPadding").toReal(), topPadding);
        QCOMPARE(h.one(QStringLiteral("preview.h2.rule")) != nullptr, level == 2);
        QQuickItem* text = h.one(QStringLiteral("markdown.inline.text"), heading);
        if (!text) {
            text = h.one(QStringLiteral("preview.inlineText"), heading);
        }
        QVERIFY(text);
        {
            const QFont font = text->property("font").value<QFont>();
            QCOMPARE(font.capitalization() == QFont::AllUppercase, upperCase);
        }
    }

    // The chat's prose, given to its text paragraph by paragraph as a reply
    // streams in (RichTextBlocks), draws, selects and copies exactly as the
    // run's rich text set whole as the text of one block; and a change of
    // the last paragraph leaves the blocks before it as they were.
    void proseParagraphsDrawAsTheWholeRun_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("width");
        // Selected, one block drawn whole strikes the rest of a line through
        // when the line starts with struck text ("struck ones." at the
        // narrow width); the paragraphs' blocks strike only what is struck.
        QTest::addColumn<bool>("comparesSelection");
        QTest::newRow("light") << false << 420 << true;
        QTest::newRow("dark") << true << 420 << true;
        QTest::newRow("narrow") << false << 130 << false;
    }
    void proseParagraphsDrawAsTheWholeRun() {
        QFETCH(bool, dark);
        QFETCH(int, width);
        QFETCH(bool, comparesSelection);
        mirel::design::MirelTokensQml::shared()->setAppearanceOverride(
            dark ? mirel::design::MirelTokensQml::ForceDark : mirel::design::MirelTokensQml::ForceLight);
        const auto followSystem = qScopeGuard([] {
            mirel::design::MirelTokensQml::shared()->setAppearanceOverride(
                mirel::design::MirelTokensQml::FollowSystem);
        });
        const QString item = QStringLiteral(
            "TextEdit { objectName: \"%1\"; y: %2; width: %3; textFormat: TextEdit.RichText; readOnly: true; "
            "wrapMode: TextEdit.Wrap; font: MirelTokens.Typography.chatBody; color: "
            "MirelTokens.Colors.textPrimary; "
            "selectionColor: MirelTokens.withOpacity(MirelTokens.Colors.accentPrimary, 0.3); "
            "selectedTextColor: color; %4 }");
        PreviewViewHarness h;
        QVERIFY(h.load(item.arg("whole").arg(0).arg(width).arg(QString()) +
                           item.arg("blocks").arg(1000).arg(width).arg(
                               "id: blocks; RichTextBlocks { document: blocks.textDocument }"),
                       900, 2000));
        QQuickItem* whole = h.one(QStringLiteral("whole"));
        QQuickItem* blocks = h.one(QStringLiteral("blocks"));
        auto* feed = blocks->findChild<mirel::app::RichTextBlocks*>();
        QVERIFY(whole && blocks && feed);
        QTextDocument* document =
            blocks->property("textDocument").value<QQuickTextDocument*>()->textDocument();
        int changedFrom = -1;
        QObject::connect(document, &QTextDocument::contentsChange, document, [&](int from, int, int) {
            changedFrom = changedFrom < 0 ? from : std::min(changedFrom, from);
        });
        const QString text = QStringLiteral(
            "# Plan **now**\n\nA paragraph with **bold**, *italic*, `code` and ==marked== words, long enough "
            "to wrap over more than one line, then ~~struck~~ ones.\n\n- first item\n- second **item**\n\n"
            "1. one\n2. two\n\n- [x] done\n- [ ] open\n\n"
            "https://example.invalid/a-very-long-address-without-spaces-that-runs-on-and-on-past-a-line\n\n"
            "The last paragraph, with a soft\nline break and words after it.");
        const mirel::app::RichTextQml richText;
        QStringList shownBefore;
        int steps = 0;
        for (qsizetype at = 1; at <= text.size(); at += at + 7 < text.size() ? 7 : 1) {
            const auto rendering =
                mirel::app::ChatMarkdownSegments::render(text.left(at), {dark, QColor("#888888")});
            if (rendering.segments.empty() || rendering.segments.front().kind != QLatin1String("prose")) {
                continue;
            }
            const mirel::app::MarkdownSegment& prose = rendering.segments.front();
            qsizetype same = 0;
            while (same < prose.paragraphs.size() && same + 1 < shownBefore.size() &&
                   prose.paragraphs[same] == shownBefore[same]) {
                ++same;
            }
            const int keptUpTo = same > 0 ? document->findBlockByNumber(int(same)).position() : 0;
            changedFrom = -1;
            whole->setProperty("text", QStringLiteral("<div style=\"-qt-line-height-type: line-distance; "
                                                      "line-height: 4px\">") +
                                           prose.paragraphs.join(QStringLiteral("<br/><br/>")) +
                                           QStringLiteral("</div>"));
            feed->setParagraphs(prose.paragraphs);
            const QString step = QStringLiteral("at %1 of %2").arg(at).arg(text.size());
            QCOMPARE(document->blockCount(), int(prose.paragraphs.size()));
            QVERIFY2(changedFrom < 0 || changedFrom >= keptUpTo, qPrintable(step));
            shownBefore = prose.paragraphs;
            ++steps;
            if (at % 5 != 0 && at != text.size()) {
                continue; // drawn at every fifth step
            }
            QTRY_COMPARE(blocks->height(), whole->height());
            for (const bool selected : {false, true}) {
                for (QQuickItem* it : {whole, blocks}) {
                    QMetaObject::invokeMethod(it, selected ? "selectAll" : "deselect");
                }
                QCOMPARE(richText.copiedProse(blocks->property("selectedText").toString()),
                         richText.copiedText(whole->property("selectedText").toString()));
                if (selected && !comparesSelection) {
                    continue;
                }
                const QImage shot = h.window->grabWindow();
                auto pixelsOf = [&](QQuickItem* it) {
                    return shot.copy(it->mapRectToScene(QRectF(0, 0, it->width(), it->height())).toRect());
                };
                QVERIFY2(pixelsOf(blocks) == pixelsOf(whole), qPrintable(step));
            }
        }
        QVERIFY(steps > 0);
    }

    void previewTasks() {
        PreviewViewHarness h;
        QVERIFY(h.load(docQml(QStringLiteral("- [x] done\n- [ ] open"), false)));
        const auto tasks = h.all(QStringLiteral("preview.markdown.task"));
        QCOMPARE(tasks.size(), 2);
        QVERIFY(tasks[0]->property("checked").toBool());
        QVERIFY(!tasks[1]->property("checked").toBool());
        const auto marks = h.all(QStringLiteral("preview.markdown.taskMark"));
        QCOMPARE(marks[0]->property("systemName").toString(), QStringLiteral("checkmark.square.fill"));
        QCOMPARE(marks[1]->property("systemName").toString(), QStringLiteral("square"));
    }
};

QTEST_MAIN(MarkdownDocumentViewTest)
#include "tst_markdown_document_view.moc"
