#pragma once

#include <QFont>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "MirelColor.h"

class QQmlEngine;
class QJSEngine;

namespace mirel::design {

// The shared colours, radii, hairline width and fonts of every view.
//
// Sizes are in the window system's logical pixels (the "points" of the
// layout); fonts convert them to Qt point sizes at the 96-dpi logical base, so
// a 13-unit font is 13 logical pixels high on every screen.
struct MirelTokens {
    // The 21 semantic colours, each one dynamic colour built once on first
    // read from the pair of the same name in MirelColorTokens.
    struct Colors {
        static const MirelDynamicColor& bgWindow();
        static const MirelDynamicColor& bgSurface();
        static const MirelDynamicColor& bgSurfaceHover();
        static const MirelDynamicColor& bgSurfaceActive();
        static const MirelDynamicColor& borderHairline();
        static const MirelDynamicColor& textPrimary();
        static const MirelDynamicColor& textSecondary();
        static const MirelDynamicColor& textTertiary();
        static const MirelDynamicColor& accentPrimary();
        static const MirelDynamicColor& iconBotDefault();
        static const MirelDynamicColor& statusRunning();
        static const MirelDynamicColor& statusWaiting();
        static const MirelDynamicColor& statusDanger();
        static const MirelDynamicColor& bubbleUserBg();
        static const MirelDynamicColor& resizerActive();
        static const MirelDynamicColor& bgGlassFloating();
        static const MirelDynamicColor& borderGlassInner();
        static const MirelDynamicColor& bgSidebarTint();
        static const MirelDynamicColor& bgSurfaceElevated();
        static const MirelDynamicColor& bgSidebarOpaque();
        static const MirelDynamicColor& bgGlassFallback();
    };

    struct Radius {
        static constexpr qreal control = 8;
        static constexpr qreal icon = 7;
        static constexpr qreal pill = 7;
        static constexpr qreal card = 12;
        static constexpr qreal modal = 16;
    };

    static constexpr qreal hairlineWidth = 0.5;

    // Each preset is uiFont() with its size and weight, built on every read.
    struct Typography {
        static QFont titleBar() { return uiFont(13, QFont::DemiBold); }
        static QFont rowTitle() { return uiFont(13, QFont::Normal); }
        static QFont rowTitleSelected() { return uiFont(13, QFont::Medium); }
        static QFont rowMeta() { return uiFont(11, QFont::Normal); }
        static QFont groupTab() { return uiFont(11, QFont::Medium); }
        static QFont modalTitle() { return uiFont(16, QFont::DemiBold); }
        static QFont pill() { return uiFont(12, QFont::Normal); }
        static QFont pillSelected() { return uiFont(12, QFont::Medium); }
        static QFont chatBody() { return uiFont(14, QFont::Normal); }
        static QFont previewH1() { return uiFont(21, QFont::Bold); }
        static QFont previewH2() { return uiFont(16, QFont::DemiBold); }
        static QFont previewH3() { return uiFont(14, QFont::DemiBold); }
        static QFont previewH4() { return uiFont(12.5, QFont::DemiBold); }
        static QFont composerInput() { return uiFont(13.5, QFont::Normal); }
    };

    // The user-interface font: the application's default family at `size`
    // logical pixels and `weight`.
    static QFont uiFont(qreal size, QFont::Weight weight = QFont::Normal);

    // The code font. `veveDoza` asks for the face named "VeveDoza-SemiBold"
    // for semibold and bold, "VeveDoza-Regular" for every other weight;
    // `sfMono` is the system's monospaced font at that size and weight.
    static QFont monoFont(CodeFontChoice choice = CodeFontChoice::veveDoza, qreal size = 12.5,
                          QFont::Weight weight = QFont::Normal);

