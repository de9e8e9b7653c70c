#include "Chat/GroupChatRouter.h"

#include <algorithm>
#include <map>

#include "Seams/TextRules.h"

namespace mirel::GroupChatRouter {

namespace {

// Replaces each code span (``` fences and single backtick spans) by one
// space; an unclosed fence swallows the rest, an unclosed single backtick
// stays as it is.
QString withoutCodeSpans(const QString& message) {
    const QString fence = QStringLiteral("```");
    QString out;
    out.reserve(message.size());
    qsizetype i = 0;
    while (i < message.size()) {
        if (QStringView(message).mid(i, 3) == fence) {
            const qsizetype close = message.indexOf(fence, i + 3);
            out += QLatin1Char(' ');
            if (close < 0) {
                return out;
            }
            i = close + 3;
        } else if (message[i] == QLatin1Char('`')) {
            const qsizetype close = message.indexOf(QLatin1Char('`'), i + 1);
            if (close < 0) {
                out += message[i];
                ++i;
            } else {
                out += QLatin1Char(' ');
                i = close + 1;
            }
        } else {
            out += message[i];
            ++i;
        }
    }
    return out;
}

bool isHandleCluster(QStringView cluster) {
    if (cluster == u"_" || cluster == u"-") {
        return true;
    }
    const char32_t c = text::firstScalar(cluster);
    return QChar::isLetter(c) || QChar::isNumber(c);
}

} // namespace

std::vector<QString> extractHandles(const QString& message) {
    const QString s = withoutCodeSpans(message);
    const auto b = text::graphemeBoundaries(s);
    const qsizetype n = static_cast<qsizetype>(b.size()) - 1;
    auto at = [&](qsizetype i) { return QStringView(s).mid(b[i], b[i + 1] - b[i]); };
    std::vector<QString> handles;
    qsizetype i = 0;
    while (i < n) {
        const bool start = at(i) == u"@" && (i == 0 || text::isWhitespaceCluster(at(i - 1)) ||
                                             text::isLineBreakCluster(at(i - 1)));
        if (!start) {
            ++i;
            continue;
        }
        qsizetype end = i + 1;
        while (end < n && isHandleCluster(at(end))) {
            ++end;
        }
        if (end == i + 1) {
            ++i;
            continue;
        }
        handles.push_back(s.mid(b[i + 1], b[end] - b[i + 1]).toLower());
        i = end;
    }
    return handles;
}

GroupRoutingDecision route(const QString& message, const std::vector<GroupBotMember>& members,
                           int maxConcurrent) {
    std::vector<const GroupBotMember*> enabled;
    std::map<QString, const GroupBotMember*> byHandle;
    for (const auto& m : members) {
        if (m.isEnabled) {
            enabled.push_back(&m);
        }
        byHandle.try_emplace(m.handle.toLower(), &m);
    }
    const auto handles = extractHandles(message);

    GroupRoutingDecision decision;
    std::vector<QString> chosen;
    if (std::find(handles.begin(), handles.end(), QStringLiteral("all")) != handles.end()) {
        for (const auto* m : enabled) {
            if (std::find(chosen.begin(), chosen.end(), m->id) == chosen.end()) {
                chosen.push_back(m->id);
            }
        }
        decision.matchedHandles = {QStringLiteral("all")};
    } else {
        for (const auto& h : handles) {
            auto it = byHandle.find(h);
            if (it == byHandle.end() || !it->second->isEnabled) {
                continue;
            }
            const GroupBotMember* m = it->second;
            if (std::find(chosen.begin(), chosen.end(), m->id) == chosen.end()) {
                chosen.push_back(m->id);
                decision.matchedHandles.push_back(m->handle);
            }
        }
    }

    if (!chosen.empty()) {
        const size_t keep = std::min(chosen.size(), static_cast<size_t>(std::max(0, maxConcurrent)));
        decision.truncatedCount = static_cast<int>(chosen.size() - keep);
        chosen.resize(keep);
        decision.targetBotIDs = std::move(chosen);
        return decision;
    }

    // Nobody addressed: the default responder, or the first enabled member.
    decision = GroupRoutingDecision{};
    decision.usedFallback = true;
    if (!enabled.empty()) {
        auto it =
            std::find_if(enabled.begin(), enabled.end(), [](const auto* m) { return m->isDefaultResponder; });
        decision.targetBotIDs = {(it != enabled.end() ? *it : enabled.front())->id};
    }
    return decision;
}

} // namespace mirel::GroupChatRouter
