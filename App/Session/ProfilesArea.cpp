#include "Session/ProfilesArea.h"

#include "Seams/TextRules.h"
#include "Session/AppSession.h"

namespace mirel::app {

ProfilesArea::ProfilesArea(AppSession& session)
    : SessionArea(session), profileStore_(std::make_unique<ProfileMetadataStore>(
                                ProfileMetadataStore::defaultURL(), session.services().logger())) {}

QString ProfilesArea::userDisplayName() const {
    return profileStore_->userProfile().displayName;
}

QString ProfilesArea::userAvatarColorHex() const {
    return profileStore_->userProfile().avatarColorHex;
}

QVariantMap ProfilesArea::botProfile(const QString& botID) const {
    const std::optional<BotProfileMetadata> stored = profileStore_->botProfile(botID);
    if (!stored) {
        return {};
    }
    return {{QStringLiteral("roleBio"), stored->roleBio},
            {QStringLiteral("bioSource"), rawValue(stored->bioSource)}};
}

QVariantMap ProfilesArea::userProfile() const {
    const UserProfileMetadata user = profileStore_->userProfile();
    return {{QStringLiteral("displayName"), user.displayName},
            {QStringLiteral("bio"), user.bio},
            {QStringLiteral("avatarColorHex"), user.avatarColorHex}};
}

QString ProfilesArea::autoSummarizeBotBio(const QString& botID) {
    const DemoBot* bot = session().roster()->botsModel()->find(botID);
    std::optional<QString> workspace;
    if (bot) {
        const QString trimmed = text::trimmedWhitespaceAndNewlines(bot->workspace);
        if (!trimmed.isEmpty()) {
            workspace = trimmed;
        }
    }
    const QString summary = BotBioSummarizer::localFallbackSummary(bot ? bot->name : QStringLiteral("Bot"),
                                                                   workspace, session().messagesOfBot(botID));
    saveBotBio(botID, summary, BioSource::automatic);
    return summary;
}

void ProfilesArea::saveBotBio(const QString& botID, const QString& bio, BioSource source) {
    try {
        profileStore_->updateBotBio(botID, bio, source);
    } catch (const std::exception&) {
        // The store keeps the bio in memory; the next successful write saves it.
    }
    raiseRevision();
}

void ProfilesArea::saveUserProfile(const QString& displayName, const QString& bio,
                                   const std::optional<QString>& colorHex) {
    UserProfileMetadata user = profileStore_->userProfile();
    user.displayName = displayName;
    user.bio = bio;
    if (colorHex) {
        user.avatarColorHex = *colorHex;
    }
    try {
        profileStore_->updateUserProfile(user);
    } catch (const std::exception&) {
        // As for the bios: in effect in memory, written with the next save.
    }
    raiseRevision();
}

void ProfilesArea::saveUserProfile(const QString& displayName, const QString& bio, const QVariant& colorHex) {
    saveUserProfile(displayName, bio,
                    colorHex.isValid() && !colorHex.isNull() ? std::optional<QString>(colorHex.toString())
                                                             : std::nullopt);
}

UserInteractionSummary ProfilesArea::userInteractionSummary() const {
    std::vector<UserInteractionSummary::BotRow> rows;
    for (const DemoBot& bot : session().roster()->bots()) {
        const std::vector<ChatMessage>& messages = session().messagesOfBot(bot.id);
        const auto turns = std::count_if(messages.begin(), messages.end(),
                                         [](const ChatMessage& m) { return m.role == ChatRole::user; });
        rows.push_back({bot.name, bot.lastActiveAt, static_cast<int64_t>(turns)});
    }
    return UserInteractionSummary::compute(rows);
}

QVariantMap ProfilesArea::userInteractionOverview() const {
    const UserInteractionSummary summary = userInteractionSummary();
    QVariantMap out{{QStringLiteral("totalUserTurns"), QVariant::fromValue<qint64>(summary.totalUserTurns)}};
    if (summary.lastBotName) {
        out.insert(QStringLiteral("lastBotName"), *summary.lastBotName);
    }
    if (summary.lastInteractionAt) {
        out.insert(QStringLiteral("lastInteractionAt"), *summary.lastInteractionAt);
    }
    return out;
}

void ProfilesArea::setProfileRevision(int revision) {
    if (assign(profileRevision_, revision)) {
        Q_EMIT profileRevisionChanged();
    }
}

void ProfilesArea::setIdeProfileTarget(const std::optional<InspectorItem>& item) {
    if (assign(ideProfileTarget_, item)) {
        Q_EMIT ideProfileTargetChanged();
    }
}

void ProfilesArea::setIdeProfileTargetValue(const InspectorItem& item) {
    setIdeProfileTarget(item.id.isEmpty() ? std::nullopt : std::optional<InspectorItem>(item));
}

} // namespace mirel::app
