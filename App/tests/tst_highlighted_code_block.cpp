// The fenced code block: its language label, the colour of each token, the
// copy button with the real clipboard, and the view's layout offscreen.
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QQuickWindow>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

#include "MirelSymbols.h"
#include "MirelTokens.h"
#include "Views/HighlightedCode.h"
#include "Views/MainWindow.h"

using mirel::design::MirelAppearance;
using mirel::design::MirelTokens;
namespace HighlightedCode = mirel::app::HighlightedCode;

namespace {

struct Fragment {
    QString text;
    QColor color;
};

QVector<Fragment> fragmentsOf(const QTextDocument& document) {
    QVector<Fragment> out;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().isValid()) {
                out.push_back({it.fragment().text(), it.fragment().charFormat().foreground().color()});
            }
        }
    }
    return out;
}

QString plainTextOf(const QTextDocument& document) {
    QString text = document.toRawText();
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::Nbsp, QLatin1Char(' '));
    return text;
}

} // namespace

class HighlightedCodeBlockTest : public QObject {
    Q_OBJECT

    QQmlEngine engine_;

    std::unique_ptr<QQuickItem> makeBlock(const QVariantMap& properties) {
        QQmlComponent component(&engine_, mirel::app::viewUrl(QStringLiteral("HighlightedCodeBlockView")));
        std::unique_ptr<QObject> object(component.createWithInitialProperties(properties));
        if (!object) {
            qWarning() << component.errorString();
            return nullptr;
        }
        return std::unique_ptr<QQuickItem>(qobject_cast<QQuickItem*>(object.release()));
    }

    static QQuickItem* child(QQuickItem* root, const char* name) {
        return root->findChild<QQuickItem*>(QString::fromLatin1(name));
    }

    static QString documentText(QQuickItem* textEdit) {
        auto* document = textEdit->property("textDocument").value<QQuickTextDocument*>();
        return document ? plainTextOf(*document->textDocument()) : QStringLiteral("<no document>");
    }

private Q_SLOTS:
    void initTestCase() { mirel::app::addAppImports(engine_); }

    void languageLabel_data() {
        QTest::addColumn<QVariant>("tag");
        QTest::addColumn<QString>("label");
        QTest::newRow("absent") << QVariant() << "Plain";
        QTest::newRow("null") << QVariant::fromValue(nullptr) << "Plain";
        QTest::newRow("empty") << QVariant(QString()) << "Plain";
        QTest::newRow("blank") << QVariant(QStringLiteral(" \t\n")) << "Plain";
        QTest::newRow("unknown") << QVariant(QStringLiteral("yaml")) << "Plain";
        QTest::newRow("padded swift") << QVariant(QStringLiteral("  swift \n")) << "Swift";
        QTest::newRow("capital swift") << QVariant(QStringLiteral("SWIFT")) << "Swift";
        QTest::newRow("rs") << QVariant(QStringLiteral("rs")) << "Rust";
        QTest::newRow("zsh") << QVariant(QStringLiteral("zsh")) << "Shell";
        QTest::newRow("tsx") << QVariant(QStringLiteral("tsx")) << "TypeScript";
        QTest::newRow("jsx") << QVariant(QStringLiteral("jsx")) << "JavaScript";
        QTest::newRow("py") << QVariant(QStringLiteral("py")) << "Python";
        QTest::newRow("json") << QVariant(QStringLiteral("json")) << "JSON";
    }
    void languageLabel() {
        QFETCH(QVariant, tag);
        QFETCH(QString, label);
        QCOMPARE(HighlightedCode::languageLabel(mirel::app::HighlightedCodeQml::tagOf(tag)), label);

        auto block = makeBlock({{"code", "x"}, {"language", tag}, {"width", 300}});
        QVERIFY(block);
        QCOMPARE(block->property("languageLabel").toString(), label);
        QQuickItem* capsule = child(block.get(), "code.block.language");
        QVERIFY(capsule);
        QCOMPARE(capsule->childItems().value(0)->property("text").toString(), label);
    }

    // Each token kind gets its colour in both appearances; the shown text is
    // the code exactly, markup included.
    void tokensAreColouredByKind_data() {
        QTest::addColumn<int>("appearance");
        QTest::newRow("light") << int(MirelAppearance::light);
        QTest::newRow("dark") << int(MirelAppearance::dark);
    }
    void tokensAreColouredByKind() {
        QFETCH(int, appearance);
        const auto look = static_cast<MirelAppearance>(appearance);
        const QString code = QStringLiteral("let n = 42 // note\nlet s = \"<b>&amp;</b>\"");
        QTextDocument document;
        document.setHtml(HighlightedCode::html(code, QStringLiteral("swift"), look));
        QCOMPARE(plainTextOf(document), code);

        const QColor keyword = MirelTokens::Colors::statusRunning().resolve(look);
        const QColor comment = MirelTokens::Colors::textTertiary().resolve(look);
        const QColor number = MirelTokens::Colors::textSecondary().resolve(look);
        const QColor plain = MirelTokens::Colors::textPrimary().resolve(look);
        // Adjacent tokens of one colour share a fragment: look each token up
        // by the fragment that holds it.
        const QVector<Fragment> fragments = fragmentsOf(document);
        auto colorOf = [&](const QString& token) {
            for (const Fragment& fragment : fragments) {
                if (fragment.text.contains(token)) {
                    return fragment.color;
                }
            }
            return QColor();
        };
        QCOMPARE(colorOf("let"), keyword);
        QCOMPARE(colorOf("42"), number);
        QCOMPARE(colorOf("// note"), comment);
        QCOMPARE(colorOf("\"<b>&amp;</b>\""), plain);
        QCOMPARE(colorOf(" n = "), plain);
        for (const Fragment& fragment : fragments) {
            QVERIFY2(fragment.text == "let" || fragment.text == "42" || fragment.text == "// note" ||
                         fragment.color == plain,
                     qPrintable(fragment.text));
        }
    }

