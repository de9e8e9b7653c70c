#pragma once

#include <array>
#include <optional>
#include <vector>

#include "Protocol/WireEnum.h"
#include <QString>

namespace mirel {

enum class SlashCommandKind { clear, compact, newGroup, fail };

template <> struct EnumTexts<SlashCommandKind> {
    static constexpr std::string_view name = "slash command";
    static constexpr std::array<EnumText<SlashCommandKind>, 4> cases{{
        {SlashCommandKind::clear, "clear"},
        {SlashCommandKind::compact, "compact"},
        {SlashCommandKind::newGroup, "new-group"},
        {SlashCommandKind::fail, "fail"},
    }};
};

// One row of the command catalogue; its identity is the kind's raw value.
struct SlashCommandItem {
    SlashCommandKind kind;
    QString trigger; // what the user types, e.g. "/clear"
    QString summary; // the one-line description shown beside it

    QString id() const { return rawValue(kind); }
    friend bool operator==(const SlashCommandItem&, const SlashCommandItem&) = default;
};

// A bot that can be mentioned with "@" and its display name.
struct MentionCandidate {
    QString id;
    QString displayName;

    friend bool operator==(const MentionCandidate&, const MentionCandidate&) = default;
};

// The text rules behind slash-command and mention completion. All scanning
// is over user-perceived characters; none of these fails.
namespace ChatSlashCommands {

// The four commands, in their fixed order.
const std::vector<SlashCommandItem>& catalog();

// The rows a partial command (no white space yet) could become.
std::vector<SlashCommandItem> matchingCommands(const QString& input);

// The command a draft starts with: its first word, matched exactly.
std::optional<SlashCommandKind> parseLeadingCommand(const QString& text);

// The mention being typed at the end of the text: the text after the last
// "@" when that "@" starts a mention and nothing after it is white space.
std::optional<QString> activeMentionQuery(const QString& text);

// Candidates whose name starts with the active query, ignoring case.
std::vector<MentionCandidate> matchingMentions(const QString& text,
                                               const std::vector<MentionCandidate>& candidates);

// Ids of the candidates mentioned in a finished text, in order of first
// mention, without repeats; the longest matching name wins at each "@".
std::vector<QString> extractMentionedIDs(const QString& text,
                                         const std::vector<MentionCandidate>& candidates);

} // namespace ChatSlashCommands

} // namespace mirel
