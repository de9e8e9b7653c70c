#include "Values/RelativeTimeLabel.h"

namespace mirel::app {

QString relativeTimeLabel(const QDateTime& date, const QDateTime& now) {
    const qint64 seconds = date.secsTo(now);
    if (seconds < 60) {
        return QStringLiteral("刚刚");
    }
    if (seconds <= 3599) {
        return QString::number(seconds / 60) + QLatin1Char('m');
    }
    if (seconds >= 86400) {
        return QString::number(seconds / 86400) + QLatin1Char('d');
    }
    return QString::number(seconds / 3600) + QLatin1Char('h');
}

} // namespace mirel::app
