#include "Chat/ChatSlashCommands.h"

#include <algorithm>

#include "Seams/TextRules.h"

namespace mirel {

namespace ChatSlashCommands {

namespace {

// A text cut into its grapheme clusters.
struct Clusters {
    QString text;
    std::vector<qsizetype> b;
    explicit Clusters(QString s) : text(std::move(s)), b(text::graphemeBoundaries(text)) {}
    qsizetype size() const { return static_cast<qsizetype>(b.size()) - 1; }
    QStringView at(qsizetype i) const { return QStringView(text).mid(b[i], b[i + 1] - b[i]); }
};

bool containsWhitespace(const Clusters& c) {
    for (qsizetype i = 0; i < c.size(); ++i) {
        if (text::isWhitespaceCluster(c.at(i))) {
            return true;
        }
    }
    return false;
}

// "@" at the start of the text or right after white space.
bool isMentionStart(const Clusters& c, qsizetype i) {
    return c.at(i) == u"@" && (i == 0 || text::isWhitespaceCluster(c.at(i - 1)));
}

// Grapheme-wise prefix test of lower-cased clusters, so that "e" is not a
// prefix of "é" written with a combining accent.
bool hasClusterPrefix(const Clusters& whole, qsizetype from, const Clusters& prefix) {
    if (prefix.size() > whole.size() - from) {
        return false;
    }
    for (qsizetype i = 0; i < prefix.size(); ++i) {
        if (whole.at(from + i).toString().toLower() != prefix.at(i).toString().toLower()) {
            return false;
        }
    }
    return true;
}

} // namespace

const std::vector<SlashCommandItem>& catalog() {
    static const std::vector<SlashCommandItem> items = {
        {SlashCommandKind::clear, QStringLiteral("/clear"), QStringLiteral("清空当前会话上下文")},
        {SlashCommandKind::compact, QStringLiteral("/compact"), QStringLiteral("压缩会话记忆")},
        {SlashCommandKind::newGroup, QStringLiteral("/new-group"), QStringLiteral("新建多 Bot 群聊")},
        {SlashCommandKind::fail, QStringLiteral("/fail"), QStringLiteral("模拟失败（调试）")},
    };
    return items;
}

std::vector<SlashCommandItem> matchingCommands(const QString& input) {
    const QString trimmed = text::trimmedWhitespaceAndNewlines(input);
    // No trigger starts with a text longer than itself: a long draft that
    // opens with "/" is not split into graphemes on every keystroke.
    static const qsizetype longest = [] {
        qsizetype n = 0;
        for (const auto& item : catalog()) {
            n = std::max(n, item.trigger.size());
        }
        return n;
    }();
    if (!trimmed.startsWith(QLatin1Char('/')) || trimmed.size() > longest ||
        containsWhitespace(Clusters(trimmed))) {
        return {};
    }
    std::vector<SlashCommandItem> out;
    for (const auto& item : catalog()) {
        if (item.trigger.startsWith(trimmed)) {
            out.push_back(item);
        }
    }
    return out;
}

std::optional<SlashCommandKind> parseLeadingCommand(const QString& text) {
    const QString trimmed = text::trimmedWhitespaceAndNewlines(text);
    if (!trimmed.startsWith(QLatin1Char('/'))) {
        return std::nullopt;
    }
    // The trimmed text starts with a non-blank, so the first word runs from
    // the start to the first white-space character.
    const Clusters c(trimmed);
    qsizetype end = 0;
    while (end < c.size() && !text::isWhitespaceCluster(c.at(end))) {
        ++end;
    }
    const QString word = trimmed.left(c.b[end]);
    for (const auto& item : catalog()) {
        if (item.trigger == word) {
            return item.kind;
        }
    }
    return std::nullopt;
}

std::optional<QString> activeMentionQuery(const QString& text) {
    // Only the text from the last line feed before the last "@" can hold the
    // answer: no grapheme spans a line feed (it stands alone, or ends a CR
    // LF, and either way is a line break), and a line feed after the "@"
    // ends any mention. So a long draft is split into graphemes only from
    // there, the line feed included, on every keystroke.
    const qsizetype lastAt = text.lastIndexOf(QLatin1Char('@'));
    if (lastAt < 0) {
        return std::nullopt;
    }
    const qsizetype from = std::max<qsizetype>(0, text.lastIndexOf(QLatin1Char('\n'), lastAt));
    const Clusters c(text.mid(from));
    qsizetype at = -1;
    for (qsizetype i = c.size() - 1; i >= 0; --i) {
        if (c.at(i) == u"@") {
            at = i;
            break;
        }
    }
    if (at < 0 || !isMentionStart(c, at)) {
        return std::nullopt;
    }
    for (qsizetype i = at + 1; i < c.size(); ++i) {
        if (text::isWhitespaceCluster(c.at(i)) || text::isLineBreakCluster(c.at(i))) {
            return std::nullopt;
        }
    }
    return text.mid(from + c.b[at + 1]);
}

std::vector<MentionCandidate> matchingMentions(const QString& text,
                                               const std::vector<MentionCandidate>& candidates) {
    const auto query = activeMentionQuery(text);
    if (!query) {
        return {};
    }
    if (query->isEmpty()) {
        return candidates;
    }
    const Clusters q(*query);
    std::vector<MentionCandidate> out;
    for (const auto& candidate : candidates) {
        if (hasClusterPrefix(Clusters(candidate.displayName), 0, q)) {
            out.push_back(candidate);
        }
    }
    return out;
}

std::vector<QString> extractMentionedIDs(const QString& text,
                                         const std::vector<MentionCandidate>& candidates) {
    const Clusters c(text);
    std::vector<Clusters> names;
    names.reserve(candidates.size());
    for (const auto& candidate : candidates) {
        names.emplace_back(candidate.displayName);
    }
    std::vector<QString> ids;
    qsizetype i = 0;
    while (i < c.size()) {
        if (!isMentionStart(c, i)) {
            ++i;
            continue;
        }
        qsizetype best = -1;
        for (size_t k = 0; k < candidates.size(); ++k) {
            // A nameless bot cannot be mentioned: its empty name would match
            // every "@".
            if (names[k].size() == 0 || !hasClusterPrefix(c, i + 1, names[k])) {
                continue;
            }
            if (best < 0 || names[k].size() > names[static_cast<size_t>(best)].size()) {
                best = static_cast<qsizetype>(k);
            }
        }
        if (best < 0) {
            ++i;
            continue;
        }
        const QString& id = candidates[static_cast<size_t>(best)].id;
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) {
            ids.push_back(id);
        }
        i += 1 + names[static_cast<size_t>(best)].size();
    }
    return ids;
}

} // namespace ChatSlashCommands

} // namespace mirel
