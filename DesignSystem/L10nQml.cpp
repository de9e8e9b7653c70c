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

L10nQml* L10nQml::create(QQmlEngine*, QJSEngine*) {
    // The texts never change, so one table serves every engine.
    static L10nQml* instance = new L10nQml();
    QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
    return instance;
}

} // namespace mirel::design
