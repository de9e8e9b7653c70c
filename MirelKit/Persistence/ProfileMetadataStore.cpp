#include "Persistence/ProfileMetadataStore.h"

#include <QDir>
#include <QRegularExpression>

#include "Foundation/TextRules.h"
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
    QDateTime t = QDateTime::fromString(text, QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
    if (!t.isValid()) {
        throw JsonReadError("invalid date");
    }
    t.setTimeSpec(Qt::UTC);
    return t;
}

ProfileMetadataState defaultState() {
    return {{defaultDisplayName(), QString(), QStringLiteral("#2563EB"), nowWholeSeconds()}, {}};
}

std::optional<ProfileMetadataState> decodeState(const QByteArray& bytes) {
    try {
        const json root =
            parseJsonStrict(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
        JsonReader r(root, "profiles");
        const JsonReader u = r.object("user");
        ProfileMetadataState s;
        s.user = {u.requiredString("displayName"), u.requiredString("bio"),
                  u.requiredString("avatarColorHex"), parseDate(u.requiredString("updatedAt"))};
        for (const auto& [key, value] : r.requiredObject("bots").items()) {
            JsonReader b(value, "bots");
            s.bots[QString::fromStdString(key)] = {b.requiredString("id"), b.requiredString("roleBio"),
                                                   b.requiredEnum<BioSource>("bioSource"),
                                                   parseDate(b.requiredString("updatedAt"))};
        }
        return s;
    } catch (const std::exception&) {
        return std::nullopt;
    }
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

ProfileMetadataStore::ProfileMetadataStore(const QString& fileURL)
    : state_(fileURL, defaultState(), decodeState, encodeState, kMaxProfilesBytes) {}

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
