#include "Views/ChatProcessCards.h"

#include <cmath>

#include <QCoreApplication>
#include <QVariantList>
#include <QVariantMap>

#include "Seams/TextRules.h"

namespace mirel::app {

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("L10n", text);
}

} // namespace

QString ThinkingProcessCard::formatDuration(int64_t fromMs, int64_t toMs) {
    // Wrapping subtraction: two far-apart stamps must not be undefined behaviour.
    const auto d = static_cast<int64_t>(static_cast<uint64_t>(toMs) - static_cast<uint64_t>(fromMs));
    const int64_t s = d < -999 ? 0 : d / 1000;
    if (s >= 60) {
        const int64_t m = s / 60;
        const int64_t r = s % 60;
        return r != 0 ? QStringLiteral("%1m %2s").arg(m).arg(r) : QStringLiteral("%1m").arg(m);
    }
    return QStringLiteral("%1s").arg(s < 0 ? 0 : s);
}

std::optional<QString> ThinkingProcessCard::stillElapsedText(bool isStreaming,
                                                             std::optional<int64_t> startedAtMs,
                                                             std::optional<int64_t> completedAtMs) {
    if (isStreaming || !startedAtMs || !completedAtMs || *completedAtMs < *startedAtMs) {
        return std::nullopt;
    }
    return formatDuration(*startedAtMs, *completedAtMs);
}

int64_t ThinkingProcessCard::stillNowMs(bool isStreaming, std::optional<int64_t> startedAtMs,
                                        std::optional<int64_t> completedAtMs) {
    if (completedAtMs) {
        return *completedAtMs;
    }
    if (startedAtMs && !isStreaming) {
        return *startedAtMs;
    }
    return 0;
}

QString ThinkingProcessCard::headlineText(bool isStreaming, const std::optional<QString>& elapsedText,
                                          const std::optional<QString>& toolSummary,
                                          const std::vector<ChatProgressStep>& steps) {
    if (isStreaming) {
        QString suffix;
        for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
            if (it->status == ChatProgressStepStatus::inProgress) {
                suffix = QStringLiteral(" \u00B7 ") + it->title;
                break;
            }
        }
        if (elapsedText) {
            return tr("运行中 · ") + *elapsedText + suffix;
        }
        return tr("思考中…") + suffix;
    }
    if (elapsedText) {
        return tr("已运行 ") + *elapsedText;
    }
    if (toolSummary && !text::isBlank(*toolSummary)) {
        return tr("执行过程 · ") + *toolSummary;
    }
    return tr("已思考");
}

QString ThinkingProcessCard::foldedStepsText(int hiddenCount) {
    QString pattern = tr("已折叠较早的 %lld 个步骤");
    return pattern.replace(QStringLiteral("%lld"), QString::number(hiddenCount));
}

QString ToolStepCard::toolChipLabel(const QString& summary) {
    const QString lower = summary.toLower();
    if (lower.contains(QStringLiteral("bash")) || lower.contains(QStringLiteral("命令"))) {
        return QStringLiteral("bash");
    }
    if (lower.contains(QStringLiteral("write")) || lower.contains(QStringLiteral("写入"))) {
        return QStringLiteral("write_file");
    }
    return QStringLiteral("read_file");
}

std::optional<int64_t> ChatProcessCardsQml::epochMs(const QVariant& value) {
    if (!value.isValid() || value.isNull()) {
        return std::nullopt;
    }
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok || !std::isfinite(number)) {
        return std::nullopt;
    }
    return static_cast<int64_t>(number);
}

std::optional<QString> ChatProcessCardsQml::optionalText(const QVariant& value) {
    if (!value.isValid() || value.isNull() || value.metaType().id() != QMetaType::QString) {
        return std::nullopt;
    }
    return value.toString();
}

std::vector<ChatProgressStep> ChatProcessCardsQml::steps(const QVariant& list) {
    std::vector<ChatProgressStep> out;
    const QVariantList items = list.toList();
    out.reserve(size_t(items.size()));
    for (const QVariant& item : items) {
        const QVariantMap map = item.toMap();
        ChatProgressStep step;
        step.id = map.value(QStringLiteral("id")).toString();
        step.title = map.value(QStringLiteral("title")).toString();
        step.detail = optionalText(map.value(QStringLiteral("detail")));
        step.status = fromRawValue<ChatProgressStepStatus>(map.value(QStringLiteral("status")).toString())
                          .value_or(ChatProgressStepStatus::pending);
        step.startedAtMs = epochMs(map.value(QStringLiteral("startedAtMs")));
        step.completedAtMs = epochMs(map.value(QStringLiteral("completedAtMs")));
        out.push_back(std::move(step));
    }
    return out;
}

QString ChatProcessCardsQml::formatDuration(double fromMs, double toMs) const {
    return ThinkingProcessCard::formatDuration(static_cast<int64_t>(fromMs), static_cast<int64_t>(toMs));
}

QVariant ChatProcessCardsQml::stillElapsedText(bool isStreaming, const QVariant& startedAtMs,
                                               const QVariant& completedAtMs) const {
    const auto text =
        ThinkingProcessCard::stillElapsedText(isStreaming, epochMs(startedAtMs), epochMs(completedAtMs));
    return text ? QVariant(*text) : QVariant();
}

double ChatProcessCardsQml::stillNowMs(bool isStreaming, const QVariant& startedAtMs,
                                       const QVariant& completedAtMs) const {
    return double(ThinkingProcessCard::stillNowMs(isStreaming, epochMs(startedAtMs), epochMs(completedAtMs)));
}

QString ChatProcessCardsQml::headlineText(bool isStreaming, const QVariant& elapsedText,
                                          const QVariant& toolSummary, const QVariant& stepList) const {
    return ThinkingProcessCard::headlineText(isStreaming, optionalText(elapsedText),
                                             optionalText(toolSummary), steps(stepList));
}

QString ChatProcessCardsQml::foldedStepsText(int hiddenCount) const {
    return ThinkingProcessCard::foldedStepsText(hiddenCount);
}

QVariant ChatProcessCardsQml::stepDurationText(const QVariant& step, double nowMs) const {
    const QVariantMap map = step.toMap();
    const auto started = epochMs(map.value(QStringLiteral("startedAtMs")));
    if (!started) {
        return {};
    }
    const auto completed = epochMs(map.value(QStringLiteral("completedAtMs")));
    return ThinkingProcessCard::formatDuration(*started, completed.value_or(static_cast<int64_t>(nowMs)));
}

QString ChatProcessCardsQml::toolChipLabel(const QString& summary) const {
    return ToolStepCard::toolChipLabel(summary);
}

bool ChatProcessCardsQml::isBlank(const QVariant& value) const {
    const auto text = optionalText(value);
    return !text || text::isBlank(*text);
}

} // namespace mirel::app
