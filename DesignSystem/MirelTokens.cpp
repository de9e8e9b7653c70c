#include "MirelTokens.h"

#include <functional>

#include <QCoreApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QJSEngine>
#include <QPainter>
#include <QPalette>
#include <QQmlEngine>

#include "Layout/DigitCellSpec.h"

namespace mirel::design {

#define MIREL_DYNAMIC_COLOR(name)                                                                            \
    const MirelDynamicColor& MirelTokens::Colors::name() {                                                   \
        static const MirelDynamicColor color = mirelColor(MirelColorTokens::name);                           \
        return color;                                                                                        \
    }
MIREL_DYNAMIC_COLOR(bgWindow)
MIREL_DYNAMIC_COLOR(bgSurface)
MIREL_DYNAMIC_COLOR(bgSurfaceHover)
MIREL_DYNAMIC_COLOR(bgSurfaceActive)
MIREL_DYNAMIC_COLOR(borderHairline)
MIREL_DYNAMIC_COLOR(textPrimary)
MIREL_DYNAMIC_COLOR(textSecondary)
MIREL_DYNAMIC_COLOR(textTertiary)
MIREL_DYNAMIC_COLOR(accentPrimary)
MIREL_DYNAMIC_COLOR(iconBotDefault)
MIREL_DYNAMIC_COLOR(statusRunning)
MIREL_DYNAMIC_COLOR(statusWaiting)
MIREL_DYNAMIC_COLOR(statusDanger)
MIREL_DYNAMIC_COLOR(bubbleUserBg)
MIREL_DYNAMIC_COLOR(resizerActive)
MIREL_DYNAMIC_COLOR(bgGlassFloating)
MIREL_DYNAMIC_COLOR(borderGlassInner)
MIREL_DYNAMIC_COLOR(bgSidebarTint)
MIREL_DYNAMIC_COLOR(bgSurfaceElevated)
MIREL_DYNAMIC_COLOR(bgSidebarOpaque)
MIREL_DYNAMIC_COLOR(bgGlassFallback)
#undef MIREL_DYNAMIC_COLOR

QFont MirelTokens::uiFont(qreal size, QFont::Weight weight) {
    QFont font = QGuiApplication::font();
    font.setPointSizeF(pointSizeFor(size));
    font.setWeight(weight);
    font.setStyle(QFont::StyleNormal);
    return font;
}

QFont MirelTokens::monoFont(CodeFontChoice choice, qreal size, QFont::Weight weight) {
    if (choice == CodeFontChoice::sfMono) {
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setStyleHint(QFont::Monospace);
        font.setPointSizeF(pointSizeFor(size));
        font.setWeight(weight);
        return font;
    }
    const bool semibold = weight == QFont::DemiBold || weight == QFont::Bold;
    // The registrar maps each face name onto the family its file carries;
    // that family goes first because the platform would otherwise answer the
    // unknown face name with a look-alike before substitutes are tried. The
    // weight picks the face within the family, so only the files' two weights
    // are ever asked for.
    const QString face = semibold ? QStringLiteral("VeveDoza-SemiBold") : QStringLiteral("VeveDoza-Regular");
    QFont font;
    font.setFamilies(QFont::substitutes(face) << face);
    font.setStyleHint(QFont::Monospace);
    font.setPointSizeF(pointSizeFor(size));
    font.setWeight(semibold ? QFont::DemiBold : QFont::Normal);
    return font;
}

void MirelColorsQml::setAppearance(MirelAppearance appearance) {
    if (appearance == appearance_) {
        return;
    }
    appearance_ = appearance;
    Q_EMIT changed();
}

MirelTokensQml* MirelTokensQml::shared() {
    // Lives as long as the process; QML engines never own it.
    static MirelTokensQml* instance = new MirelTokensQml();
    return instance;
}

MirelTokensQml* MirelTokensQml::create(QQmlEngine*, QJSEngine*) {
    MirelTokensQml* tokens = shared();
    QJSEngine::setObjectOwnership(tokens, QJSEngine::CppOwnership);
    return tokens;
}

namespace {

// Watches the application for palette changes, the one signal of a changed
// system colour scheme that Qt gives on every platform.
class PaletteWatcher : public QObject {
public:
    PaletteWatcher(QObject* parent, std::function<void()> onChange)
        : QObject(parent), onChange_(std::move(onChange)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange) {
            onChange_();
        }
        return false;
    }

private:
    std::function<void()> onChange_;
};

} // namespace

