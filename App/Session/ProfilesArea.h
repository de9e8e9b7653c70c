#pragma once

#include <memory>
#include <optional>

#include <QVariantMap>

#include "Persistence/BotBioSummarizer.h"
#include "Persistence/ProfileMetadataStore.h"
#include "Session/SessionArea.h"
#include "Values/SessionValues.h"

namespace mirel::app {

// The bot and user profiles: their store, the revision the views watch, the
// profile the IDE layout shows in its sheet, and the profile pages' writes
// and figures. Every write raises profileRevision by one, also when the
// store failed to write its file (the new values stay in effect in memory
// and reach the file with the next write that succeeds); such a failure is
// dropped.
class ProfilesArea : public mirel::app::SessionArea {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of the session.")

    Q_PROPERTY(
        int profileRevision READ profileRevision WRITE setProfileRevision NOTIFY profileRevisionChanged)
    // The item with no id while no sheet shows a profile.
    Q_PROPERTY(mirel::app::InspectorItem ideProfileTarget READ ideProfileTargetValue WRITE
                   setIdeProfileTargetValue NOTIFY ideProfileTargetChanged)

public:
    // The store on profiles.json in the state folder.
    explicit ProfilesArea(AppSession& session);

    ProfileMetadataStore& profileStore() { return *profileStore_; }
    int profileRevision() const { return profileRevision_; }
    void setProfileRevision(int revision);
    const std::optional<InspectorItem>& ideProfileTarget() const { return ideProfileTarget_; }
    void setIdeProfileTarget(const std::optional<InspectorItem>& item);
    InspectorItem ideProfileTargetValue() const { return ideProfileTarget_.value_or(InspectorItem()); }
    // The item with no id clears the target.
    void setIdeProfileTargetValue(const InspectorItem& item);
    // The stored user profile's display name and avatar colour ("我" and
    // "#2563EB" by default); read profileRevision too to follow edits.
    Q_INVOKABLE QString userDisplayName() const;
    Q_INVOKABLE QString userAvatarColorHex() const;
    // The bot's stored profile as {roleBio, bioSource ("auto" or "manual")},
    // an empty map when none is stored.
    Q_INVOKABLE QVariantMap botProfile(const QString& botID) const;
    // The stored user profile as {displayName, bio, avatarColorHex}.
    Q_INVOKABLE QVariantMap userProfile() const;

    // A local summary of the bot's role from its name, workspace and
    // messages (the session's messagesOfBot; "Bot" and no workspace for an
    // id of no bot), stored as its bio with source auto; returns it
    // untrimmed. No language model is asked.
    Q_INVOKABLE QString autoSummarizeBotBio(const QString& botID);
    // Stores the bio (trimmed by the store) with its source.
    void saveBotBio(const QString& botID, const QString& bio, BioSource source);
    // The profile page's save: source manual.
    Q_INVOKABLE void saveManualBotBio(const QString& botID, const QString& bio) {
        saveBotBio(botID, bio, BioSource::manual);
    }
    // Replaces the stored name and bio and, when one is given, the avatar
    // colour (stored as given, unchecked); the store trims and puts "我"
    // in place of a blank name. From QML an undefined or null colour keeps
    // the stored one.
    void saveUserProfile(const QString& displayName, const QString& bio,
                         const std::optional<QString>& colorHex);
    Q_INVOKABLE void saveUserProfile(const QString& displayName, const QString& bio,
                                     const QVariant& colorHex);
    // The user's interaction overview over the session's bots, in their
    // order: the latest active bot (the first of equals) and the number of
    // user messages of the current bot and of the cached transcripts.
    UserInteractionSummary userInteractionSummary() const;
    // The same for QML: {lastBotName, lastInteractionAt, totalUserTurns},
    // the first two absent when there is no bot.
    Q_INVOKABLE QVariantMap userInteractionOverview() const;

    // When the sheet showing the profile closes.
    Q_INVOKABLE void clearIdeProfileTarget() { setIdeProfileTarget(std::nullopt); }

Q_SIGNALS:
    void profileRevisionChanged();
    void ideProfileTargetChanged();

private:
    void raiseRevision() { setProfileRevision(profileRevision_ + 1); }

    std::unique_ptr<ProfileMetadataStore> profileStore_;
    int profileRevision_ = 0;
    std::optional<InspectorItem> ideProfileTarget_;
};

} // namespace mirel::app
