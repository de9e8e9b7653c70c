// The code view's lines: cut at line feeds, coloured by token, and coloured
// first for the head only (the rest drawn plain until the whole is done).
#include <QtTest>

#include "Views/PreviewCodeLines.h"
#include "ListModelWatch.h"

using namespace mirel;
using namespace mirel::app;
using mirel::apptest::ListModelWatch;

class PreviewCodeLinesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void linesColumnsAndTabs() {
        PreviewCodeLines model;
        model.setLines(CodeLines::make("a\r\n\tb<c>\n\nlast", CodeLanguage::plain));
        QCOMPARE(model.count(), 4);
        QCOMPARE(model.lineText(0), QStringLiteral("a"));
        QCOMPARE(model.lineText(1), QStringLiteral("    b<c>"));
        QCOMPARE(model.lineText(2), QString());
        QCOMPARE(model.lineText(3), QStringLiteral("last"));
        QCOMPARE(model.maxColumns(), 8);
        QVERIFY(!model.highlighted());
        // Markup never carries the file's own markup.
        QVERIFY(model.lineMarkup(1).contains(QStringLiteral("b&lt;c&gt;")));

        // A minified line shows its head and an ellipsis.
        const qsizetype limit = PreviewCodeLines::kMaxLineChars;
        model.setLines(CodeLines::make(QString(limit * 3, QLatin1Char('x')) + "\nend", CodeLanguage::json));
        QCOMPARE(model.lineText(0).size(), limit + 2);
        QVERIFY(model.lineText(0).endsWith(QStringLiteral(" …")));
        QVERIFY(model.lineMarkup(0).contains(QStringLiteral(" …")));
        QVERIFY(model.lineMarkup(0).size() < limit * 2);
        QCOMPARE(model.maxColumns(), int(limit) + 2);
        QCOMPARE(model.lineText(1), QStringLiteral("end"));
    }

    // A head coloured on its own matches the whole text's colours line for
    // line; the line the cut runs through and all after it are plain, and
    // the whole text's colours replace them without a reset.
    void theHeadIsColouredAsTheWholeIs() {
        QString text;
        for (int i = 0; i < 200; ++i) {
            text += QStringLiteral("let value%1 = \"text\" // note %1\n").arg(i);
        }
        text += QStringLiteral("let open = \"runs on\nto the end");
        const auto whole = CodeLines::make(text, CodeLanguage::swift);
        const auto head = CodeLines::make(text, CodeLanguage::swift, 1000);
        QVERIFY(head->coloredPartly());
        QVERIFY(!whole->coloredPartly());
        QCOMPARE(head->lines.size(), whole->lines.size());

        PreviewCodeLines a;
        PreviewCodeLines b;
        ListModelWatch watch(&a);
        a.setLines(head);
        b.setLines(whole);
        int coloured = 0;
        for (int row = 0; row < a.count(); ++row) {
            const CodeLines::Line& line = head->lines[size_t(row)];
            if (line.start + line.length <= head->coloredEnd) {
                QCOMPARE(a.lineMarkup(row), b.lineMarkup(row));
                ++coloured;
            } else {
                QVERIFY(a.lineMarkup(row).count(QStringLiteral("color:")) == 1);
            }
        }
        QVERIFY(coloured >= 20);
        QVERIFY(b.lineMarkup(0).count(QStringLiteral("color:")) > 1);

        QSignalSpy reset(&a, &QAbstractItemModel::modelReset);
        QSignalSpy changed(&a, &QAbstractItemModel::dataChanged);
        a.setColoredLines(whole);
        QCOMPARE(reset.count(), 0);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(a.lineMarkup(150), b.lineMarkup(150));
        a.setDark(true);
        QCOMPARE(watch.changesOf(PreviewCodeLines::MarkupRole), 2);
    }
};

QTEST_MAIN(PreviewCodeLinesTest)
#include "tst_preview_code_lines.moc"
