#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include "Chat/ChatMessage.h"

namespace mirel::app {

// The texts of the thinking and tool-step cards, worked out from their inputs
// alone so that the cards only draw them.
namespace ThinkingProcessCard {
// At most this many step rows are shown; earlier ones fold into one line.
inline constexpr int maxShownSteps = 5;

// "42s", "1m", "1m 5s", "61m 1s": whole seconds from `fromMs` to `toMs`,
// truncated toward zero, with no hour unit; any negative difference is "0s".
QString formatDuration(int64_t fromMs, int64_t toMs);

// The elapsed text a still (not ticking) card shows: the turn's duration
// once it has ended with an end at or after its start, else none.
std::optional<QString> stillElapsedText(bool isStreaming, std::optional<int64_t> startedAtMs,
                                        std::optional<int64_t> completedAtMs);

// The time a still card measures running steps against: the end of the
// turn, else its start once it no longer streams, else 0.
int64_t stillNowMs(bool isStreaming, std::optional<int64_t> startedAtMs,
                   std::optional<int64_t> completedAtMs);

// The header's one line: "运行中 · 1m 5s · <step>", "思考中…", "已运行 42s",
// "执行过程 · <summary>" or "已思考". While streaming, the title of the last
// running step of the whole list follows after " · ".
QString headlineText(bool isStreaming, const std::optional<QString>& elapsedText,
                     const std::optional<QString>& toolSummary, const std::vector<ChatProgressStep>& steps);

// "已折叠较早的 3 个步骤" for three hidden steps.
QString foldedStepsText(int hiddenCount);
} // namespace ThinkingProcessCard

namespace ToolStepCard {
// The chip's tool name guessed from the summary: "bash", "write_file" or
// "read_file".
QString toolChipLabel(const QString& summary);
} // namespace ToolStepCard

// The same for QML as the singleton `ChatProcessCards`. Epoch milliseconds
// arrive as QML numbers (exact up to 2^53); absent values are undefined or
// null; steps are the maps of MessageListModel's progressSteps role.
class ChatProcessCardsQml : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ChatProcessCards)
    QML_SINGLETON
    Q_PROPERTY(int maxShownSteps READ maxShownSteps CONSTANT)
public:
    using QObject::QObject;

    int maxShownSteps() const { return ThinkingProcessCard::maxShownSteps; }
    Q_INVOKABLE QString formatDuration(double fromMs, double toMs) const;
    // Undefined when the card has no elapsed text.
    Q_INVOKABLE QVariant stillElapsedText(bool isStreaming, const QVariant& startedAtMs,
                                          const QVariant& completedAtMs) const;
    Q_INVOKABLE double stillNowMs(bool isStreaming, const QVariant& startedAtMs,
                                  const QVariant& completedAtMs) const;
    Q_INVOKABLE QString headlineText(bool isStreaming, const QVariant& elapsedText,
                                     const QVariant& toolSummary, const QVariant& steps) const;
    Q_INVOKABLE QString foldedStepsText(int hiddenCount) const;
    // A step row's duration: from its start to its end, or to `nowMs` while
    // it has none; undefined for a step that has not started.
    Q_INVOKABLE QVariant stepDurationText(const QVariant& step, double nowMs) const;
    Q_INVOKABLE QString toolChipLabel(const QString& summary) const;
    Q_INVOKABLE bool isBlank(const QVariant& text) const;

    static std::optional<int64_t> epochMs(const QVariant& value);
    static std::optional<QString> optionalText(const QVariant& value);
    static std::vector<ChatProgressStep> steps(const QVariant& list);
};

} // namespace mirel::app
