#pragma once

#include <QFont>
#include <QObject>
#include <QQmlPropertyMap>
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

// A read-only property map for QML: writes from QML are refused.
class MirelConstantMap : public QQmlPropertyMap {
    Q_OBJECT
public:
    explicit MirelConstantMap(QObject* parent = nullptr) : QQmlPropertyMap(this, parent) {}

protected:
    // For subclasses that add invokable functions: QML sees the subclass's
    // own meta-object only when it is handed to the map here.
    template <class Derived>
    MirelConstantMap(Derived* derived, QObject* parent) : QQmlPropertyMap(derived, parent) {}

    QVariant updateValue(const QString& key, const QVariant& input) override;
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

    Q_PROPERTY(QQmlPropertyMap* Colors READ colors CONSTANT)
    Q_PROPERTY(QQmlPropertyMap* Radius READ radius CONSTANT)
    Q_PROPERTY(QQmlPropertyMap* Typography READ typography CONSTANT)
    Q_PROPERTY(qreal hairlineWidth READ hairlineWidth CONSTANT)
    Q_PROPERTY(bool dark READ isDark NOTIFY appearanceChanged)
    Q_PROPERTY(bool systemDark READ isSystemDark NOTIFY appearanceChanged)
    Q_PROPERTY(AppearanceOverride appearanceOverride READ appearanceOverride WRITE setAppearanceOverride
                   NOTIFY appearanceChanged)
    Q_PROPERTY(QString codeFontFamilyRegular READ codeFontFamilyRegular CONSTANT)
    // Height and horizontal padding of the two pill-tab sizes:
    // `MirelTokens.PillTabSize.file.height`.
    Q_PROPERTY(QVariantMap PillTabSize READ pillTabSize CONSTANT)
    // The user's wish for solid fills instead of translucent glass. No
    // platform setting exists for it here; the app sets it.
    Q_PROPERTY(bool reduceTransparency READ reduceTransparency WRITE setReduceTransparency NOTIFY
                   reduceTransparencyChanged)
    // The user's wish for still views (the badges stop moving). No platform
    // setting reaches Qt here; the app sets it.
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY reduceMotionChanged)

    static MirelTokensQml* shared();
    static MirelTokensQml* create(QQmlEngine*, QJSEngine*);

    QQmlPropertyMap* colors() const { return colors_; }
    QQmlPropertyMap* radius() const { return radius_; }
    QQmlPropertyMap* typography() const { return typography_; }
    qreal hairlineWidth() const { return MirelTokens::hairlineWidth; }

    MirelAppearance appearance() const { return isDark() ? MirelAppearance::dark : MirelAppearance::light; }
    bool isDark() const;
    bool isSystemDark() const { return systemDark_; }
    AppearanceOverride appearanceOverride() const { return override_; }
    void setAppearanceOverride(AppearanceOverride value);
    QString codeFontFamilyRegular() const { return QStringLiteral("VeveDoza-Regular"); }
    QVariantMap pillTabSize() const;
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

Q_SIGNALS:
    void appearanceChanged();
    void reduceTransparencyChanged();
    void reduceMotionChanged();

private:
    explicit MirelTokensQml(QObject* parent = nullptr);
    void refreshSystemAppearance();
    void update(AppearanceOverride override, bool systemDark);
    void republishColors();

    MirelConstantMap* colors_;
    MirelConstantMap* radius_;
    MirelConstantMap* typography_;
    AppearanceOverride override_ = FollowSystem;
    bool systemDark_ = false;
    bool reduceTransparency_ = false;
    bool reduceMotion_ = false;
};

} // namespace mirel::design
