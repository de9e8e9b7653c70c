#include "Seams/LogEvent.h"

#include <QDateTime>

namespace mirel {

QString logTimestampNow() {
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

} // namespace mirel
