#pragma once

#include <functional>

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include "Logging/ComponentLogger.h"
#include "Values/DemoBot.h"

namespace mirel::app {

class RosterArea;
class RosterSync;

// The changes the user makes to the bots, owned by RosterArea: creating,
// renaming, deleting, moving (to a tag, to a workspace), recolouring and
// retagging. Each changes the roster's list at once and is sent to the
// engine through the session's RosterSync, in order.
class RosterEdits : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of the roster.")

public:
    RosterEdits(RosterArea& roster, ComponentLogger log);

    // An id no bot of the roster has: "b-" and eight hexadecimal digits,
    // drawn again on a collision. `draw` gives the 32 random bits of each try.
    QString makeNewBotID() const;
    QString makeNewBotID(const std::function<quint32()>& draw) const;
    // Builds the bot from the new-bot sheet's validated draft (the workspace
    // given as a workspace's name), appends it, stores it and makes it
    // current. Returns its id.
    Q_INVOKABLE QString createBot(const QString& name, bool isGroup, const QStringList& tags,
                                  const QStringList& memberIDs, const QString& workspace,
                                  const QString& iconColorHex);
    // Trimmed; false (nothing changes) for an empty name or an unknown id.
    Q_INVOKABLE bool renameBot(const QString& id, const QString& name);
    // Removes the bot, its pin and its transcript file, asks the engine to
    // delete it and makes another bot current when it was current.
    Q_INVOKABLE bool deleteBot(const QString& id);
    // A blank tag or "无标签" clears the bot's tags; any other tag becomes
    // its only tag (and a custom tag when it was not one).
    // (moveBot(id:toTag:) and moveBot(id:toWorkspace:) take the same types,
    // so they carry their target in the name.)
    Q_INVOKABLE void moveBotToTag(const QString& id, const QString& tag);
    // `workspace` is a workspace name; the default workspace's label (or the
    // empty text) stands for the default workspace.
    Q_INVOKABLE void moveBotToWorkspace(const QString& id, const QString& workspace);
    Q_INVOKABLE void setBotColor(const QString& id, const QString& hex);
    // The bots carrying tag `from` carry `to` instead (once each); an empty
    // `to` drops the tag. Local only: the tag's own change is sent to the
    // engine by the sidebar.
    void retagBots(const QString& from, const QString& to);

Q_SIGNALS:
    // A bot was given `tag` (the sidebar adopts it as a custom tag).
    void botTagged(const QString& tag);

private:
    void editBot(const QString& id, const std::function<void(DemoBot&)>& edit);
    RosterSync& sync() const;

    RosterArea& roster_;
    ComponentLogger log_;
};

} // namespace mirel::app
