#include "Session/ProfilesArea.h"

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
