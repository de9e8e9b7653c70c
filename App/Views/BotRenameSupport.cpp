#include "Views/BotRenameSupport.h"

#include <cmath>

#include "Models/BotListModel.h"

namespace mirel::app {

QStringList BotRenameSupportQml::colorSwatches() {
    return {
        QStringLiteral("#22C98A"), QStringLiteral("#34C759"), QStringLiteral("#14B8A6"),
        QStringLiteral("#06B6D4"), QStringLiteral("#0EA5E9"), QStringLiteral("#007AFF"),
        QStringLiteral("#3B82F6"), QStringLiteral("#5856D6"), QStringLiteral("#8B5CF6"),
        QStringLiteral("#AF52DE"), QStringLiteral("#EC4899"), QStringLiteral("#F43F5E"),
        QStringLiteral("#FF3B30"), QStringLiteral("#FF6B00"), QStringLiteral("#FF9F0A"),
        QStringLiteral("#EAB308"), QStringLiteral("#84CC16"), QStringLiteral("#64748B"),
    };
}

QString BotRenameSupportQml::currentHex(QObject* bots, const QString& botID) {
    const auto* model = qobject_cast<BotListModel*>(bots);
    const DemoBot* bot = model ? model->find(botID) : nullptr;
    const QString hex = (bot ? bot->iconColorHex : fallbackHex).toUpper();
    return hex == DemoBot::defaultColorHex ? fallbackHex : hex;
}

QString BotRenameSupportQml::hexOfColor(const QColor& color) {
    if (!color.isValid()) {
        return {};
    }
    const QColor rgb = color.toRgb();
    auto channel = [](double value) { return int(std::lround(value * 255.0)); };
    return QStringLiteral("#%1%2%3")
        .arg(channel(rgb.redF()), 2, 16, QLatin1Char('0'))
        .arg(channel(rgb.greenF()), 2, 16, QLatin1Char('0'))
        .arg(channel(rgb.blueF()), 2, 16, QLatin1Char('0'))
        .toUpper();
}

bool BotRenameSupportQml::sameHex(const QString& a, const QString& b) {
    return a.toUpper() == b.toUpper();
}

} // namespace mirel::app