MirelTokensQml::MirelTokensQml(QObject* parent)
    : QObject(parent), colors_(new MirelColorsQml(this)), radius_(new MirelRadiusQml(this)),
      typography_(new MirelTypographyQml(this)), pillTabSize_(new MirelPillTabSizeQml(this)) {
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->installEventFilter(new PaletteWatcher(this, [this] { refreshSystemAppearance(); }));
    }
    refreshSystemAppearance();
    colors_->setAppearance(appearance());
}

bool MirelTokensQml::isDark() const {
    switch (override_) {
    case ForceLight:
        return false;
    case ForceDark:
        return true;
    case FollowSystem:
        break;
    }
    return systemDark_;
}

void MirelTokensQml::setAppearanceOverride(AppearanceOverride value) {
    update(value, systemDark_);
}

void MirelTokensQml::refreshSystemAppearance() {
    // A dark window colour in the application palette is the platform's dark
    // scheme; anything else, including no application yet, is light.
    bool dark = false;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        dark = QGuiApplication::palette().color(QPalette::Window).lightnessF() < 0.5;
    }
    update(override_, dark);
}

void MirelTokensQml::update(AppearanceOverride override, bool systemDark) {
    if (override == override_ && systemDark == systemDark_) {
        return;
    }
    override_ = override;
    systemDark_ = systemDark;
    colors_->setAppearance(appearance());
    Q_EMIT appearanceChanged();
}

QFont MirelTokensQml::uiFont(qreal size, int weight) const {
    return MirelTokens::uiFont(size, static_cast<QFont::Weight>(weight));
}

QFont MirelTokensQml::monoFont(const QString& choice, qreal size, int weight) const {
    return MirelTokens::monoFont(CodeFontChoices::fromRawValue(choice).value_or(CodeFontChoice::veveDoza),
                                 size, static_cast<QFont::Weight>(weight));
}

void MirelTokensQml::setReduceTransparency(bool value) {
    if (value == reduceTransparency_) {
        return;
    }
    reduceTransparency_ = value;
    Q_EMIT reduceTransparencyChanged();
}

void MirelTokensQml::setReduceMotion(bool value) {
    if (value == reduceMotion_) {
        return;
    }
    reduceMotion_ = value;
    Q_EMIT reduceMotionChanged();
}

QVariantList MirelTokensQml::digitCells(const QString& text) const {
    QVariantList cells;
    for (const DigitCell& cell : DigitCellSpec::cells(text)) {
        cells.append(
            QVariantMap{{QStringLiteral("text"), cell.text}, {QStringLiteral("isDigit"), cell.isDigit}});
    }
    return cells;
}

QColor MirelTokensQml::withOpacity(const QColor& color, qreal opacity) const {
    QColor c = color;
    c.setAlphaF(static_cast<float>(c.alphaF() * opacity));
    return c;
}

QColor MirelTokensQml::over(const QColor& top, const QColor& bottom) const {
    // Blended by the painter itself, through the same solid fill that draws
    // a Rectangle of `top`, so that the result matches its pixels exactly.
    QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
    pixel.fill(QColor::fromRgb(bottom.rgb()));
    {
        QPainter painter(&pixel);
        painter.fillRect(QRectF(0, 0, 1, 1), QBrush(top));
    }
    return QColor::fromRgb(pixel.pixel(0, 0));
}

} // namespace mirel::design
