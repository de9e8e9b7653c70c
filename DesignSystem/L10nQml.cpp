#include "L10nQml.h"

#include <cmath>
#include <limits>

#include <QJSEngine>

#include "L10n.h"

namespace mirel::design {

QString L10nSettingsGroup::coldStart(qint64 ms) const {
    return L10n::Settings::coldStart(ms);
}

QString L10nSettingsGroup::rss(double bytes) const {
    quint64 whole = 0;
    if (std::isfinite(bytes) && bytes > 0) {
        whole = bytes >= static_cast<double>(std::numeric_limits<quint64>::max())
                    ? std::numeric_limits<quint64>::max()
                    : static_cast<quint64>(bytes);
    }
    return L10n::Settings::rss(whole);
}

QString L10nChatGroup::simulatedReply(qint64 characterCount) const {
    return L10n::Chat::simulatedReply(characterCount);
}

L10nQml::L10nQml(QObject* parent) : QObject(parent) {
    int count = 0;
    const L10n::Entry* entries = L10n::entries(&count);
    for (int i = 0; i < count; ++i) {
        const QString groupName = QString::fromLatin1(entries[i].group);
        MirelConstantMap*& map = groups_[groupName];
        if (!map) {
            if (groupName == QLatin1String("Settings")) {
                map = new L10nSettingsGroup(this);
            } else if (groupName == QLatin1String("Chat")) {
                map = new L10nChatGroup(this);
            } else {
                map = new MirelConstantMap(this);
            }
        }
        map->insert(QString::fromLatin1(entries[i].name), entries[i].text());
    }
}

L10nQml* L10nQml::create(QQmlEngine*, QJSEngine*) {
    // The texts never change, so one table serves every engine.
    static L10nQml* instance = new L10nQml();
    QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
    return instance;
}

QQmlPropertyMap* L10nQml::group(const char* name) const {
    return groups_.value(QString::fromLatin1(name));
}

} // namespace mirel::design
