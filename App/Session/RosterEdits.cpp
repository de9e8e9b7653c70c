#include "Session/RosterEdits.h"

#include <QRandomGenerator>

#include "L10n.h"
#include "Session/AppSession.h"
#include "Session/RosterArea.h"
#include "Session/RosterSync.h"
#include "Values/RelativeTimeLabel.h"

namespace mirel::app {

namespace {

const QString untaggedTitle = QStringLiteral("无标签");

QString trimmed(const QString& text) {
    return text.trimmed();
}

} // namespace

RosterEdits::RosterEdits(RosterArea& roster, ComponentLogger log) : roster_(roster), log_(std::move(log)) {}

RosterSync& RosterEdits::sync() const {
    return roster_.session().services().rosterSync();
}

QString RosterEdits::makeNewBotID() const {
    return makeNewBotID([] { return QRandomGenerator::global()->generate(); });
}

QString RosterEdits::makeNewBotID(const std::function<quint32()>& draw) const {
    for (;;) {
        const QString id = QStringLiteral("b-%1").arg(draw(), 8, 16, QLatin1Char('0'));
        if (!roster_.botsModel()->find(id)) {
            return id;
        }
    }
}

QString RosterEdits::createBot(const QString& name, bool isGroup, const QStringList& tags,
                               const QStringList& memberIDs, const QString& workspace,
                               const QString& iconColorHex) {
    const QString id = makeNewBotID();
    const QString workspaceName =
        workspace == design::L10n::Sidebar::defaultWorkspace() ? QString() : workspace;
    DemoBot bot(
        id, name, isGroup, MirelBotStatus::idle,
        relativeTimeLabel(QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc()),
        std::vector<QString>(tags.begin(), tags.end()), workspaceName, iconColorHex);
    for (const QString& tag : tags) {
        Q_EMIT botTagged(tag);
    }
    if (isGroup) {
        roster_.setGroupMembers(id, memberIDs);
    }
    roster_.appendBot(bot);
    roster_.persistNewBot(bot, isGroup ? memberIDs : QStringList());
    roster_.session().selectBot(id);
    return id;
}

void RosterEdits::editBot(const QString& id, const std::function<void(DemoBot&)>& edit) {
    std::vector<DemoBot> next = roster_.bots();
    for (DemoBot& bot : next) {
        if (bot.id == id) {
            edit(bot);
        }
    }
    roster_.setBots(std::move(next));
}

bool RosterEdits::renameBot(const QString& id, const QString& name) {
    const QString clean = trimmed(name);
    const DemoBot* found = roster_.botsModel()->find(id);
    if (clean.isEmpty() || !found) {
        return false;
    }
    editBot(id, [&](DemoBot& bot) { bot.name = clean; });
    const DemoBot bot = *roster_.botsModel()->find(id);
    sync().send(QStringLiteral("roster/upsertBot"), [bot](EngineClient& engine) {
        engine.upsertBot(bot.id, bot.name, bot.isGroup, std::nullopt, false, std::nullopt, bot.iconColorHex,
                         std::nullopt, std::nullopt);
    });
    log_.info(QStringLiteral("bot.renamed"), {{QStringLiteral("botId"), id}});
    return true;
}

bool RosterEdits::deleteBot(const QString& id) {
    if (!roster_.botsModel()->find(id)) {
        return false;
    }
    const bool wasCurrent = roster_.currentBotID() == id;
    // Its turn stops first; then its transcript, its binding and the bot go,
    // here and in the engine, so nothing of it is written again.
    QFuture<void> stopped = roster_.session().deleteBotTranscript(id);
    roster_.session().services().bindings().unbind(id);
    std::vector<DemoBot> next = roster_.bots();
    std::erase_if(next, [&](const DemoBot& bot) { return bot.id == id; });
    const qsizetype remaining = static_cast<qsizetype>(next.size());
    roster_.setBots(std::move(next));
    QStringList pins = roster_.pinnedBotIDs();
    pins.removeAll(id);
    roster_.setPinnedBotIDs(pins);
    roster_.dropFromGroups(id);
    sync().send(QStringLiteral("roster/deleteBot"), [id, stopped](EngineClient& engine) mutable {
        stopped.waitForFinished();
        engine.deleteBot(id);
    });
    if (wasCurrent && !roster_.bots().empty()) {
        roster_.session().selectBot(roster_.bots().front().id);
    }
    log_.info(QStringLiteral("bot.deleted"),
              {{QStringLiteral("botId"), id}, {QStringLiteral("remaining"), QString::number(remaining)}});
    return true;
}

void RosterEdits::moveBotToTag(const QString& id, const QString& tag) {
    if (!roster_.botsModel()->find(id)) {
        return;
    }
    const QString clean = trimmed(tag);
    std::vector<QString> tags;
    if (!clean.isEmpty() && clean != untaggedTitle) {
        Q_EMIT botTagged(clean);
        tags.push_back(clean);
    }
    editBot(id, [&](DemoBot& bot) { bot.tags = tags; });
    sync().send(QStringLiteral("roster/setBotTags"),
                [id, tags](EngineClient& engine) { engine.setBotTags(id, tags); });
    log_.info(QStringLiteral("bot.tag_moved"), {{QStringLiteral("botId"), id}});
}

void RosterEdits::moveBotToWorkspace(const QString& id, const QString& workspace) {
    if (!roster_.botsModel()->find(id)) {
        return;
    }
    const QString clean = trimmed(workspace);
    const QString name = clean == design::L10n::Sidebar::defaultWorkspace() ? QString() : clean;
    editBot(id, [&](DemoBot& bot) { bot.workspace = name; });
    const DemoBot bot = *roster_.botsModel()->find(id);
    const std::optional<RosterArea::WorkspaceTarget> target =
        name.isEmpty() ? std::nullopt
                       : std::optional<RosterArea::WorkspaceTarget>(roster_.workspaceTarget(name));
    sync().send(QStringLiteral("roster/upsertBot"), [bot, target](EngineClient& engine) {
        if (target) {
            engine.upsertWorkspace(target->id, target->name, target->path, false);
        }
        engine.upsertBot(bot.id, bot.name, bot.isGroup,
                         target ? std::optional<QString>(target->id) : std::nullopt, true, std::nullopt,
                         bot.iconColorHex, std::nullopt, std::nullopt);
    });
    log_.info(QStringLiteral("bot.workspace_moved"), {{QStringLiteral("botId"), id}});
}

void RosterEdits::setBotColor(const QString& id, const QString& hex) {
    if (!roster_.botsModel()->find(id)) {
        return;
    }
    editBot(id, [&](DemoBot& bot) { bot.iconColorHex = hex; });
    const DemoBot bot = *roster_.botsModel()->find(id);
    sync().send(QStringLiteral("roster/upsertBot"), [bot](EngineClient& engine) {
        engine.upsertBot(bot.id, bot.name, bot.isGroup, std::nullopt, false, std::nullopt, bot.iconColorHex,
                         std::nullopt, std::nullopt);
    });
    log_.info(QStringLiteral("bot.color_changed"), {{QStringLiteral("botId"), id}});
}

void RosterEdits::retagBots(const QString& from, const QString& to) {
    std::vector<DemoBot> next = roster_.bots();
    for (DemoBot& bot : next) {
        if (to.isEmpty()) {
            std::erase(bot.tags, from);
            continue;
        }
        std::vector<QString> renamed;
        for (const QString& tag : bot.tags) {
            const QString t = tag == from ? to : tag;
            if (std::find(renamed.begin(), renamed.end(), t) == renamed.end()) {
                renamed.push_back(t);
            }
        }
        bot.tags = std::move(renamed);
    }
    roster_.setBots(std::move(next));
}

} // namespace mirel::app