    // Qt point size for a size in logical pixels.
    static qreal pointSizeFor(qreal logicalPixels) { return logicalPixels * 72.0 / 96.0; }
};

// `MirelTokens.Colors` for QML: every colour resolved for the appearance
// the tokens last published; `changed` tells a new appearance.
class MirelColorsQml : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QColor bgWindow READ bgWindow NOTIFY changed)
    Q_PROPERTY(QColor bgSurface READ bgSurface NOTIFY changed)
    Q_PROPERTY(QColor bgSurfaceHover READ bgSurfaceHover NOTIFY changed)
    Q_PROPERTY(QColor bgSurfaceActive READ bgSurfaceActive NOTIFY changed)
    Q_PROPERTY(QColor borderHairline READ borderHairline NOTIFY changed)
    Q_PROPERTY(QColor textPrimary READ textPrimary NOTIFY changed)
    Q_PROPERTY(QColor textSecondary READ textSecondary NOTIFY changed)
    Q_PROPERTY(QColor textTertiary READ textTertiary NOTIFY changed)
    Q_PROPERTY(QColor accentPrimary READ accentPrimary NOTIFY changed)
    Q_PROPERTY(QColor iconBotDefault READ iconBotDefault NOTIFY changed)
    Q_PROPERTY(QColor statusRunning READ statusRunning NOTIFY changed)
    Q_PROPERTY(QColor statusWaiting READ statusWaiting NOTIFY changed)
    Q_PROPERTY(QColor statusDanger READ statusDanger NOTIFY changed)
    Q_PROPERTY(QColor bubbleUserBg READ bubbleUserBg NOTIFY changed)
    Q_PROPERTY(QColor resizerActive READ resizerActive NOTIFY changed)
    Q_PROPERTY(QColor bgGlassFloating READ bgGlassFloating NOTIFY changed)
    Q_PROPERTY(QColor borderGlassInner READ borderGlassInner NOTIFY changed)
    Q_PROPERTY(QColor bgSidebarTint READ bgSidebarTint NOTIFY changed)
    Q_PROPERTY(QColor bgSurfaceElevated READ bgSurfaceElevated NOTIFY changed)
    Q_PROPERTY(QColor bgSidebarOpaque READ bgSidebarOpaque NOTIFY changed)
    Q_PROPERTY(QColor bgGlassFallback READ bgGlassFallback NOTIFY changed)

public:
    explicit MirelColorsQml(QObject* parent = nullptr) : QObject(parent) {}

    QColor bgWindow() const { return MirelTokens::Colors::bgWindow().resolve(appearance_); }
    QColor bgSurface() const { return MirelTokens::Colors::bgSurface().resolve(appearance_); }
    QColor bgSurfaceHover() const { return MirelTokens::Colors::bgSurfaceHover().resolve(appearance_); }
    QColor bgSurfaceActive() const { return MirelTokens::Colors::bgSurfaceActive().resolve(appearance_); }
    QColor borderHairline() const { return MirelTokens::Colors::borderHairline().resolve(appearance_); }
    QColor textPrimary() const { return MirelTokens::Colors::textPrimary().resolve(appearance_); }
    QColor textSecondary() const { return MirelTokens::Colors::textSecondary().resolve(appearance_); }
    QColor textTertiary() const { return MirelTokens::Colors::textTertiary().resolve(appearance_); }
    QColor accentPrimary() const { return MirelTokens::Colors::accentPrimary().resolve(appearance_); }
    QColor iconBotDefault() const { return MirelTokens::Colors::iconBotDefault().resolve(appearance_); }
    QColor statusRunning() const { return MirelTokens::Colors::statusRunning().resolve(appearance_); }
    QColor statusWaiting() const { return MirelTokens::Colors::statusWaiting().resolve(appearance_); }
    QColor statusDanger() const { return MirelTokens::Colors::statusDanger().resolve(appearance_); }
    QColor bubbleUserBg() const { return MirelTokens::Colors::bubbleUserBg().resolve(appearance_); }
    QColor resizerActive() const { return MirelTokens::Colors::resizerActive().resolve(appearance_); }
    QColor bgGlassFloating() const { return MirelTokens::Colors::bgGlassFloating().resolve(appearance_); }
    QColor borderGlassInner() const { return MirelTokens::Colors::borderGlassInner().resolve(appearance_); }
    QColor bgSidebarTint() const { return MirelTokens::Colors::bgSidebarTint().resolve(appearance_); }
    QColor bgSurfaceElevated() const { return MirelTokens::Colors::bgSurfaceElevated().resolve(appearance_); }
    QColor bgSidebarOpaque() const { return MirelTokens::Colors::bgSidebarOpaque().resolve(appearance_); }
    QColor bgGlassFallback() const { return MirelTokens::Colors::bgGlassFallback().resolve(appearance_); }

    MirelAppearance appearance() const { return appearance_; }
    void setAppearance(MirelAppearance appearance);

Q_SIGNALS:
    void changed();

private:
    MirelAppearance appearance_ = MirelAppearance::light;
};

// `MirelTokens.Radius` for QML.
class MirelRadiusQml : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(qreal control READ control CONSTANT)
    Q_PROPERTY(qreal icon READ icon CONSTANT)
    Q_PROPERTY(qreal pill READ pill CONSTANT)
    Q_PROPERTY(qreal card READ card CONSTANT)
    Q_PROPERTY(qreal modal READ modal CONSTANT)

