#include "Settings/TarnwellService.h"

#include "Seams/TextRules.h"
#include "Settings/Defaults.h"

namespace mirel {

QString TarnwellService::defaultBaseURL() {
    return QStringLiteral("https://api.tarnwell.com");
}

QString TarnwellService::baseURL(const Defaults& defaults) {
    QString stored =
        text::trimmedWhitespaceAndNewlines(defaults.stringValue(QString::fromLatin1(baseURLKey)));
    while (stored.endsWith(u'/')) {
        stored.chop(1);
    }
    return stored.isEmpty() ? defaultBaseURL() : stored;
}

} // namespace mirel
