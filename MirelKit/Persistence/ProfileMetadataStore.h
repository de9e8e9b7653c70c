#pragma once

#include <map>
#include <optional>

#include <QDateTime>
#include <QString>

#include "Seams/SharedFileState.h"
#include "Protocol/WireEnum.h"

namespace mirel {

// Where a bot's role bio came from. `automatic` is stored as "auto".
enum class BioSource { automatic, manual };

template <> struct EnumTexts<BioSource> {
    static constexpr std::string_view name = "bio source";
    static constexpr std::array<EnumText<BioSource>, 2> cases{{
        {BioSource::automatic, "auto"},
        {BioSource::manual, "manual"},
    }};
};

struct UserProfileMetadata {
    QString displayName;
    QString bio;
    QString avatarColorHex; // stored as given, never checked
    QDateTime updatedAt;    // whole seconds, UTC

    friend bool operator==(const UserProfileMetadata&, const UserProfileMetadata&) = default;
};

struct BotProfileMetadata {
    QString id;
    QString roleBio;
    BioSource bioSource = BioSource::automatic;
    QDateTime updatedAt;

    friend bool operator==(const BotProfileMetadata&, const BotProfileMetadata&) = default;
};

struct ProfileMetadataState {
    UserProfileMetadata user;
    std::map<QString, BotProfileMetadata> bots;

    friend bool operator==(const ProfileMetadataState&, const ProfileMetadataState&) = default;
};

// The user's profile and the bots' role bios, in one file
// (~/.mirel/profiles.json). Loading never fails: a missing or undecodable
// file gives the default state ("我", no bio, "#2563EB", no bots) and nothing
// is written until the first update. A record that does not decode (the
// user's or one bot's) is left out and the others load; the first update
// then sets the file as it was aside beside it (WARN "state.set_aside" to
// `logger`) before writing.
//
// Other stores on the same file (another panel, another process) are not
// undone: each update re-reads the file under a folder lock before it
// writes, and reads pick up a file another store replaced. Once an update
// returns, with or without an error, reads show it; an error
// (std::runtime_error) means only that the file was not written.
class ProfileMetadataStore final {
public:
    static QString defaultURL();
    explicit ProfileMetadataStore(const QString& fileURL, std::shared_ptr<LogSink> logger = nullptr);

    const QString& fileURL() const { return state_.path(); }

    UserProfileMetadata userProfile() const;
    std::optional<BotProfileMetadata> botProfile(const QString& botId) const;
    // Stores the trimmed bio (an empty one too) with the source and now.
    void updateBotBio(const QString& botId, const QString& roleBio, BioSource source);
    // Trims name and bio (a blank name becomes "我"), keeps the colour as
    // given and stamps now; the given updatedAt is not used.
    void updateUserProfile(const UserProfileMetadata& profile);

private:
    SharedFileState<ProfileMetadataState> state_;
};

} // namespace mirel
