#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "Values/SessionValues.h"

namespace mirel::app {

// The choices the composer's toolbar menus offer: the permission presets
// with their titles, the model catalogue's names, and the short engine tag
// of the model label.
class ComposerChoices : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    // The presets in declaration order.
    Q_PROPERTY(QVariantList presets READ presets CONSTANT)
    // The word before " · " in the model label while mirel-server runs.
    Q_PROPERTY(QString mirelServerTag READ mirelServerTag CONSTANT)

public:
    using QObject::QObject;

    static inline const QString mirelServerTagText = QStringLiteral("mirel");

    QVariantList presets() const;
    QString mirelServerTag() const { return mirelServerTagText; }
    Q_INVOKABLE QString presetTitle(int preset) const;
    Q_INVOKABLE QString presetRawValue(int preset) const;
    // The catalogue at its default place, opened afresh: the built-in
    // models, then the user's own.
    Q_INVOKABLE QStringList modelDisplayNames() const;
};

} // namespace mirel::app
