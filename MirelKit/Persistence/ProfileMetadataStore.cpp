#include "Persistence/ProfileMetadataStore.h"

#include <QDir>
#include <QRegularExpression>

#include "Seams/TextRules.h"
#include "Protocol/JsonReader.h"

namespace mirel {

namespace {

using nlohmann::json;

constexpr qint64 kMaxProfilesBytes = 16LL * 1024 * 1024;

QString defaultDisplayName() {
    return QStringLiteral("我");
}

QDateTime nowWholeSeconds() {
    return QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
}

QString formatDate(const QDateTime& t) {
    return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

QDateTime parseDate(const QString& text) {
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z$"));
    if (!form.match(text).hasMatch()) {
        throw JsonReadError("date not in the form YYYY-MM-DDThh:mm:ssZ");
    }
    // Date and time are read apart and joined in UTC: a stamp read as local
    // time first would be lost whenever its text fell in a local
    // daylight-saving gap.
    const QDate date = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
    const QTime time = QTime::fromString(text.mid(11, 8), QStringLiteral("HH:mm:ss"));
    const QDateTime t(date, time, Qt::UTC);
    if (!date.isValid() || !time.isValid() || !t.isValid()) {
        throw JsonReadError("invalid date");
    }
    return t;
}

ProfileMetadataState defaultState() {
    return {{defaultDisplayName(), QString(), QStringLiteral("#2563EB"), nowWholeSeconds()}, {}};
}

// The profiles of the file; a user record or a bot's record that does not
// decode is left out (the user then reads as the default) and counted.
SharedFileState<ProfileMetadataState>::Decoded decodeState(const QByteArray& bytes) {
    json root;
    try {
        root = parseJsonStrict(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    } catch (const std::exception&) {
        return {};
    }
    if (!root.is_object()) {
        return {};
    }
    ProfileMetadataState s = defaultState();
    int unreadable = 0;
    try {
        const JsonReader u = JsonReader(root, "profiles").object("user");
        s.user = {u.requiredString("displayName"), u.requiredString("bio"),
                  u.requiredString("avatarColorHex"), parseDate(u.requiredString("updatedAt"))};
    } catch (const std::exception&) {
        ++unreadable;
    }
    const auto bots = root.find("bots");
    if (bots == root.end() || !bots->is_object()) {
        ++unreadable;
    } else {
        for (const auto& [key, value] : bots->items()) {
            try {
                JsonReader b(value, "bots");
                s.bots[QString::fromStdString(key)] = {b.requiredString("id"), b.requiredString("roleBio"),
                                                       b.requiredEnum<BioSource>("bioSource"),
                                                       parseDate(b.requiredString("updatedAt"))};
            } catch (const std::exception&) {
                ++unreadable;
            }
        }
    }
    return {std::move(s), unreadable};
}

QByteArray encodeState(const ProfileMetadataState& s) {
    json bots = json::object();
    for (const auto& [key, b] : s.bots) {
        bots[key.toStdString()] = {{"id", b.id.toStdString()},
                                   {"roleBio", b.roleBio.toStdString()},
                                   {"bioSource", rawValue(b.bioSource).toStdString()},
                                   {"updatedAt", formatDate(b.updatedAt).toStdString()}};
    }
    json root = {{"user",
                  {{"displayName", s.user.displayName.toStdString()},
                   {"bio", s.user.bio.toStdString()},
                   {"avatarColorHex", s.user.avatarColorHex.toStdString()},
                   {"updatedAt", formatDate(s.user.updatedAt).toStdString()}}},
                 {"bots", std::move(bots)}};
    return QByteArray::fromStdString(root.dump(2, ' ', false, json::error_handler_t::strict));
}

} // namespace

QString ProfileMetadataStore::defaultURL() {
    return QDir::homePath() + QStringLiteral("/.mirel/profiles.json");
}

ProfileMetadataStore::ProfileMetadataStore(const QString& fileURL, std::shared_ptr<LogSink> logger)
    : state_(fileURL, defaultState(), decodeState, encodeState, kMaxProfilesBytes, std::move(logger)) {}

UserProfileMetadata ProfileMetadataStore::userProfile() const {
    return state_.read([](const ProfileMetadataState& s) { return s.user; });
}

std::optional<BotProfileMetadata> ProfileMetadataStore::botProfile(const QString& botId) const {
    return state_.read([&](const ProfileMetadataState& s) -> std::optional<BotProfileMetadata> {
        auto it = s.bots.find(botId);
        if (it == s.bots.end()) {
            return std::nullopt;
        }
        return it->second;
    });
}

void ProfileMetadataStore::updateBotBio(const QString& botId, const QString& roleBio, BioSource source) {
    const BotProfileMetadata record{botId, text::trimmedWhitespaceAndNewlines(roleBio), source,
                                    nowWholeSeconds()};
    state_.update([&](ProfileMetadataState& s) {
        s.bots[botId] = record;
        return true;
    });
}

void ProfileMetadataStore::updateUserProfile(const UserProfileMetadata& profile) {
    QString name = text::trimmedWhitespaceAndNewlines(profile.displayName);
    if (name.isEmpty()) {
        name = defaultDisplayName();
    }
    const UserProfileMetadata record{name, text::trimmedWhitespaceAndNewlines(profile.bio),
                                     profile.avatarColorHex, nowWholeSeconds()};
    state_.update([&](ProfileMetadataState& s) {
        s.user = record;
        return true;
    });
}

} // namespace mirel