public:
    explicit MirelRadiusQml(QObject* parent = nullptr) : QObject(parent) {}

    qreal control() const { return MirelTokens::Radius::control; }
    qreal icon() const { return MirelTokens::Radius::icon; }
    qreal pill() const { return MirelTokens::Radius::pill; }
    qreal card() const { return MirelTokens::Radius::card; }
    qreal modal() const { return MirelTokens::Radius::modal; }
};

// `MirelTokens.Typography` for QML: each preset is built on every read.
class MirelTypographyQml : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QFont titleBar READ titleBar CONSTANT)
    Q_PROPERTY(QFont rowTitle READ rowTitle CONSTANT)
    Q_PROPERTY(QFont rowTitleSelected READ rowTitleSelected CONSTANT)
    Q_PROPERTY(QFont rowMeta READ rowMeta CONSTANT)
    Q_PROPERTY(QFont groupTab READ groupTab CONSTANT)
    Q_PROPERTY(QFont modalTitle READ modalTitle CONSTANT)
    Q_PROPERTY(QFont pill READ pill CONSTANT)
    Q_PROPERTY(QFont pillSelected READ pillSelected CONSTANT)
    Q_PROPERTY(QFont chatBody READ chatBody CONSTANT)
    Q_PROPERTY(QFont previewH1 READ previewH1 CONSTANT)
    Q_PROPERTY(QFont previewH2 READ previewH2 CONSTANT)
    Q_PROPERTY(QFont previewH3 READ previewH3 CONSTANT)
    Q_PROPERTY(QFont previewH4 READ previewH4 CONSTANT)
    Q_PROPERTY(QFont composerInput READ composerInput CONSTANT)

public:
    explicit MirelTypographyQml(QObject* parent = nullptr) : QObject(parent) {}

    QFont titleBar() const { return MirelTokens::Typography::titleBar(); }
    QFont rowTitle() const { return MirelTokens::Typography::rowTitle(); }
    QFont rowTitleSelected() const { return MirelTokens::Typography::rowTitleSelected(); }
    QFont rowMeta() const { return MirelTokens::Typography::rowMeta(); }
    QFont groupTab() const { return MirelTokens::Typography::groupTab(); }
    QFont modalTitle() const { return MirelTokens::Typography::modalTitle(); }
    QFont pill() const { return MirelTokens::Typography::pill(); }
    QFont pillSelected() const { return MirelTokens::Typography::pillSelected(); }
    QFont chatBody() const { return MirelTokens::Typography::chatBody(); }
    QFont previewH1() const { return MirelTokens::Typography::previewH1(); }
    QFont previewH2() const { return MirelTokens::Typography::previewH2(); }
    QFont previewH3() const { return MirelTokens::Typography::previewH3(); }
    QFont previewH4() const { return MirelTokens::Typography::previewH4(); }
    QFont composerInput() const { return MirelTokens::Typography::composerInput(); }
};

// One of the two pill-tab sizes: its height and horizontal padding.
class MirelPillTabMetricsQml : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(qreal height READ height CONSTANT)
    Q_PROPERTY(qreal paddingX READ paddingX CONSTANT)

public:
    MirelPillTabMetricsQml(qreal height, qreal paddingX, QObject* parent)
        : QObject(parent), height_(height), paddingX_(paddingX) {}
    qreal height() const { return height_; }
    qreal paddingX() const { return paddingX_; }

private:
    qreal height_;
    qreal paddingX_;
};

// `MirelTokens.PillTabSize`: the compact and the file pill tab.
class MirelPillTabSizeQml : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(mirel::design::MirelPillTabMetricsQml* compact READ compact CONSTANT)
    Q_PROPERTY(mirel::design::MirelPillTabMetricsQml* file READ file CONSTANT)

public:
    explicit MirelPillTabSizeQml(QObject* parent = nullptr) : QObject(parent) {}
    MirelPillTabMetricsQml* compact() const { return compact_; }
    MirelPillTabMetricsQml* file() const { return file_; }

private:
    MirelPillTabMetricsQml* compact_ = new MirelPillTabMetricsQml(26, 8, this);
    MirelPillTabMetricsQml* file_ = new MirelPillTabMetricsQml(28, 10, this);
};

// The tokens as QML sees them (`MirelTokens.Colors.textPrimary`, ...), and the
// application's appearance. One instance serves the whole process so that an
// appearance change reaches every engine and every C++ caller.
class MirelTokensQml : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(MirelTokens)
    QML_SINGLETON

