#pragma once

#include <QDateTime>
#include <QString>

namespace mirel::app {

// How long ago `date` was at `now`, as a bot row's meta text: "刚刚" below a
// minute (future dates too), else whole minutes + "m" up to an hour, whole
// hours + "h" below a day, whole days + "d".
QString relativeTimeLabel(const QDateTime& date, const QDateTime& now);

} // namespace mirel::app
