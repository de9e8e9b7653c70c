#pragma once

#include <optional>

#include <QPointer>

#include "Models/RowListModel.h"
#include "Models/SidebarListInputs.h"

namespace mirel::app {

// One row of the sidebar's bot list: a section header, a bot of a section,
// or the text an empty section shows.
struct SidebarRow {
    QString id;   // "h:" title, "b:" title ":" bot id, or "e:" title
    QString kind; // "header", "bot", "empty"
    QString sectionTitle;
    int sectionCount = 0;
    bool collapsed = false;
    QString botID;
    QString name;
    bool isGroup = false;
    QString status; // "idle", "running", "waiting"
    QString meta;
    QString tag;
    QString workspaceHint;
    QString colorHex;

    friend bool operator==(const SidebarRow&, const SidebarRow&) = default;
};

// The sidebar's bots filtered by the search text and grouped by tag, time
// or workspace (BotGrouping), flattened into one list of rows so that the
// list view creates only the rows in view. The bots, the workspace names,
// the custom tags and the folded sections come from the session's
// SidebarListInputs; the view sets the search text, the grouping and the
// sort. The rows are rebuilt when any of them changes. Roles: the fields of
// SidebarRow by name.
class SidebarListModel
#ifdef Q_MOC_RUN
    : public mirel::app::RowListModel {
#else
    : public RowListModelOf<SidebarRow> {
#endif
    Q_OBJECT
    QML_ELEMENT
    // The bots, workspace names, custom tags and folded sections.
    Q_PROPERTY(mirel::app::SidebarListInputs* inputs READ inputs WRITE setInputs NOTIFY inputsChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY inputsChanged)
    Q_PROPERTY(QString groupKind READ groupKind WRITE setGroupKind NOTIFY inputsChanged)
    Q_PROPERTY(QString timeSortMode READ timeSortMode WRITE setTimeSortMode NOTIFY inputsChanged)
    // Known workspace names in section order, as the inputs give them.
    Q_PROPERTY(QStringList workspaceNames READ workspaceNames NOTIFY inputsChanged)
    Q_PROPERTY(QString defaultWorkspaceTitle READ defaultWorkspaceTitle WRITE setDefaultWorkspaceTitle NOTIFY
                   inputsChanged)
    // Rows taken out, moved and put in are reported as ranges, not a reset,
    // so that a view keeps the items of the rows that stay; on by default.
    Q_PROPERTY(bool rangedChanges READ rangedChanges WRITE setRangedChanges NOTIFY inputsChanged)
    // While the search text is not blank, a section that keeps no bot is
    // left out, header and all (its rows are taken out, not kept at no
    // height); off by default, where such a section shows its empty line.
    Q_PROPERTY(bool leavesOutEmptiedSections READ leavesOutEmptiedSections WRITE setLeavesOutEmptiedSections
                   NOTIFY inputsChanged)
    // The number of sections shown (the empty state shows when there is none).
    Q_PROPERTY(int sectionCount READ sectionCount NOTIFY rowsReplaced)
    // The number of bots the search text keeps (each counted once).
    Q_PROPERTY(int botCount READ botCount NOTIFY rowsReplaced)

public:
    static inline const QString untaggedTitle = QStringLiteral("无标签");

    enum Role {
        IdRole = Qt::UserRole + 1,
        KindRole,
        SectionTitleRole,
        SectionCountRole,
        CollapsedRole,
        BotIDRole,
        NameRole,
        IsGroupRole,
        StatusRole,
        MetaRole,
        TagRole,
        WorkspaceHintRole,
        ColorHexRole,
    };
    Q_ENUM(Role)

    explicit SidebarListModel(QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    SidebarListInputs* inputs() const {
        return inputs_;
    }
    void setInputs(SidebarListInputs* inputs);
    QString searchText() const {
        return searchText_;
    }
    void setSearchText(const QString& text);
    QString groupKind() const {
        return groupKind_;
    }
    void setGroupKind(const QString& kind);
    QString timeSortMode() const {
        return timeSortMode_;
    }
    void setTimeSortMode(const QString& mode);
    QStringList workspaceNames() const {
        return workspaceNames_;
    }
    QString defaultWorkspaceTitle() const {
        return defaultWorkspaceTitle_;
    }
    void setDefaultWorkspaceTitle(const QString& title);
    bool leavesOutEmptiedSections() const {
        return leavesOutEmptiedSections_;
    }
    void setLeavesOutEmptiedSections(bool on);
    int sectionCount() const {
        return shown_.sectionCount;
    }
    int botCount() const {
        return shown_.botCount;
    }

    // Rebuilds the rows now. A change of an input rebuilds them too, once,
    // when the event loop next runs.
    Q_INVOKABLE void rebuild();

Q_SIGNALS:
    void inputsChanged();

private:
    template <typename T> void setInput(T& field, const T& value) {
        if (field != value) {
            field = value;
            Q_EMIT inputsChanged();
            inputsChangedRows();
        }
    }
    void scheduleRebuild();
    // Builds the rows of the bots the search keeps; a rebuild() first
    // marks them stale.
    void buildRows();
    // An input other than the search text changed: the next rebuild builds
    // the rows even when the search keeps the same bots.
    void inputsChangedRows() {
        rowsStale_ = true;
        scheduleRebuild();
    }

    void syncWorkspaceNames();
    // What each rebuild reads of every bot, taken once per roster.
    void indexBots();

    QPointer<SidebarListInputs> inputs_;
    std::vector<QMetaObject::Connection> inputConnections_;
    QString searchText_;
    QString groupKind_ = QStringLiteral("tag");
    QString timeSortMode_ = QStringLiteral("active");
    QStringList workspaceNames_;
    QString defaultWorkspaceTitle_;
    bool leavesOutEmptiedSections_ = false;
    bool rebuildScheduled_ = false;
    // Each bot as the rows read it, in roster order: its name and tags in
    // lower case, NUL-separated (for the search), its tags as a list (for
    // the grouping) and its row's status text, with the id, name and tags
    // they were made from (a new roster takes what it can from the last
    // one: most of its bots come back unchanged). Stale after the bots
    // change until the next rebuild.
    struct IndexedBot {
        QString id;
        QString name;
        std::vector<QString> sourceTags;
        QString folded;
        QStringList tags;
        QString status;
    };
    std::vector<IndexedBot> indexed_;
    bool indexStale_ = true;
    // Roster positions by bot id; when an id repeats, the rows look each
    // id up among the bots the search keeps instead (the last of them).
    QHash<QString, qsizetype> positionOf_;
    bool idsRepeat_ = false;
    // What the rows were built from and what they show: the roster
    // positions of the bots the search kept, whether the sections they
    // leave empty were left out, whether there were any, and the counts.
    struct Shown {
        std::vector<qsizetype> bots;
        bool leavesOutEmpty = false;
        bool emptySections = false;
        int sectionCount = 0;
        int botCount = 0;
    };
    Shown shown_;
    // Whether an input other than the search text changed since the rows
    // were built: a search step that keeps the same bots otherwise leaves
    // the rows as they are.
    bool rowsStale_ = true;
    // The rows shown before the last change of what the search keeps, and
    // what they were built from, while no other input changed since (none
    // otherwise): typing a letter and taking it back shows them again
    // without building them.
    std::optional<Shown> previous_;
    std::vector<SidebarRow> previousRows_;
};

} // namespace mirel::app