public:
    // What the application asks for: follow the system, or always light or
    // always dark.
    enum AppearanceOverride { FollowSystem, ForceLight, ForceDark };
    Q_ENUM(AppearanceOverride)

    Q_PROPERTY(mirel::design::MirelColorsQml* Colors READ colors CONSTANT)
    Q_PROPERTY(mirel::design::MirelRadiusQml* Radius READ radius CONSTANT)
    Q_PROPERTY(mirel::design::MirelTypographyQml* Typography READ typography CONSTANT)
    Q_PROPERTY(qreal hairlineWidth READ hairlineWidth CONSTANT)
    Q_PROPERTY(bool dark READ isDark NOTIFY appearanceChanged)
    Q_PROPERTY(bool systemDark READ isSystemDark NOTIFY appearanceChanged)
    Q_PROPERTY(AppearanceOverride appearanceOverride READ appearanceOverride WRITE setAppearanceOverride
                   NOTIFY appearanceChanged)
    Q_PROPERTY(QString codeFontFamilyRegular READ codeFontFamilyRegular CONSTANT)
    // Height and horizontal padding of the two pill-tab sizes:
    // `MirelTokens.PillTabSize.file.height`.
    Q_PROPERTY(mirel::design::MirelPillTabSizeQml* PillTabSize READ pillTabSize CONSTANT)
    // The user's wish for solid fills instead of translucent glass. No
    // platform setting exists for it here; the app sets it.
    Q_PROPERTY(bool reduceTransparency READ reduceTransparency WRITE setReduceTransparency NOTIFY
                   reduceTransparencyChanged)
    // The user's wish for still views (the badges stop moving). No platform
    // setting reaches Qt here; the app sets it.
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY reduceMotionChanged)

    static MirelTokensQml* shared();
    static MirelTokensQml* create(QQmlEngine*, QJSEngine*);

    MirelColorsQml* colors() const { return colors_; }
    MirelRadiusQml* radius() const { return radius_; }
    MirelTypographyQml* typography() const { return typography_; }
    qreal hairlineWidth() const { return MirelTokens::hairlineWidth; }

    MirelAppearance appearance() const { return isDark() ? MirelAppearance::dark : MirelAppearance::light; }
    bool isDark() const;
    bool isSystemDark() const { return systemDark_; }
    AppearanceOverride appearanceOverride() const { return override_; }
    void setAppearanceOverride(AppearanceOverride value);
    QString codeFontFamilyRegular() const { return QStringLiteral("VeveDoza-Regular"); }
    MirelPillTabSizeQml* pillTabSize() const { return pillTabSize_; }
    bool reduceTransparency() const { return reduceTransparency_; }
    void setReduceTransparency(bool value);
    bool reduceMotion() const { return reduceMotion_; }
    void setReduceMotion(bool value);

    // One {text, isDigit} per character of `text`, for fixed-width digits.
    Q_INVOKABLE QVariantList digitCells(const QString& text) const;

    // Fonts and colours for QML. Weights are QFont weights (Font.Medium ...);
    // `choice` is a code-font raw value, anything unknown meaning "vevedoza".
    Q_INVOKABLE QFont uiFont(qreal size, int weight = QFont::Normal) const;
    Q_INVOKABLE QFont monoFont(const QString& choice = QStringLiteral("vevedoza"), qreal size = 12.5,
                               int weight = QFont::Normal) const;
    Q_INVOKABLE QColor mirelHex(const QString& text) const { return design::mirelHex(text); }
    // A colour at `opacity` times its own alpha, for the looks that draw a
    // token at a fraction ("bgWindow at 88 %").
    Q_INVOKABLE QColor withOpacity(const QColor& color, qreal opacity) const;
    // The opaque colour that the raster painter leaves where `top` is
    // blended once over the opaque `bottom`, to the bit. A translucent layer
    // that always lies over one known opaque colour can be drawn in it
    // instead: the same pixels, with an opaque fill in place of a blend.
    Q_INVOKABLE QColor over(const QColor& top, const QColor& bottom) const;

Q_SIGNALS:
    void appearanceChanged();
    void reduceTransparencyChanged();
    void reduceMotionChanged();

private:
    explicit MirelTokensQml(QObject* parent = nullptr);
    void refreshSystemAppearance();
    void update(AppearanceOverride override, bool systemDark);

    MirelColorsQml* colors_;
    MirelRadiusQml* radius_;
    MirelTypographyQml* typography_;
    MirelPillTabSizeQml* pillTabSize_;
    AppearanceOverride override_ = FollowSystem;
    bool systemDark_ = false;
    bool reduceTransparency_ = false;
    bool reduceMotion_ = false;
};

} // namespace mirel::design
