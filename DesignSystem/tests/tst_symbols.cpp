// The symbol map against the icon font the app draws with: every mapped
// name has the code point the font's own style sheet gives for it, and the
// font has a glyph there.
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QRawFont>
#include <QRegularExpression>
#include <QtTest>

#include "MirelSymbols.h"

using mirel::design::MirelSymbolMap;

class SymbolsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everySymbolMatchesTheFont() {
        QFile css(
            QStringLiteral("/usr/share/fonts-material-design-icons-iconfont/css/material-design-icons.css"));
        QVERIFY2(css.open(QIODevice::ReadOnly),
                 "scripts/setup installs fonts-material-design-icons-iconfont");
        const QString sheet = QString::fromUtf8(css.readAll());
        QHash<QString, char32_t> codepoints;
        static const QRegularExpression rule(
            QStringLiteral(R"re(\.material-icons\.([a-z0-9_]+):before \{\s*content: "\\([0-9a-f]+)")re"));
        for (auto it = rule.globalMatch(sheet); it.hasNext();) {
            const auto m = it.next();
            codepoints.insert(m.captured(1), m.captured(2).toUInt(nullptr, 16));
        }
        QVERIFY(codepoints.size() > 1000);

        const QRawFont font(QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/"
                                           "MaterialIcons-Regular.ttf"),
                            24);
        QVERIFY(font.isValid());
        QCOMPARE(font.familyName(), MirelSymbolMap::fontFamily);
        int count = 0;
        const MirelSymbolMap::Symbol* symbols = MirelSymbolMap::all(&count);
        QSet<QString> names;
        for (int i = 0; i < count; ++i) {
            const auto& s = symbols[i];
            const QString material = QString::fromLatin1(s.materialName);
            QVERIFY2(codepoints.contains(material), s.materialName);
            QCOMPARE(uint(codepoints.value(material)), uint(s.codepoint));
            QVERIFY2(font.supportsCharacter(uint(s.codepoint)), s.name);
            QVERIFY2(!names.contains(QString::fromLatin1(s.name)), s.name);
            names.insert(QString::fromLatin1(s.name));
        }
        QVERIFY(font.supportsCharacter(uint(MirelSymbolMap::unknownCodepoint)));
    }

    void glyphsByName() {
        QCOMPARE(MirelSymbolMap::glyph(QStringLiteral("xmark")), QString(QChar(0xe5cd)));
        QCOMPARE(MirelSymbolMap::glyph(QStringLiteral("magnifyingglass")), QString(QChar(0xe8b6)));
        QCOMPARE(MirelSymbolMap::glyph(QStringLiteral("no.such.symbol")), QString(QChar(0xe8fd)));
        QCOMPARE(MirelSymbolMap::find(QStringLiteral("no.such.symbol")), nullptr);
    }
};

QTEST_MAIN(SymbolsTest)
#include "tst_symbols.moc"
