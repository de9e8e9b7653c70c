#pragma once

#include <vector>

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include "Values/SessionValues.h"

namespace mirel::app {

// One bot or group chat as the views show it. `workspace` is a workspace
// name (empty for the default workspace); readers may also match a root's
// id. `iconColorHex` is "#" and six hexadecimal digits, "#8E8E93" when the
// user chose none. QML reads the bot with no id as "no bot".
struct DemoBot {
    Q_GADGET
    QML_VALUE_TYPE(demoBot)
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(bool isGroup MEMBER isGroup)
    Q_PROPERTY(mirel::app::MirelBotStatuses::MirelBotStatus status MEMBER status)
    Q_PROPERTY(QString meta MEMBER meta)
    Q_PROPERTY(QStringList tags READ tagList)
    Q_PROPERTY(QString workspace MEMBER workspace)
    Q_PROPERTY(QString iconColorHex MEMBER iconColorHex)
    Q_PROPERTY(QDateTime createdAt MEMBER createdAt)
    Q_PROPERTY(QDateTime lastActiveAt MEMBER lastActiveAt)

public:
    static inline const QString defaultColorHex = QStringLiteral("#8E8E93");

    DemoBot() = default;
    // Memberwise, in field order; both dates default to now.
    DemoBot(QString id, QString name, bool isGroup, MirelBotStatus status, QString meta,
            std::vector<QString> tags, QString workspace, QString iconColorHex,
            QDateTime createdAt = QDateTime::currentDateTimeUtc(),
            QDateTime lastActiveAt = QDateTime::currentDateTimeUtc())
        : id(std::move(id)), name(std::move(name)), isGroup(isGroup), status(status), meta(std::move(meta)),
          tags(std::move(tags)), workspace(std::move(workspace)), iconColorHex(std::move(iconColorHex)),
          createdAt(std::move(createdAt)), lastActiveAt(std::move(lastActiveAt)) {}

    QString id;
    QString name;
    bool isGroup = false;
    MirelBotStatus status = MirelBotStatus::idle;
    QString meta; // the row's secondary text
    std::vector<QString> tags;
    QString workspace;
    QString iconColorHex = defaultColorHex;
    QDateTime createdAt;
    QDateTime lastActiveAt;

    QStringList tagList() const { return QStringList(tags.begin(), tags.end()); }
    friend bool operator==(const DemoBot&, const DemoBot&) = default;
};

} // namespace mirel::app
