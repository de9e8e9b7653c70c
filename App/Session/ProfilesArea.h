#pragma once

#include <memory>
#include <optional>

#include "Persistence/ProfileMetadataStore.h"
#include "Session/SessionArea.h"
#include "Values/SessionValues.h"

namespace mirel::app {

// The bot and user profiles: their store, the revision the views watch, and
// the profile the IDE layout shows in its sheet.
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
    // When the sheet showing the profile closes.
    Q_INVOKABLE void clearIdeProfileTarget() { setIdeProfileTarget(std::nullopt); }

Q_SIGNALS:
    void profileRevisionChanged();
    void ideProfileTargetChanged();

private:
    std::unique_ptr<ProfileMetadataStore> profileStore_;
    int profileRevision_ = 0;
    std::optional<InspectorItem> ideProfileTarget_;
};

} // namespace mirel::app
