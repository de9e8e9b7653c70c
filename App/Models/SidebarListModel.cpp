#include "Models/SidebarListModel.h"

#include <algorithm>
#include <utility>

#include "Layout/SidebarGrouping.h"
#include "Values/RelativeTimeLabel.h"

namespace mirel::app {

namespace {

QString statusText(MirelBotStatus status) {
    switch (status) {
    case MirelBotStatus::running:
        return QStringLiteral("running");
    case MirelBotStatus::waiting:
        return QStringLiteral("waiting");
    case MirelBotStatus::idle:
        break;
    }
    return QStringLiteral("idle");
}

// Whether one of the NUL-separated parts of `folded` holds `query`.
bool matchesOnePart(const QString& folded, const QString& query) {
    for (qsizetype start = 0; start <= folded.size();) {
        qsizetype end = folded.indexOf(QChar(0), start);
        if (end < 0) {
            end = folded.size();
        }
        if (QStringView(folded).sliced(start, end - start).contains(query)) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

} // namespace

SidebarListModel::SidebarListModel(QObject* parent) : RowListModelOf<SidebarRow>(parent) {
    // A search, a regrouping or a new roster keeps the rows (and the view
    // its items) of the bots that stay.
    setRangedChanges(true);
}

void SidebarListModel::setInputs(SidebarListInputs* inputs) {
    if (inputs_ == inputs) {
        return;
    }
    for (const auto& c : inputConnections_) {
        disconnect(c);
    }
    inputConnections_.clear();
    inputs_ = inputs;
    indexed_.clear();
    indexStale_ = true;
    rowsStale_ = true;
    if (inputs) {
        inputConnections_.push_back(connect(inputs, &SidebarListInputs::botsChanged, this, [this] {
            indexStale_ = true;
            inputsChangedRows();
        }));
        inputConnections_.push_back(connect(inputs, &SidebarListInputs::customTagsChanged, this,
                                            &SidebarListModel::inputsChangedRows));
        inputConnections_.push_back(connect(inputs, &SidebarListInputs::collapsedSectionsChanged, this,
                                            &SidebarListModel::inputsChangedRows));
        inputConnections_.push_back(connect(inputs, &SidebarListInputs::workspaceNamesChanged, this,
                                            &SidebarListModel::syncWorkspaceNames));
    }
    Q_EMIT inputsChanged();
    syncWorkspaceNames();
    rebuild();
}

void SidebarListModel::syncWorkspaceNames() {
    setInput(workspaceNames_, inputs_ ? inputs_->workspaceNames() : QStringList());
}

void SidebarListModel::setSearchText(const QString& text) {
    // Not an input that changes the rows by itself: what counts is which
    // bots it keeps.
    if (searchText_ != text) {
        searchText_ = text;
        Q_EMIT inputsChanged();
        scheduleRebuild();
    }
}
void SidebarListModel::setGroupKind(const QString& kind) {
    setInput(groupKind_, kind);
}
void SidebarListModel::setTimeSortMode(const QString& mode) {
    setInput(timeSortMode_, mode);
}
void SidebarListModel::setDefaultWorkspaceTitle(const QString& title) {
    setInput(defaultWorkspaceTitle_, title);
}
void SidebarListModel::setLeavesOutEmptiedSections(bool on) {
    setInput(leavesOutEmptiedSections_, on);
}

void SidebarListModel::scheduleRebuild() {
    // One rebuild for everything a roster read changes at once (its tags,
    // its bots, the current bot), after the read's own work on the main
    // thread.
    if (!rebuildScheduled_) {
        rebuildScheduled_ = true;
        QMetaObject::invokeMethod(this, &SidebarListModel::buildRows, Qt::QueuedConnection);
    }
}

void SidebarListModel::indexBots() {
    const std::vector<DemoBot>& all = inputs_->bots();
    // The last roster's entries, found by position (a roster mostly keeps
    // its order) or else by id; one whose bot kept its name and tags is
    // taken as it is.
    std::vector<IndexedBot> before = std::move(indexed_);
    const QHash<QString, qsizetype> beforeAt = std::move(positionOf_);
    indexed_.clear();
    indexed_.reserve(all.size());
    positionOf_.clear();
    positionOf_.reserve(qsizetype(all.size()));
    idsRepeat_ = false;
    for (size_t i = 0; i < all.size(); ++i) {
        const DemoBot& bot = all[i];
        IndexedBot* old = nullptr;
        if (i < before.size() && before[i].id == bot.id) {
            old = &before[i];
        } else if (const auto at = beforeAt.constFind(bot.id); at != beforeAt.constEnd() &&
                                                               size_t(*at) < before.size() &&
                                                               before[size_t(*at)].id == bot.id) {
            old = &before[size_t(*at)];
        }
        if (old && old->name == bot.name && old->sourceTags == bot.tags) {
            old->status = statusText(bot.status);
            indexed_.push_back(std::move(*old));
            old->id.clear(); // taken: a repeated id makes its own entry
        } else {
            QString text = bot.name.toLower();
            for (const QString& tag : bot.tags) {
                text += QChar(0) + tag.toLower();
            }
            indexed_.push_back(
                {bot.id, bot.name, bot.tags, std::move(text), bot.tagList(), statusText(bot.status)});
        }
        idsRepeat_ = idsRepeat_ || positionOf_.contains(bot.id);
        positionOf_.insert(bot.id, qsizetype(i));
    }
    indexStale_ = false;
}

void SidebarListModel::rebuild() {
    // An explicit call builds the rows whatever changed.
    rowsStale_ = true;
    buildRows();
}

void SidebarListModel::buildRows() {
    rebuildScheduled_ = false;
    if (!inputs_) {
        shown_ = Shown();
        previous_.reset();
        previousRows_.clear();
        setRows({});
        return;
    }
    const std::vector<DemoBot>& all = inputs_->bots();
    if (indexStale_ || indexed_.size() != all.size()) {
        // Once per roster: every key of a search reads them all.
        indexBots();
    }
    const QString query = searchText_.trimmed().toLower();
    std::vector<qsizetype> kept;
    kept.reserve(all.size());
    for (size_t i = 0; i < all.size(); ++i) {
        // The name and the tags apart: a query never spans two of them.
        if (query.isEmpty() || matchesOnePart(indexed_[i].folded, query)) {
            kept.push_back(qsizetype(i));
        }
    }
    const BotGroupMode mode = fromRawValue<BotGroupMode>(groupKind_).value_or(BotGroupMode::tag);
    // A search that keeps every bot still leaves out the emptied sections;
    // an empty one shows them. Whether a section is empty follows from the
    // bots alone.
    const bool leaveOutEmpty = leavesOutEmptiedSections_ && !query.isEmpty();
    auto sameRows = [&](const Shown& shown) {
        return kept == shown.bots && (leaveOutEmpty == shown.leavesOutEmpty || !shown.emptySections);
    };
    // The same bots as the rows show, and nothing else changed: the rows
    // stay. The time grouping's days and labels count from now, so its
    // rows are always built afresh.
    if (!rowsStale_ && mode != BotGroupMode::time && sameRows(shown_)) {
        return;
    }
    // The rows shown now are kept for a step back to their bots (a key
    // taken back), unless they were built from other inputs or count the
    // time from an earlier now; a step back takes them instead of building
    // them again.
    const bool reusable = !rowsStale_ && mode != BotGroupMode::time;
    rowsStale_ = false;
    if (reusable && previous_ && sameRows(*previous_)) {
        std::vector<SidebarRow> back = std::exchange(previousRows_, rows());
        std::swap(*previous_, shown_);
        setRows(std::move(back));
        return;
    }
    if (reusable) {
        previousRows_ = rows();
        previous_ = std::move(shown_);
    } else {
        previousRows_.clear();
        previous_.reset();
    }
    shown_ = Shown{kept, leaveOutEmpty, false, 0, int(kept.size())};
    std::vector<const DemoBot*> bots;
    bots.reserve(kept.size());
    for (qsizetype i : kept) {
        bots.push_back(&all[size_t(i)]);
    }
    const bool byCreation = timeSortMode_ == QStringLiteral("created");
    auto keyDate = [byCreation](const DemoBot& bot) { return byCreation ? bot.createdAt : bot.lastActiveAt; };
    if (mode == BotGroupMode::time) {
        std::stable_sort(bots.begin(), bots.end(),
                         [&](const DemoBot* a, const DemoBot* b) { return keyDate(*a) > keyDate(*b); });
    }
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime nowUtc = QDateTime::currentDateTimeUtc();
    QHash<QString, qsizetype> keptPositionOf;
    if (idsRepeat_) {
        for (qsizetype i : kept) {
            keptPositionOf.insert(all[size_t(i)].id, i);
        }
    }
    const QHash<QString, qsizetype>& positionOf = idsRepeat_ ? keptPositionOf : positionOf_;
    std::vector<BotGroupInput> groupInputs;
    groupInputs.reserve(bots.size());
    for (const DemoBot* bot : bots) {
        // Days count only for the time grouping (and cost a time-zone
        // conversion each).
        groupInputs.push_back(
            BotGroupInput{bot->id, indexed_[size_t(bot - all.data())].tags, bot->workspace,
                          mode == BotGroupMode::time ? BotGrouping::daysSinceActive(keyDate(*bot), now) : 0});
    }
    const std::vector<BotGroupSection> sections = BotGrouping::group(
        groupInputs, mode, workspaceNames_, inputs_->customTags(), untaggedTitle, defaultWorkspaceTitle_);
    std::vector<SidebarRow> rows;
    rows.reserve(bots.size() + sections.size() * 2);
    int shownSections = 0;
    for (const BotGroupSection& section : sections) {
        if (section.botIDs.isEmpty()) {
            shown_.emptySections = true;
            if (leaveOutEmpty) {
                continue;
            }
        }
        ++shownSections;
        const bool collapsed =
            mode == BotGroupMode::workspace && inputs_->collapsedSections().contains(section.title);
        SidebarRow header;
        header.id = QStringLiteral("h:") + section.title;
        header.kind = QStringLiteral("header");
        header.sectionTitle = section.title;
        header.sectionCount = int(section.botIDs.size());
        header.collapsed = collapsed;
        rows.push_back(header);
        if (collapsed) {
            continue;
        }
        if (section.botIDs.isEmpty()) {
            SidebarRow empty;
            empty.id = QStringLiteral("e:") + section.title;
            empty.kind = QStringLiteral("empty");
            empty.sectionTitle = section.title;
            rows.push_back(empty);
            continue;
        }
        for (const QString& id : section.botIDs) {
            const auto found = positionOf.constFind(id);
            if (found == positionOf.constEnd()) {
                continue;
            }
            const DemoBot& bot = all[size_t(*found)];
            SidebarRow row;
            row.id = QStringLiteral("b:") + section.title + QLatin1Char(':') + bot.id;
            row.kind = QStringLiteral("bot");
            row.sectionTitle = section.title;
            row.botID = bot.id;
            row.name = bot.name;
            row.isGroup = bot.isGroup;
            row.status = indexed_[size_t(*found)].status;
            row.meta = mode == BotGroupMode::time ? relativeTimeLabel(keyDate(bot), nowUtc) : bot.meta;
            row.colorHex = bot.iconColorHex;
            if (mode == BotGroupMode::tag) {
                const QString ws = bot.workspace.trimmed();
                if (!ws.isEmpty() && ws != defaultWorkspaceTitle_) {
                    row.workspaceHint = ws;
                }
            } else if (!bot.tags.empty()) {
                row.tag = bot.tags.front();
            }
            rows.push_back(std::move(row));
        }
    }
    shown_.sectionCount = shownSections;
    setRows(std::move(rows));
}

QVariant SidebarListModel::data(const QModelIndex& index, int role) const {
    const SidebarRow* row = rowAt(index);
    if (!row) {
        return {};
    }
    switch (role) {
    case IdRole:
        return row->id;
    case KindRole:
        return row->kind;
    case SectionTitleRole:
        return row->sectionTitle;
    case SectionCountRole:
        return row->sectionCount;
    case CollapsedRole:
        return row->collapsed;
    case BotIDRole:
        return row->botID;
    case Qt::DisplayRole:
    case NameRole:
        return row->name;
    case IsGroupRole:
        return row->isGroup;
    case StatusRole:
        return row->status;
    case MetaRole:
        return row->meta;
    case TagRole:
        return row->tag;
    case WorkspaceHintRole:
        return row->workspaceHint;
    case ColorHexRole:
        return row->colorHex;
    default:
        return {};
    }
}

QHash<int, QByteArray> SidebarListModel::roleNames() const {
    return {{IdRole, "id"},
            {KindRole, "kind"},
            {SectionTitleRole, "sectionTitle"},
            {SectionCountRole, "sectionCount"},
            {CollapsedRole, "collapsed"},
            {BotIDRole, "botID"},
            {NameRole, "name"},
            {IsGroupRole, "isGroup"},
            {StatusRole, "status"},
            {MetaRole, "meta"},
            {TagRole, "tag"},
            {WorkspaceHintRole, "workspaceHint"},
            {ColorHexRole, "colorHex"}};
}

} // namespace mirel::app
