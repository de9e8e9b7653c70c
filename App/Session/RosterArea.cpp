#include "RosterArea.h"

namespace mirel::app {

RosterArea::RosterArea(AppSession& session)
    : SessionArea(session), currentBotIDBox_(std::make_shared<LockBox<QString>>(QString())) {
    setBots({DemoBot(placeholderBotID, placeholderBotName, false, MirelBotStatus::idle, QString(), {},
                     QString(), DemoBot::defaultColorHex)});
    setCurrentBotID(placeholderBotID);
}

void RosterArea::setBots(std::vector<DemoBot> bots) {
    bots_.setRows(std::move(bots));
    refreshCurrentBot();
}

void RosterArea::appendBot(DemoBot bot) {
    std::vector<DemoBot> next = bots_.rows();
    next.push_back(std::move(bot));
    setBots(std::move(next));
}

void RosterArea::setCurrentBotID(const QString& id) {
    if (!assign(currentBotID_, id)) {
        return;
    }
    currentBotIDBox_->set(id);
    Q_EMIT currentBotIDChanged();
    refreshCurrentBot();
}

void RosterArea::refreshCurrentBot() {
    const DemoBot* found = bots_.find(currentBotID_);
    std::optional<DemoBot> next = found ? std::optional<DemoBot>(*found) : std::nullopt;
    if (assign(currentBot_, next)) {
        Q_EMIT currentBotChanged();
    }
    if (assign(isGroupChat_, currentBot_ && currentBot_->isGroup)) {
        Q_EMIT isGroupChatChanged();
    }
}

void RosterArea::setPinnedBotIDs(const QStringList& ids) {
    if (assign(pinnedBotIDs_, ids)) {
        Q_EMIT pinnedBotIDsChanged();
    }
}

void RosterArea::setCustomTags(const QStringList& tags) {
    if (assign(customTags_, tags)) {
        Q_EMIT customTagsChanged();
    }
}

QStringList RosterArea::collapsedWorkspaceSectionList() const {
    return QStringList(collapsedWorkspaceSections_.begin(), collapsedWorkspaceSections_.end());
}

void RosterArea::toggleWorkspaceSectionCollapsed(const QString& title) {
    if (!collapsedWorkspaceSections_.erase(title)) {
        collapsedWorkspaceSections_.insert(title);
    }
    Q_EMIT collapsedWorkspaceSectionsChanged();
}

void RosterArea::setShowsAllBots(bool shows) {
    if (assign(showsAllBots_, shows)) {
        Q_EMIT showsAllBotsChanged();
    }
}

void RosterArea::setAllBotsQuery(const QString& query) {
    if (assign(allBotsQuery_, query)) {
        Q_EMIT allBotsQueryChanged();
    }
}

void RosterArea::setAllBotsGroup(SidebarGroupKind kind) {
    if (assign(allBotsGroup_, kind)) {
        Q_EMIT allBotsGroupChanged();
    }
}

void RosterArea::setBotStatus(const QString& botID, MirelBotStatus status) {
    const DemoBot* found = bots_.find(botID);
    if (!found || found->status == status) {
        return;
    }
    std::vector<DemoBot> next = bots_.rows();
    for (DemoBot& bot : next) {
        if (bot.id == botID) {
            bot.status = status;
            break;
        }
    }
    setBots(std::move(next));
}

bool RosterArea::acknowledge(const QString& botID, const QString& messageID) {
    QString& seen = acknowledgedMessageIDs_[botID];
    if (seen == messageID) {
        return false;
    }
    seen = messageID;
    return true;
}

bool RosterArea::makeCurrent(const QString& botID) {
    if (!bots_.find(botID)) {
        return false;
    }
    setCurrentBotID(botID);
    if (!pinnedBotIDs_.contains(botID)) {
        setPinnedBotIDs(pinnedBotIDs_ + QStringList{botID});
    }
    std::vector<DemoBot> next = bots_.rows();
    for (DemoBot& bot : next) {
        if (bot.id == botID) {
            bot.lastActiveAt = QDateTime::currentDateTimeUtc();
            break;
        }
    }
    setBots(std::move(next));
    return true;
}

QString RosterArea::relativeTimeLabel(const QDateTime& date, const QDateTime& now) {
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