    void whitespaceAndLineBreaksAreKept() {
        const QString code = QStringLiteral("\tif x:\r\n        return  1\n\n# end  ");
        QTextDocument document;
        document.setHtml(HighlightedCode::html(code, QStringLiteral("py"), MirelAppearance::light));
        QString expected = code;
        expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        QCOMPARE(plainTextOf(document), expected);
        QVERIFY(HighlightedCode::html(QString(), std::nullopt, MirelAppearance::light).isEmpty());
    }

    void emptyCodeShowsBandAboveEmptyArea() {
        auto block = makeBlock({{"code", ""}, {"width", 300}});
        QVERIFY(block);
        QCOMPARE(block->objectName(), QStringLiteral("code.block.highlighted"));
        QQuickItem* toolbar = child(block.get(), "code.block.toolbar");
        QVERIFY(toolbar && toolbar->height() > 0);
        QQuickItem* text = child(block.get(), "code.block.text");
        QVERIFY(text);
        QCOMPARE(documentText(text), QString());
        QVERIFY(block->implicitHeight() >= toolbar->height() + 24);
    }

    void codeUsesTheCodeFont() {
        auto block = makeBlock({{"code", "x"}, {"width", 300}});
        QVERIFY(block);
        const QFont font = child(block.get(), "code.block.text")->property("font").value<QFont>();
        const QFont expected = MirelTokens::monoFont(mirel::design::CodeFontChoice::veveDoza, 12.5);
        QCOMPARE(font.family(), expected.family());
        QCOMPARE(font.pointSizeF(), expected.pointSizeF());
    }

    void longLineScrollsSideways() {
        const QString shortCode = QStringLiteral("let a = 1");
        const QString longCode = QStringLiteral("let a = ") + QString(400, QLatin1Char('x'));
        auto shortBlock = makeBlock({{"code", shortCode}, {"width", 300}});
        auto longBlock = makeBlock({{"code", longCode}, {"width", 300}});
        QVERIFY(shortBlock && longBlock);
        QQuickItem* area = child(longBlock.get(), "code.block.scroll");
        QVERIFY(area);
        QVERIFY(area->property("contentWidth").toReal() > area->width());
        QCOMPARE(area->width(), 300.0);
        QCOMPARE(child(longBlock.get(), "code.block.text")->property("lineCount").toInt(), 1);
        QCOMPARE(longBlock->implicitHeight(), shortBlock->implicitHeight());
        QCOMPARE(documentText(child(longBlock.get(), "code.block.text")), longCode);
    }

    // A press puts exactly the code on the clipboard as plain text, shows the
    // copied state, and the state goes back by itself, also after two presses.
    void copyPutsPlainCodeOnClipboard() {
        const QString code = QStringLiteral("echo \"<hi>\"\n\tls -la  ");
        auto block = makeBlock({{"code", code}, {"language", "sh"}, {"width", 400}});
        QVERIFY(block);
        QQuickWindow window;
        window.resize(420, 300);
        block->setParentItem(window.contentItem());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QGuiApplication::clipboard()->setText(QStringLiteral("earlier"));
        QQuickItem* button = child(block.get(), "code.block.copy");
        QVERIFY(button);
        QQuickItem* label = child(block.get(), "code.block.copy.label");
        QQuickItem* symbol = child(block.get(), "code.block.copy.symbol");
        QCOMPARE(label->property("text").toString(), QStringLiteral("复制"));
        QCOMPARE(symbol->property("text").toString(), mirel::design::MirelSymbolMap::glyph("doc.on.doc"));

        const QPoint centre =
            button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
        QTest::mouseClick(&window, Qt::LeftButton, {}, centre);
        QTRY_VERIFY(block->property("copied").toBool());

        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        QVERIFY(data);
        QCOMPARE(data->text(), code);
        QCOMPARE(data->formats(), QStringList{QStringLiteral("text/plain")});
        QCOMPARE(label->property("text").toString(), QStringLiteral("已复制"));
        QCOMPARE(symbol->property("text").toString(), mirel::design::MirelSymbolMap::glyph("checkmark"));

        QTest::mouseClick(&window, Qt::LeftButton, {}, centre);
        QVERIFY(block->property("copied").toBool());
        QTRY_VERIFY_WITH_TIMEOUT(!block->property("copied").toBool(), 20000);
        QCOMPARE(label->property("text").toString(), QStringLiteral("复制"));
        QCOMPARE(symbol->property("text").toString(), mirel::design::MirelSymbolMap::glyph("doc.on.doc"));
        QCOMPARE(QGuiApplication::clipboard()->text(), code);
    }
};

QTEST_MAIN(HighlightedCodeBlockTest)
#include "tst_highlighted_code_block.moc"
