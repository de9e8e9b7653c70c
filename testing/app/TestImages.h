#pragma once

#include <QByteArray>
#include <QColor>
#include <QSize>

namespace mirel::testing {

// A PNG file's bytes: an image of `size` filled with `color`.
QByteArray pngBytes(QColor color = Qt::red, QSize size = {40, 30});

// Puts such a PNG alone on the clipboard (as "image/png", no text), as a
// screenshot tool leaves it; returns its bytes.
QByteArray putImageOnClipboard(QColor color = Qt::red, QSize size = {8, 6});

} // namespace mirel::testing
