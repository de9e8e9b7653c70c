// The Markdown block views, drawn offscreen.
#include <QGuiApplication>
#include <QtTest>

#include "MirelTokens.h"
#include "PreviewViewHarness.h"

using mirel::apptest::PreviewViewHarness;
using mirel::apptest::qmlString;

namespace {

QString mermaidQml(const QString& source, int width = 600) {
    return QStringLiteral("MermaidBlockView { width: %1; source: %2 }").arg(width).arg(qmlString(source));
}

} // namespace

class MarkdownBlocksTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void mermaidChain_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("two labelled nodes")
            << QStringLiteral("graph LR\nA[Start] --> B(End)") << QStringList{"Start", "End"};
        QTest::newRow("ids as labels, repeats once")
            << QStringLiteral("flowchart TD\n  a --> b\n  b --> c\n  c --> a") << QStringList{"a", "b", "c"};
        QTest::newRow("markup in a label stays text")
            << QStringLiteral("graph LR\nA[<b>x</b>] --> B") << QStringList{"<b>x</b>", "B"};
    }
    void mermaidChain() {
        QFETCH(QString, source);
        QFETCH(QStringList, labels);
        PreviewViewHarness h;
        QVERIFY(h.load(mermaidQml(source)));
        const auto nodes = h.all(QStringLiteral("preview.mermaid.node"));
        QStringList shown;
        for (QQuickItem* node : nodes) {
            shown << node->property("label").toString();
        }
        QCOMPARE(shown, labels);
        // One arrow between each pair; only the last box is emphasised.
        QCOMPARE(h.all(QStringLiteral("preview.mermaid.arrow")).size(), labels.size() - 1);
        for (int i = 0; i < nodes.size(); ++i) {
            QCOMPARE(nodes[i]->property("emphasised").toBool(), i == nodes.size() - 1);
            QCOMPARE(nodes[i]->height(), 44.0);
        }
        QVERIFY(!h.one(QStringLiteral("preview.mermaid.fallback")));
    }

    void mermaidFallback_data() {
        QTest::addColumn<QString>("source");
        QTest::newRow("one node") << QStringLiteral("graph LR\nA[Only]");
        QTest::newRow("no node") << QStringLiteral("graph LR\n--> -->");
        QTest::newRow("empty") << QString();
    }
    void mermaidFallback() {
        QFETCH(QString, source);
        PreviewViewHarness h;
        QVERIFY(h.load(mermaidQml(source)));
        QVERIFY(h.one(QStringLiteral("preview.mermaid.fallback")));
        QVERIFY(h.all(QStringLiteral("preview.mermaid.node")).isEmpty());
        QCOMPARE(h.one(QStringLiteral("preview.mermaid.note"))->property("text").toString(),
                 QStringLiteral("仅渲染从左到右的简单 flowchart，完整 Mermaid 未接入"));
        QQuickItem* shownSource = h.one(QStringLiteral("preview.mermaid.source"));
        QCOMPARE(PreviewViewHarness::plainText(shownSource), source);
        QCOMPARE(shownSource->property("font").value<QFont>().family(),
                 mirel::design::MirelTokens::monoFont(mirel::design::CodeFontChoice::veveDoza, 12).family());
    }

    // The header reads the same whatever the source declares.
    void mermaidHeaderIsFixed() {
        for (const QString& source :
             {QStringLiteral("graph TD\nA-->B"), QStringLiteral("sequenceDiagram\nx")}) {
            PreviewViewHarness h;
            QVERIFY(h.load(mermaidQml(source)));
            QCOMPARE(h.one(QStringLiteral("preview.mermaid.title"))->property("text").toString(),
                     QStringLiteral("mermaid"));
            QCOMPARE(h.one(QStringLiteral("preview.mermaid.kind"))->property("text").toString(),
                     QStringLiteral("flowchart LR"));
            QCOMPARE(h.one(QStringLiteral("preview.mermaid.header"))->height(), 28.0);
        }
    }

    // A long chain scrolls inside the diagram; the diagram keeps its width.
    void mermaidLongChainScrollsSideways() {
        QString source = QStringLiteral("graph LR\n");
        for (int i = 0; i < 30; ++i) {
            source += QStringLiteral("N%1[Step number %1] --> ").arg(i);
        }
        source += QStringLiteral("Done");
        PreviewViewHarness h;
        QVERIFY(h.load(mermaidQml(source, 400)));
        QQuickItem* diagram = h.one(QStringLiteral("preview.mermaid"));
        QQuickItem* chain = h.one(QStringLiteral("preview.mermaid.chain"));
        QVERIFY(diagram && chain);
        QCOMPARE(diagram->width(), 400.0);
        QCOMPARE(chain->width(), 400.0);
        QVERIFY(chain->property("contentWidth").toReal() > 400.0);
        QCOMPARE(h.all(QStringLiteral("preview.mermaid.node")).size(), 31);
    }

    void tableGrid_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<int>("headers");
        QTest::addColumn<int>("cells");
        QTest::addColumn<int>("empty");
        QTest::newRow("header only") << QStringLiteral("| a | b |\n|---|---|") << 2 << 0 << 0;
        QTest::newRow("short row") << QStringLiteral("| a | b | c |\n|---|---|---|\n| 1 |") << 3 << 1 << 2;
        QTest::newRow("long row") << QStringLiteral("| a |\n|---|\n| 1 | 2 | 3 |") << 1 << 3 << 2;
    }
    void tableGrid() {
        QFETCH(QString, markdown);
        QFETCH(int, headers);
        QFETCH(int, cells);
        QFETCH(int, empty);
        PreviewViewHarness h;
        QVERIFY(h.load(QStringLiteral("MarkdownTableView { document: PreviewDocuments.markdownDocument(%1); "
                                      "headers: document.blocks[0].headers; rows: document.blocks[0].rows; "
                                      "property var document }")
                           .arg(qmlString(markdown))));
        const auto headerCells = h.all(QStringLiteral("preview.table.header"));
        QCOMPARE(headerCells.size(), headers);
        QCOMPARE(h.all(QStringLiteral("preview.table.cell")).size(), cells);
        QCOMPARE(h.all(QStringLiteral("preview.table.empty")).size(), empty);
        // Short cells still make columns at least 120 wide.
        for (QQuickItem* cell : headerCells) {
            QVERIFY(cell->width() >= 120.0);
        }
    }

    // Every column is as wide as its widest cell (at least 120), the same in
    // every row; a part of a long table given the whole table's widest
    // texts lays its columns out as the part that holds them does.
    void columnsAreAsWideAsTheirWidestCell() {
        const QString wide = QStringLiteral("a cell far wider than one hundred and twenty points");
        const auto columnWidths = [](PreviewViewHarness& h) {
            QList<qreal> widths;
            for (QQuickItem* cell : h.all(QStringLiteral("preview.table.cell"))) {
                widths << cell->width();
            }
            return widths;
        };
        PreviewViewHarness whole;
        QVERIFY(whole.load(
            QStringLiteral(
                "MarkdownTableView { headers: [\"a\", \"b\"]; rows: [[\"1\", \"x\"], [%1, \"y\"]] }")
                .arg(qmlString(wide))));
        // Measured once the cells have their texts.
        QTRY_VERIFY(columnWidths(whole).size() == 4 && columnWidths(whole)[0] > 200.0);
        const QList<qreal> widths = columnWidths(whole);
        QCOMPARE(widths[2], widths[0]);
        QCOMPARE(widths[1], 120.0);
        // The wide text stays on one line.
        QQuickItem* cell = whole.all(QStringLiteral("preview.table.cell"))[2];
        QVERIFY(cell->height() < 2 * whole.all(QStringLiteral("preview.table.cell"))[0]->height());

        PreviewViewHarness part;
        QVERIFY(part.load(
            QStringLiteral("MarkdownTableView { headers: []; rows: [[\"1\", \"x\"]]; continued: true; "
                           "columnSamples: [%1, \"b\"] }")
                .arg(qmlString(wide))));
        QTRY_VERIFY(columnWidths(part).size() == 2 && columnWidths(part)[0] > 200.0);
        const QList<qreal> partWidths = columnWidths(part);
        QCOMPARE(partWidths.size(), 2);
        QCOMPARE(partWidths[0], widths[0]);
        QCOMPARE(part.all(QStringLiteral("preview.table.header")).size(), 0);
    }

    // A wide table scrolls inside its own view; the column does not widen.
    void wideTableScrollsSideways() {
        PreviewViewHarness h;
        QString header = QStringLiteral("|");
        QString rule = QStringLiteral("|");
        for (int i = 0; i < 12; ++i) {
            header += QStringLiteral(" column %1 |").arg(i);
            rule += QStringLiteral("---|");
        }
        QVERIFY(h.load(QStringLiteral("MarkdownDocumentView { objectName: \"doc\"; width: 500; document: "
                                      "PreviewDocuments.markdownDocument(%1) }")
                           .arg(qmlString(header + QLatin1Char('\n') + rule))));
        QQuickItem* scroller = h.one(QStringLiteral("preview.table"));
        QVERIFY(scroller);
        QCOMPARE(scroller->width(), 500.0);
        QVERIFY(scroller->property("contentWidth").toReal() >= 12 * 120.0);
        QCOMPARE(h.one(QStringLiteral("doc"))->width(), 500.0);
    }

    void codeBlockShowsCodeAsWritten() {
        PreviewViewHarness h;
        const QString code = QStringLiteral("int main() { return a < b && c; }");
        QVERIFY(h.load(
            QStringLiteral("CodeBlockView { objectName: \"block\"; width: 400; language: \"\"; text: %1 }")
                .arg(qmlString(code))));
        QQuickItem* block = h.one(QStringLiteral("block"));
        QVERIFY(block);
        QVERIFY(block->property("shownLanguage").isNull() || !block->property("shownLanguage").isValid());
        // An empty fence reaches the highlighted view without a language.
        QQuickItem* highlighted = h.one(QStringLiteral("code.block.highlighted"));
        if (highlighted) {
            const QVariant language = highlighted->property("language");
            QVERIFY(!language.isValid() || language.isNull());
            QCOMPARE(highlighted->property("code").toString(), code);
        }
        QQuickItem* plain = h.one(QStringLiteral("preview.code.plain"));
        if (plain) {
            QCOMPARE(PreviewViewHarness::plainText(plain), code);
        }
        QVERIFY(block->height() > 0);
    }
};

QTEST_MAIN(MarkdownBlocksTest)
#include "tst_markdown_blocks.moc"
