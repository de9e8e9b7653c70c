#pragma once

#include <optional>

#include <QString>

namespace mirel {

// The hidden first turn that makes a new bot greet the user.
namespace BotOnboardingPrompt {

// README names tried in order.
inline constexpr const char* readmeNames[] = {"README.md", "readme.md", "README.MD", "README", "README.txt"};

// Most bytes read from a README; a longer file is read up to here and
// marked as cut.
inline constexpr qint64 maxReadmeBytes = 256 * 1024;

// The first README of the workspace that is a regular file inside the
// workspace (a link pointing out of it is skipped), valid UTF-8 and not blank;
// trimmed, and cut to `maxChars` characters plus "\n..." when longer. A
// negative limit counts as 0. Nothing when no README qualifies. Never throws.
std::optional<QString> readWorkspaceReadme(const QString& workspace, qsizetype maxChars);

// The instruction text for the bot's first turn.
QString buildPrompt(const QString& botName, const std::optional<QString>& workspaceName,
                    const std::optional<QString>& readmeExcerpt);

} // namespace BotOnboardingPrompt

} // namespace mirel
