// Inline Markdown: the runs each mark makes, the rich text handed to the text
// item (escaping, formats, line breaks) and the QML view that shows it.
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

#include "MirelTokens.h"
#include "Views/MainWindow.h"
#include "Views/MarkdownInline.h"

using mirel::app::InlineRun;
using mirel::app::InlineStyle;
namespace MarkdownInline = mirel::app::MarkdownInline;

Q_DECLARE_METATYPE(QVector<InlineRun>)

namespace {

const QString kMarker = QString(QChar(0x2021));

char* describe(const QVector<InlineRun>& runs) {
    QStringList parts;
    for (const InlineRun& run : runs) {
        parts << QStringLiteral("[%1:%2]").arg(static_cast<int>(run.style)).arg(run.text);
    }
    return qstrdup(parts.join(QLatin1Char(' ')).toUtf8().constData());
}

// Every character of the document with its char format, one per fragment.
struct Fragment {
    QString text;
    QTextCharFormat format;
};

QVector<Fragment> fragmentsOf(const QTextDocument& document) {
    QVector<Fragment> out;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.isValid()) {
                out.push_back({fragment.text(), fragment.charFormat()});
            }
        }
    }
    return out;
}

// The text as written, with the document's line separators read back as LF.
QString plainTextOf(const QTextDocument& document) {
    QString text = document.toRawText();
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

} // namespace

namespace QTest {
template <> char* toString(const QVector<InlineRun>& runs) {
    return describe(runs);
}
} // namespace QTest

class MarkdownInlineTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void runsOfEachMark_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QVector<InlineRun>>("runs");
        using S = InlineStyle;
        auto one = [](const QString& text, S style) { return QVector<InlineRun>{{text, style}}; };

        QTest::newRow("empty") << QString() << QVector<InlineRun>{};
        QTest::newRow("plain") << "plain" << one("plain", S::base);
        QTest::newRow("bold") << "a **b** c"
                              << QVector<InlineRun>{{"a ", S::base}, {"b", S::strong}, {" c", S::base}};
        QTest::newRow("unclosed bold") << "**unclosed" << one("**unclosed", S::base);
        QTest::newRow("unclosed strike") << "~~x" << one("~~x", S::base);
        QTest::newRow("four asterisks") << "****" << one("****", S::base);
        QTest::newRow("italic between digits")
            << "2*3*4" << QVector<InlineRun>{{"2", S::base}, {"3", S::emphasized}, {"4", S::base}};
        QTest::newRow("italic inside bold")
            << "**bold *it* rest**"
            << QVector<InlineRun>{{"bold ", S::strong}, {"it", S::emphasized}, {" rest", S::strong}};
        QTest::newRow("bold inside strike") << "~~**x**~~" << one("x", S::strikethrough);
        QTest::newRow("bold marks inside code") << "`a**b**c`" << one("abc", S::code);
        QTest::newRow("equals inside code") << "`a==b`" << one("a" + kMarker + "b", S::code);
        QTest::newRow("lone equals pair") << "x == y" << one("x " + kMarker + " y", S::base);
        QTest::newRow("three equals") << "===" << one(kMarker + "=", S::base);
        QTest::newRow("four equals") << "====" << one(kMarker + kMarker, S::base);
        QTest::newRow("highlight") << "==note==" << one("note", S::highlight);
        QTest::newRow("dagger in source is a marker")
            << "a " + kMarker + "b" + kMarker << QVector<InlineRun>{{"a ", S::base}, {"b", S::highlight}};
        QTest::newRow("bold does not cross LF") << "**a\nb**" << one("**a\nb**", S::base);
        QTest::newRow("bold does not cross CRLF") << "**a\r\nb**" << one("**a\r\nb**", S::base);
        QTest::newRow("bold does not cross U+2028")
            << QString("**a") + QChar(0x2028) + "b**" << one(QString("**a") + QChar(0x2028) + "b**", S::base);
        QTest::newRow("italic does not cross a line") << "*a\nb*" << one("*a\nb*", S::base);
        QTest::newRow("code crosses a line") << "`a\nb`" << one("a\nb", S::code);
        QTest::newRow("two spans in a row") << "**a** and `b` and ~~c~~"
                                            << QVector<InlineRun>{{"a", S::strong},
                                                                  {" and ", S::base},
                                                                  {"b", S::code},
                                                                  {" and ", S::base},
                                                                  {"c", S::strikethrough}};
        QTest::newRow("empty code span stays") << "``" << one("``", S::base);
        QTest::newRow("non-BMP text inside bold") << QString::fromUtf8("**\xF0\x9F\x98\x80**")
                                                  << one(QString::fromUtf8("\xF0\x9F\x98\x80"), S::strong);
    }
    void runsOfEachMark() {
        QFETCH(QString, source);
        QFETCH(QVector<InlineRun>, runs);
        QCOMPARE(MarkdownInline::ascribed(source), runs);
    }

    // Whatever a message holds is shown character for character: tags,
    // entities and quotes in it never become markup of the text item.
    void sourceMarkupIsShownNotObeyed_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("shown");
        QTest::newRow("tags") << "<b>x</b><img src=x onerror=alert(1)>"
                              << "<b>x</b><img src=x onerror=alert(1)>";
        QTest::newRow("entity") << "&lt; &amp; &#65;"
                                << "&lt; &amp; &#65;";
        QTest::newRow("span break-out") << "\"></span><span style=\"color:red\">x"
                                        << "\"></span><span style=\"color:red\">x";
        QTest::newRow("markup inside bold") << "**<i>a</i>**"
                                            << "<i>a</i>";
        QTest::newRow("markup inside code") << "`<script>`"
                                            << "<script>";
        QTest::newRow("spaces kept") << "a   b  "
                                     << "a   b  ";
        QTest::newRow("line breaks kept") << "one\ntwo\r\nthree\rfour"
                                          << "one\ntwo\nthree\nfour";
    }
    void sourceMarkupIsShownNotObeyed() {
        QFETCH(QString, source);
        QFETCH(QString, shown);
        QTextDocument document;
        document.setHtml(MarkdownInline::ascribedHtml(source, QFont()));
        QCOMPARE(plainTextOf(document), shown);
        for (const Fragment& fragment : fragmentsOf(document)) {
            QVERIFY2(!fragment.format.fontItalic() || source.contains(QLatin1Char('*')),
                     qPrintable(fragment.text));
            QVERIFY(!fragment.format.foreground().color().isValid() ||
                    fragment.format.foreground().color() != QColor(Qt::red));
            QVERIFY(!fragment.format.isImageFormat());
        }
    }

    // The rich text carries each style the way the text item draws it.
    void richTextCarriesEachStyle() {
        const QFont base = mirel::design::MirelTokens::Typography::chatBody();
        QTextDocument document;
        document.setDefaultFont(QFont(QStringLiteral("DejaVu Serif"), 20));
        document.setHtml(MarkdownInline::ascribedHtml(QStringLiteral("p **b** *i* ~~s~~ `c` ==h=="), base));
        QMap<QString, QTextCharFormat> byText;
        for (const Fragment& fragment : fragmentsOf(document)) {
            byText.insert(fragment.text, fragment.format);
        }
        QCOMPARE(plainTextOf(document), QStringLiteral("p b i s c h"));

        const QTextCharFormat prose = byText.value(QStringLiteral("p "));
        QCOMPARE(prose.fontFamilies().toStringList().value(0), base.family());
        QCOMPARE(prose.fontPointSize(), base.pointSizeF());
        QVERIFY(!prose.background().color().isValid() || prose.background().style() == Qt::NoBrush);

        QCOMPARE(byText.value("b").fontWeight(), 700);
        QVERIFY(!byText.value("b").hasProperty(QTextFormat::FontPointSize));
        QVERIFY(!byText.value("b").hasProperty(QTextFormat::FontFamilies));
        QVERIFY(byText.value("i").fontItalic());
        QVERIFY(!byText.value("i").hasProperty(QTextFormat::FontPointSize));
        QVERIFY(byText.value("s").fontStrikeOut());

        const QTextCharFormat code = byText.value("c");
        const QFont mono = mirel::design::MirelTokens::monoFont(mirel::design::CodeFontChoice::sfMono, 12);
        QCOMPARE(code.fontFamilies().toStringList().value(0), mono.family());
        QCOMPARE(code.fontPointSize(), mono.pointSizeF());
        // The code's tint: on a light page exactly the black 5% wash, on a
        // dark page (the window, a reply's bubble) still a tint one sees.
        const QColor tint = code.background().color();
        auto over = [&](const QColor& wash, const QColor& page) {
            const double a = wash.alphaF();
            return QColor::fromRgbF(wash.redF() * a + page.redF() * (1 - a),
                                    wash.greenF() * a + page.greenF() * (1 - a),
                                    wash.blueF() * a + page.blueF() * (1 - a));
        };
        using mirel::design::MirelAppearance;
        using Colors = mirel::design::MirelTokens::Colors;
        const QColor blackWash = QColor::fromRgbF(0, 0, 0, 0.05f);
        for (const QColor& page : {QColor(Qt::white), Colors::bgWindow().resolve(MirelAppearance::light),
                                   Colors::bgSurface().resolve(MirelAppearance::light)}) {
            const QColor ours = over(tint, page);
            const QColor spec = over(blackWash, page);
            QVERIFY2(std::abs(ours.red() - spec.red()) <= 2 && std::abs(ours.green() - spec.green()) <= 2 &&
                         std::abs(ours.blue() - spec.blue()) <= 2,
                     qPrintable(ours.name() + " on " + page.name()));
        }
        for (const QColor& page : {Colors::bgWindow().resolve(MirelAppearance::dark),
                                   Colors::bgSurface().resolve(MirelAppearance::dark)}) {
            const QColor ours = over(tint, page);
            QVERIFY2(ours.lightness() - page.lightness() >= 16,
                     qPrintable(ours.name() + " on " + page.name()));
        }

        const QTextCharFormat highlight = byText.value("h");
        QCOMPARE(highlight.background().color().rgba(), QColor::fromRgbF(1.0f, 0.839f, 0.039f, 0.28f).rgba());
        QVERIFY(!highlight.hasProperty(QTextFormat::FontPointSize));

        const QTextBlockFormat block = document.begin().blockFormat();
        QCOMPARE(block.lineHeightType(), int(QTextBlockFormat::LineDistanceHeight));
        QCOMPARE(block.lineHeight(), 3.5);
    }

    // The view shows the styled text, wraps to its width and can be selected.
    void viewWrapsAndIsSelectable() {
        QQmlEngine engine;
        mirel::app::addAppImports(engine);
        QQmlComponent component(&engine, mirel::app::viewUrl(QStringLiteral("MarkdownInlineText")));
        std::unique_ptr<QObject> object(component.createWithInitialProperties(
            {{"source", "**Hello** <b>world</b>"},
             {"font", mirel::design::MirelTokens::Typography::chatBody()},
             {"compact", true},
             {"width", 400}}));
        QVERIFY2(object, qPrintable(component.errorString()));
        auto* label = object->property("textItem").value<QQuickItem*>();
        QVERIFY(label);
        QVERIFY(label->property("selectByMouse").toBool());
        QVERIFY(label->property("readOnly").toBool());
        auto* document = label->property("textDocument").value<QQuickTextDocument*>();
        QVERIFY(document);
        QCOMPARE(plainTextOf(*document->textDocument()), QStringLiteral("Hello <b>world</b>"));
        const qreal oneLine = object->property("implicitHeight").toReal();
        QVERIFY(oneLine > 0);

        auto* root = qobject_cast<QQuickItem*>(object.get());
        root->setWidth(60);
        QTRY_VERIFY(object->property("implicitHeight").toReal() > oneLine * 1.5);
        QCOMPARE(label->width(), 60.0);
    }
};

QTEST_MAIN(MarkdownInlineTest)
#include "tst_markdown_inline.moc"
