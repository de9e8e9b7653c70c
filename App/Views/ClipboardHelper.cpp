#include "Views/ClipboardHelper.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace mirel::app {

void ClipboardHelper::setText(const QString& text) const {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    // Plain text only: no rich-text or other flavours ride along.
    auto* data = new QMimeData;
    data->setText(text);
    clipboard->setMimeData(data);
}

QString ClipboardHelper::text() const {
    return QGuiApplication::clipboard()->text();
}

} // namespace mirel::app
