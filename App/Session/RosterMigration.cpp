#include "Session/RosterMigration.h"

#include <map>
#include <set>

#include <QFile>

#include "Seams/AtomicFile.h"

namespace mirel::app::RosterMigration {

namespace {

QString trimmed(const QString& text) {
    return text.trimmed();
}

std::optional<QString> optionalText(const QString& text) {
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace

// The one-time move of the five older per-kind files into the engine
// roster. Judgement on what the move leaves open:
//  - It runs before the first roster read of every engine until it has
//    succeeded once; success writes the marker file (empty, 0600) beside the
//    older files, and the files themselves are left in place.
//  - The engine owns the roster: a workspace id, tag name or bot id the
//    engine already lists is not sent again, so older local state never
//    overwrites what the engine holds.
//  - An engine that refuses any of the sends (the plain engine answers
//    NOT_SUPPORTED) or fails on the way leaves no marker, so the move is
//    tried again against the next engine; the sends are upserts, so a
//    repeat after a partial move does no harm.
//  - With all five files empty there is nothing to move: the marker is
//    written at once.
bool migrateIfNeeded(EngineClient& engine, const UserStatePersistenceStore& store, const QString& marker,
                     const ComponentLogger& log) {
    if (QFile::exists(marker)) {
        return false;
    }
    const std::vector<PersistedWorkspaceEntry> workspaces = store.loadWorkspaces();
    const std::map<QString, QString> names = store.loadBotNames();
    const std::map<QString, QString> colors = store.loadBotColors();
    const PersistedBotTagsState tags = store.loadBotTags();
    const std::map<QString, QString> botWorkspaces = store.loadBotWorkspaces();
    const bool nothing = workspaces.empty() && names.empty() && colors.empty() && tags.customTags.empty() &&
                         tags.botTags.empty() && botWorkspaces.empty();
    int sentBots = 0;
    if (!nothing) {
        try {
            const RosterSnapshot current = engine.rosterSnapshot();
            std::set<QString> knownWorkspaces, knownTags, knownBots;
            for (const auto& w : current.workspaces)
                knownWorkspaces.insert(w.id);
            for (const auto& t : current.tags)
                knownTags.insert(t.name);
            for (const auto& b : current.bots)
                knownBots.insert(b.id);
            std::map<QString, const PersistedWorkspaceEntry*> byName;
            for (const PersistedWorkspaceEntry& w : workspaces) {
                byName.emplace(w.name, &w);
                if (!knownWorkspaces.contains(w.id)) {
                    engine.upsertWorkspace(w.id, w.name, optionalText(w.path), false);
                }
            }
            for (const QString& tag : tags.customTags) {
                if (!trimmed(tag).isEmpty() && !knownTags.contains(tag)) {
                    engine.createTag(tag);
                }
            }
            std::set<QString> ids;
            for (const auto& [id, _] : names)
                ids.insert(id);
            for (const auto& [id, _] : colors)
                ids.insert(id);
            for (const auto& [id, _] : tags.botTags)
                ids.insert(id);
            for (const auto& [id, _] : botWorkspaces)
                ids.insert(id);
            for (const QString& id : ids) {
                if (trimmed(id).isEmpty() || knownBots.contains(id)) {
                    continue;
                }
                const auto name = names.find(id);
                const auto color = colors.find(id);
                const auto botTags = tags.botTags.find(id);
                const auto workspace = botWorkspaces.find(id);
                std::optional<QString> workspaceID;
                std::optional<QString> workspacePath;
                if (workspace != botWorkspaces.end() && !workspace->second.isEmpty()) {
                    const auto entry = byName.find(workspace->second);
                    workspaceID = entry != byName.end() ? entry->second->id : workspace->second;
                    if (entry != byName.end()) {
                        workspacePath = optionalText(entry->second->path);
                    }
                }
                engine.upsertBot(
                    id, name != names.end() && !trimmed(name->second).isEmpty() ? name->second : id, false,
                    workspaceID, true, workspacePath,
                    color != colors.end() ? std::optional<QString>(color->second) : std::nullopt,
                    botTags != tags.botTags.end() ? std::optional<std::vector<QString>>(botTags->second)
                                                  : std::nullopt,
                    std::nullopt);
                ++sentBots;
            }
        } catch (...) {
            log.warn(QStringLiteral("roster_migration_failed"),
                     {{QStringLiteral("code"),
                       failureCode(std::current_exception(), MirelErrorCode::runtimeCrashed)}});
            return false;
        }
    }
    try {
        writeFileAtomically(marker, QByteArray(), 0600);
    } catch (const std::exception& e) {
        log.warn(QStringLiteral("roster_migration_marker_failed"),
                 {{QStringLiteral("reason"), QString::fromUtf8(e.what())}});
        return false;
    }
    log.info(QStringLiteral("roster_migrated"),
             {{QStringLiteral("workspaces"), QString::number(workspaces.size())},
              {QStringLiteral("tags"), QString::number(tags.customTags.size())},
              {QStringLiteral("bots"), QString::number(sentBots)}});
    return true;
}

} // namespace mirel::app::RosterMigration
