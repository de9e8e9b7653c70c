#pragma once

#include <QByteArray>
#include <QColor>
#include <QSize>

namespace mirel::testing {

// Puts a PNG image of `size` filled with `color` alone on the clipboard (as
// "image/png", no text), as a screenshot tool leaves it; returns its bytes.
QByteArray putImageOnClipboard(QColor color = Qt::red, QSize size = {8, 6});

} // namespace mirel::testing
