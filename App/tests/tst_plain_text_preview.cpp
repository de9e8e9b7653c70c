// The plain-text preview, drawn offscreen from real files' texts.
#include <QGuiApplication>
#include <QtTest>

#include "PreviewViewHarness.h"
#include "Views/PreviewDocumentModels.h"

using mirel::apptest::PreviewViewHarness;
using mirel::apptest::qmlString;

namespace {

QString viewQml(const QString& source, bool fillsWindow) {
    return QStringLiteral("PlainTextPreviewView { objectName: \"view\"; anchors.fill: parent; source: %1; "
                          "fillsWindow: %2 }")
        .arg(qmlString(source), fillsWindow ? QStringLiteral("true") : QStringLiteral("false"));
}

// The kinds of the rows the list shows, in order.
QStringList shownKinds(PreviewViewHarness& h) {
    QStringList kinds;
    for (int i = 0;; ++i) {
        QQuickItem* row = h.one(QStringLiteral("preview.plainText.block.%1").arg(i));
        if (!row) {
            break;
        }
        kinds << row->property("kind").toString();
    }
    return kinds;
}

} // namespace

class PlainTextPreviewTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void statisticsPill_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("pill");
        QTest::newRow("empty") << QString() << QStringLiteral("0 字 · 1 行 · 约 1 分钟读完");
        QTest::newRow("400 characters")
            << QString(400, QLatin1Char('a')) << QStringLiteral("400 字 · 1 行 · 约 1 分钟读完");
        QTest::newRow("401 characters")
            << QString(401, QLatin1Char('a')) << QStringLiteral("401 字 · 1 行 · 约 2 分钟读完");
        QTest::newRow("white space not counted")
            << QStringLiteral("a b\tc\n\nd") << QStringLiteral("4 字 · 3 行 · 约 1 分钟读完");
        QTest::newRow("crlf lines") << QStringLiteral("a\r\nb\r\n")
                                    << QStringLiteral("2 字 · 3 行 · 约 1 分钟读完");
        QTest::newRow("lf lines") << QStringLiteral("a\nb\n")
                                  << QStringLiteral("2 字 · 3 行 · 约 1 分钟读完");
    }
    void statisticsPill() {
        QFETCH(QString, source);
        QFETCH(QString, pill);
        PreviewViewHarness h;
        QVERIFY(h.load(viewQml(source, false)));
        QQuickItem* list = h.one(QStringLiteral("preview.plainText"));
        QVERIFY(list);
        QCOMPARE(h.one(QStringLiteral("preview.plainText.statsText"))->property("text").toString(), pill);
        if (source.isEmpty()) {
            QCOMPARE(list->property("count").toInt(), 0);
        }
    }

    void blocksDrawnByKind_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("kinds");
        QTest::newRow("heading between dividers")
            << QStringLiteral("====\nTitle\n----\nBody")
            << QStringList{"divider", "heading", "divider", "paragraph"};
        QTest::newRow("divider only below stays paragraph")
            << QStringLiteral("Title\n----") << QStringList{"paragraph", "divider"};
        QTest::newRow("two dividers give one")
            << QStringLiteral("____\n\n****\ntext") << QStringList{"divider", "paragraph"};
        QTest::newRow("ordinal heading")
            << QStringLiteral("一、总则\n正文") << QStringList{"heading", "paragraph"};
        QTest::newRow("long ordinal line is a paragraph")
            << (QStringLiteral("二、") + QString(35, QChar(0x5B57))) << QStringList{"paragraph"};
        QTest::newRow("bullets") << QStringLiteral("- one\n• two") << QStringList{"bullet", "bullet"};
        QTest::newRow("paragraphs split by empty line")
            << QStringLiteral("a\nb\n\nc") << QStringList{"paragraph", "paragraph"};
        QTest::newRow("crlf same as lf")
            << QStringLiteral("a\r\nb\r\n\r\nc") << QStringList{"paragraph", "paragraph"};
    }
    void blocksDrawnByKind() {
        QFETCH(QString, source);
        QFETCH(QStringList, kinds);
        PreviewViewHarness h;
        QVERIFY(h.load(viewQml(source, false)));
        QCOMPARE(shownKinds(h), kinds);
        const auto dividers = h.all(QStringLiteral("preview.plainText.divider"));
        QCOMPARE(dividers.size(), int(kinds.count(QStringLiteral("divider"))));
        for (QQuickItem* divider : dividers) {
            QCOMPARE(divider->height(), 1.0);
        }
    }

    void bulletAndParagraphTexts() {
        PreviewViewHarness h;
        QVERIFY(
            h.load(viewQml(QStringLiteral("- first item\n\nline one\nline two\n\n====\n要点\n===="), false)));
        const auto texts = h.all(QStringLiteral("preview.plainText.text"));
        QCOMPARE(texts.size(), 2);
        QCOMPARE(PreviewViewHarness::plainText(texts[0]), QStringLiteral("first item"));
        // A line feed shows as a line break inside the paragraph.
        QCOMPARE(PreviewViewHarness::plainText(texts[1]).replace(QChar(0x2028), QLatin1Char('\n')),
                 QStringLiteral("line one\nline two"));
        QCOMPARE(PreviewViewHarness::plainText(h.one(QStringLiteral("preview.plainText.heading"))),
                 QStringLiteral("要点"));
        QVERIFY(h.one(QStringLiteral("preview.plainText.bullet")));
    }

    // File text is shown as written: markup in it is never interpreted, and
    // only web and mail addresses become links.
    void linksAndMarkupInFileText() {
        PreviewViewHarness h;
        const QString line = QStringLiteral(
            "See https://example.com/a?b=1&c=2 or <b>bold</b> <a href=\"file:///etc/passwd\">x</a> now");
        QVERIFY(h.load(viewQml(line, false)));
        QQuickItem* text = h.one(QStringLiteral("preview.plainText.text"));
        QVERIFY(text);
        QCOMPARE(PreviewViewHarness::plainText(text), line);
        const QString rich = text->property("text").toString();
        QVERIFY(rich.contains(QStringLiteral("href=\"https://example.com/a?b=1&amp;c=2\"")));
        QVERIFY(!rich.contains(QStringLiteral("href=\"file:")));
        QVERIFY(!rich.contains(QStringLiteral("<b>")));

        // The address itself answers as a link; the words around it do not.
        QString found;
        for (qreal x = 0; x < text->width() && found.isEmpty(); x += 2) {
            QMetaObject::invokeMethod(text, "linkAt", Q_RETURN_ARG(QString, found), Q_ARG(qreal, x),
                                      Q_ARG(qreal, text->height() / 2));
        }
        QCOMPARE(found, QStringLiteral("https://example.com/a?b=1&c=2"));
        QString atStart;
        QMetaObject::invokeMethod(text, "linkAt", Q_RETURN_ARG(QString, atStart), Q_ARG(qreal, 1),
                                  Q_ARG(qreal, text->height() / 2));
        QCOMPARE(atStart, QString());
    }

    void onlyWebAndMailLinksOpen_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("opens");
        QTest::newRow("https") << "https://example.com" << true;
        QTest::newRow("http") << "http://example.com/x" << true;
        QTest::newRow("mailto") << "mailto:a@example.com" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("script") << "javascript:alert(1)" << false;
        QTest::newRow("custom scheme") << "x-terminal://run" << false;
        QTest::newRow("no scheme") << "example.com" << false;
    }
    void onlyWebAndMailLinksOpen() {
        QFETCH(QString, url);
        QFETCH(bool, opens);
        mirel::app::PreviewDocumentModels models;
        QCOMPARE(models.isOpenableLink(url), opens);
    }

    void columnWidthByPlace_data() {
        QTest::addColumn<bool>("fillsWindow");
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<qreal>("columnX");
        QTest::addColumn<qreal>("columnWidth");
        QTest::addColumn<qreal>("top");
        QTest::newRow("centre column, wide window") << true << 1400 << 340.0 << 720.0 << 26.0;
        QTest::newRow("centre column, narrow window") << true << 600 << 36.0 << 528.0 << 26.0;
        QTest::newRow("inspector") << false << 1400 << 20.0 << 1360.0 << 16.0;
    }
    void columnWidthByPlace() {
        QFETCH(bool, fillsWindow);
        QFETCH(int, windowWidth);
        QFETCH(qreal, columnX);
        QFETCH(qreal, columnWidth);
        QFETCH(qreal, top);
        PreviewViewHarness h;
        QVERIFY(h.load(viewQml(QStringLiteral("A paragraph of text."), fillsWindow), windowWidth, 600));
        QQuickItem* pill = h.one(QStringLiteral("preview.plainText.stats"));
        QQuickItem* text = h.one(QStringLiteral("preview.plainText.text"));
        QVERIFY(pill && text);
        const QPointF pillAt = pill->mapToItem(h.root.get(), QPointF(0, 0));
        const QPointF textAt = text->mapToItem(h.root.get(), QPointF(0, 0));
        QCOMPARE(pillAt.x(), columnX);
        QCOMPARE(pillAt.y(), top);
        QCOMPARE(textAt.x(), columnX);
        QCOMPARE(text->width(), columnWidth);
        // 14 between the pill and the first block.
        QCOMPARE(textAt.y(), top + pill->height() + 14);
    }
};

QTEST_MAIN(PlainTextPreviewTest)
#include "tst_plain_text_preview.moc"
