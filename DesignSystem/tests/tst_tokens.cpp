// The design tokens: colour pairs resolved per appearance, the app-wide
// appearance switch, hexadecimal colours, fonts and the code-font choice.
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include "MirelTokens.h"

Q_IMPORT_QML_PLUGIN(Mirel_DesignSystemPlugin)

using namespace mirel::design;
using mirel::MirelColorTokens;

namespace {

struct Rgba {
    int r, g, b;
    double a;
};

void compareColor(const QColor& c, Rgba want) {
    QCOMPARE(c.red(), want.r);
    QCOMPARE(c.green(), want.g);
    QCOMPARE(c.blue(), want.b);
    // QColor keeps 16 bits per channel: the opacity is exact to 1/65535.
    QVERIFY2(qAbs(c.alphaF() - want.a) < 1.0 / 65535, qPrintable(QString::number(c.alphaF())));
}

} // namespace

class TokensTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { MirelTokensQml::shared()->setAppearanceOverride(MirelTokensQml::FollowSystem); }

    void colorsResolvePerAppearance_data() {
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QColor>("resolved");
        QTest::addColumn<double>("alpha");
        const auto row = [](const char* token, bool dark, const char* rgb, double alpha) {
            QTest::addRow("%s %s", token, dark ? "dark" : "light")
                << QString::fromLatin1(token) << dark << QColor(QString::fromLatin1(rgb)) << alpha;
        };
        row("borderHairline", true, "#FFFFFF", 0.1);
        row("borderHairline", false, "#000000", 0.08);
        row("resizerActive", false, "#007AFF", 0.45);
        row("resizerActive", true, "#0A84FF", 0.45);
        row("borderGlassInner", false, "#FFFFFF", 0.6);
        row("borderGlassInner", true, "#FFFFFF", 0.14);
        row("bgSurfaceActive", false, "#000000", 0.075);
        row("bgGlassFloating", false, "#FFFFFF", 0.82);
        row("bgGlassFloating", true, "#222226", 0.8);
        row("bgSidebarTint", false, "#FAFAFC", 0.9);
        row("bgSidebarTint", true, "#18181C", 0.88);
        row("bgWindow", true, "#121214", 1);
        row("bgGlassFallback", false, "#F7F7FA", 1);
    }
    void colorsResolvePerAppearance() {
        QFETCH(QString, token);
        QFETCH(bool, dark);
        QFETCH(QColor, resolved);
        QFETCH(double, alpha);
        // Both the C++ token and what QML reads under the same name.
        const MirelDynamicColor* color = nullptr;
        const std::pair<const char*, const MirelDynamicColor& (*)()> named[] = {
            {"borderHairline", &MirelTokens::Colors::borderHairline},
            {"resizerActive", &MirelTokens::Colors::resizerActive},
            {"borderGlassInner", &MirelTokens::Colors::borderGlassInner},
            {"bgSurfaceActive", &MirelTokens::Colors::bgSurfaceActive},
            {"bgGlassFloating", &MirelTokens::Colors::bgGlassFloating},
            {"bgSidebarTint", &MirelTokens::Colors::bgSidebarTint},
            {"bgWindow", &MirelTokens::Colors::bgWindow},
            {"bgGlassFallback", &MirelTokens::Colors::bgGlassFallback},
        };
        for (const auto& [name, get] : named) {
            if (token == QLatin1String(name)) {
                color = &get();
            }
        }
        QVERIFY(color);
        const Rgba want{resolved.red(), resolved.green(), resolved.blue(), alpha};
        compareColor(color->resolve(dark ? MirelAppearance::dark : MirelAppearance::light), want);

        auto* tokens = MirelTokensQml::shared();
        tokens->setAppearanceOverride(dark ? MirelTokensQml::ForceDark : MirelTokensQml::ForceLight);
        compareColor(tokens->colors()->property(qPrintable(token)).value<QColor>(), want);
    }

    void everyTokenIsBuiltOnceFromItsPair() {
        QCOMPARE(&MirelTokens::Colors::textPrimary(), &MirelTokens::Colors::textPrimary());
        QCOMPARE(MirelTokens::Colors::textPrimary().pair(), MirelColorTokens::textPrimary);
        auto* tokens = MirelTokensQml::shared();
        const QMetaObject* colors = tokens->colors()->metaObject();
        QCOMPARE(colors->propertyCount() - colors->propertyOffset(), 21);
        for (const auto& token : MirelColorTokens::all()) {
            QVERIFY2(colors->indexOfProperty(token.name) >= 0, token.name);
        }
    }

    // The override wins over the system; following the system tracks the
    // application palette.
    void appearanceFollowsOverrideThenSystemPalette() {
        auto* tokens = MirelTokensQml::shared();
        QSignalSpy changed(tokens, &MirelTokensQml::appearanceChanged);
        const QPalette original = QGuiApplication::palette();

        QPalette darkPalette = original;
        darkPalette.setColor(QPalette::Window, QColor(0x20, 0x20, 0x22));
        QGuiApplication::setPalette(darkPalette);
        QTRY_VERIFY(tokens->isSystemDark());
        QVERIFY(tokens->isDark());
        compareColor(tokens->colors()->textPrimary(), {0xF5, 0xF5, 0xF7, 1});

        tokens->setAppearanceOverride(MirelTokensQml::ForceLight);
        QVERIFY(!tokens->isDark());
        compareColor(tokens->colors()->textPrimary(), {0x1D, 0x1D, 0x1F, 1});

        const int before = changed.count();
        tokens->setAppearanceOverride(MirelTokensQml::ForceLight);
        QCOMPARE(changed.count(), before); // no change, no signal

        tokens->setAppearanceOverride(MirelTokensQml::FollowSystem);
        QVERIFY(tokens->isDark());
        QGuiApplication::setPalette(original);
        QTRY_VERIFY(!tokens->isSystemDark());
        QVERIFY(!tokens->isDark());
    }

    // QML reads the same singleton, sees changes through bindings and cannot
    // overwrite a token.
    void qmlBindsToTheSharedTokens() {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQuick
            import Mirel.DesignSystem
            QtObject {
                property color hairline: MirelTokens.Colors.borderHairline
                property real card: MirelTokens.Radius.card
                property real hairlineWidth: MirelTokens.hairlineWidth
                property font title: MirelTokens.Typography.modalTitle
                property color bot: MirelTokens.mirelHex("#FF9F0A")
                function overwrite() { MirelTokens.Colors.borderHairline = "red" }
            })",
                          QUrl());
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        auto* tokens = MirelTokensQml::shared();
        tokens->setAppearanceOverride(MirelTokensQml::ForceLight);
        compareColor(object->property("hairline").value<QColor>(), {0, 0, 0, 0.08});
        tokens->setAppearanceOverride(MirelTokensQml::ForceDark);
        compareColor(object->property("hairline").value<QColor>(), {255, 255, 255, 0.1});
        QCOMPARE(object->property("card").toReal(), 12.0);
        QCOMPARE(object->property("hairlineWidth").toReal(), 0.5);
        QCOMPARE(object->property("title").value<QFont>(), MirelTokens::Typography::modalTitle());
        compareColor(object->property("bot").value<QColor>(), {255, 159, 10, 1});
        QMetaObject::invokeMethod(object.get(), "overwrite");
        compareColor(tokens->colors()->borderHairline(), {255, 255, 255, 0.1});
    }

    void hexColors_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("r");
        QTest::addColumn<int>("g");
        QTest::addColumn<int>("b");
        QTest::newRow("number sign") << "#FF9F0A" << 255 << 159 << 10;
        QTest::newRow("lower case, bare") << "ff9f0a" << 255 << 159 << 10;
        QTest::newRow("0x prefix") << "0x1A2B3C" << 26 << 43 << 60;
        QTest::newRow("three digits, no expansion") << "#FA0" << 0 << 15 << 160;
        QTest::newRow("eight digits keep the low 24 bits") << "#11223344" << 0x22 << 0x33 << 0x44;
        QTest::newRow("blanks and a line break around") << "  #8E8E93\n" << 0x8E << 0x8E << 0x93;
        QTest::newRow("empty") << "" << 0 << 0 << 0;
        QTest::newRow("lone number sign") << "#" << 0 << 0 << 0;
        QTest::newRow("a word") << "none" << 0 << 0 << 0;
        QTest::newRow("stops at the first non-hex digit") << "#12G456" << 0 << 0 << 0x12;
        QTest::newRow("too large saturates") << "#FFFFFFFFFFFFFFFFFF00" << 255 << 255 << 255;
    }
    void hexColors() {
        QFETCH(QString, text);
        QFETCH(int, r);
        QFETCH(int, g);
        QFETCH(int, b);
        compareColor(mirelHex(text), {r, g, b, 1});
    }

    // A translucent colour over an opaque one: the colour a large painted
    // fill leaves (the painter blends it in vectors, across worker threads),
    // for each appearance's pairs of the layers that are drawn as opaque
    // stand-ins.
    void overIsWhatTheBlendLeaves_data() {
        QTest::addColumn<QColor>("top");
        QTest::addColumn<QColor>("bottom");
        const auto both = [](const char* tag, const mirel::MirelColorPair& top,
                             const mirel::MirelColorPair& bottom) {
            for (const MirelAppearance appearance : {MirelAppearance::light, MirelAppearance::dark}) {
                const char* which = appearance == MirelAppearance::light ? "light" : "dark";
                QTest::addRow("%s %s", tag, which)
                    << mirelColor(top).resolve(appearance) << mirelColor(bottom).resolve(appearance);
            }
        };
        both("hairline on window", MirelColorTokens::borderHairline, MirelColorTokens::bgWindow);
        both("tint on sidebar", MirelColorTokens::bgSidebarTint, MirelColorTokens::bgSidebarOpaque);
        both("lit edge on sidebar", MirelColorTokens::borderGlassInner, MirelColorTokens::bgSidebarOpaque);
        both("active on surface", MirelColorTokens::bgSurfaceActive, MirelColorTokens::bgSurface);
        QTest::addRow("opaque top") << QColor(10, 200, 30) << QColor(250, 250, 250);
        QTest::addRow("clear top") << QColor(10, 200, 30, 0) << QColor(250, 250, 250);
    }
    void overIsWhatTheBlendLeaves() {
        QFETCH(QColor, top);
        QFETCH(QColor, bottom);
        QImage big(64, 300, QImage::Format_ARGB32_Premultiplied);
        big.fill(bottom);
        {
            QPainter painter(&big);
            painter.fillRect(QRectF(0, 0, big.width(), big.height()), QBrush(top));
        }
        const QColor over = MirelTokensQml::shared()->over(top, bottom);
        QCOMPARE(over.alpha(), 255);
        for (const QPoint at : {QPoint(0, 0), QPoint(63, 150), QPoint(17, 299)}) {
            QCOMPARE(over.rgba(), big.pixel(at));
        }
    }

    void typographyAndFonts() {
        using T = MirelTokens::Typography;
        QCOMPARE(T::previewH2(), T::modalTitle());
        QCOMPARE(T::previewH4().pointSizeF(), MirelTokens::pointSizeFor(12.5));
        QCOMPARE(T::composerInput().pointSizeF(), MirelTokens::pointSizeFor(13.5));
        QCOMPARE(T::titleBar().weight(), QFont::DemiBold);
        QCOMPARE(T::previewH1().weight(), QFont::Bold);
        QCOMPARE(T::rowTitle(), MirelTokens::uiFont(13));
        QCOMPARE(MirelTokens::Radius::modal, 16.0);
        QCOMPARE(MirelTokens::hairlineWidth, 0.5);
    }

    void monoFontChoosesTheFace_data() {
        QTest::addColumn<int>("weight");
        QTest::addColumn<QString>("face");
        QTest::addColumn<int>("resolvedWeight");
        QTest::newRow("regular") << int(QFont::Normal) << "VeveDoza-Regular" << int(QFont::Normal);
        QTest::newRow("medium") << int(QFont::Medium) << "VeveDoza-Regular" << int(QFont::Normal);
        QTest::newRow("light") << int(QFont::Light) << "VeveDoza-Regular" << int(QFont::Normal);
        QTest::newRow("heavy") << int(QFont::Black) << "VeveDoza-Regular" << int(QFont::Normal);
        QTest::newRow("semibold") << int(QFont::DemiBold) << "VeveDoza-SemiBold" << int(QFont::DemiBold);
        QTest::newRow("bold") << int(QFont::Bold) << "VeveDoza-SemiBold" << int(QFont::DemiBold);
    }
    void monoFontChoosesTheFace() {
        QFETCH(int, weight);
        QFETCH(QString, face);
        QFETCH(int, resolvedWeight);
        const QFont font =
            MirelTokens::monoFont(CodeFontChoice::veveDoza, 13, static_cast<QFont::Weight>(weight));
        QCOMPARE(font.families().last(), face);
        QCOMPARE(int(font.weight()), resolvedWeight);
        QCOMPARE(font.pointSizeF(), MirelTokens::pointSizeFor(13));
    }

    void monoFontDefaultsAndSystemMonospace() {
        const QFont byDefault = MirelTokens::monoFont();
        QCOMPARE(byDefault.families().last(), QStringLiteral("VeveDoza-Regular"));
        QCOMPARE(byDefault.pointSizeF(), MirelTokens::pointSizeFor(12.5));

        const QFont system = MirelTokens::monoFont(CodeFontChoice::sfMono, 13, QFont::Bold);
        QCOMPARE(system.family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
        QCOMPARE(system.weight(), QFont::Bold);
        QCOMPARE(system.pointSizeF(), MirelTokens::pointSizeFor(13));
    }

    void codeFontChoiceRawValues() {
        QCOMPARE(CodeFontChoices::allCases(),
                 (std::vector{CodeFontChoice::veveDoza, CodeFontChoice::sfMono}));
        QCOMPARE(CodeFontChoices::rawValue(CodeFontChoice::veveDoza), QStringLiteral("vevedoza"));
        QCOMPARE(CodeFontChoices::fromRawValue(QStringLiteral("vevedoza")),
                 std::optional(CodeFontChoice::veveDoza));
        QCOMPARE(CodeFontChoices::fromRawValue(QStringLiteral("sfmono")),
                 std::optional(CodeFontChoice::sfMono));
        QCOMPARE(CodeFontChoices::fromRawValue(QStringLiteral("VeveDoza")), std::nullopt);
        QCOMPARE(CodeFontChoices::fromRawValue(QString()), std::nullopt);
    }
};

QTEST_MAIN(TokensTest)
#include "tst_tokens.moc"
