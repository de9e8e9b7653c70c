#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QThreadPool>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "Models/BoardTaskListModel.h"
#include "Persistence/TaskBoardStore.h"
#include "Workspace/FileNode.h"

namespace mirel::app {

class AppSession;

// The state and actions of one task board panel: the current conversation's
// checklist (its scope is the current bot's or group's id), kept in the
// panel's own TaskBoardStore on ~/.mirel/task-boards.json.
//
// The store writes its whole file on every change, so its changes run on the
// panel's worker, one at a time in the order asked; its reads are in memory
// and run here. A change the user makes
// on a card shows at once (the panel applies it to its copy of the list
// while the store writes), and once every call asked has ended the list is
// read back from the store, which then also shows what another store on the
// same file changed. A write that fails is not kept: the store drops it, the
// list is shown as the file holds it, and the notice says the board was not
// saved (with a WARN "save_failed").
//
// Made by the panel view, one per panel; its state lives as long as the view.
class TaskBoardPanelHost : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(mirel::app::AppSession* session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(mirel::app::BoardTaskListModel* cards READ cards CONSTANT)
    // "" for every status, else a status's raw text.
    Q_PROPERTY(QString filterStatus READ filterStatus WRITE setFilterStatus NOTIFY filterStatusChanged)
    Q_PROPERTY(bool showsComposer READ showsComposer NOTIFY showsComposerChanged)
    Q_PROPERTY(QString newTitle READ newTitle WRITE setNewTitle NOTIFY newTitleChanged)
    Q_PROPERTY(QString newAssignee READ newAssignee WRITE setNewAssignee NOTIFY newAssigneeChanged)
    // Empty when no notice is shown.
    Q_PROPERTY(QString bannerNotice READ bannerNotice NOTIFY bannerNoticeChanged)
    Q_PROPERTY(int taskCount READ taskCount NOTIFY countsChanged)
    Q_PROPERTY(int doneCount READ doneCount NOTIFY countsChanged)
    // The number of tasks in each status, in status order.
    Q_PROPERTY(QVariantList statusCounts READ statusCounts NOTIFY countsChanged)
    // The names of the single bots (no groups), in roster order.
    Q_PROPERTY(QStringList memberBotNames READ memberBotNames NOTIFY memberBotNamesChanged)
    // True while store calls are under way.
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    explicit TaskBoardPanelHost(QObject* parent = nullptr);
    // On `fileURL` instead of TaskBoardStore::defaultURL().
    TaskBoardPanelHost(const QString& fileURL, QObject* parent);
    ~TaskBoardPanelHost() override;

    AppSession* session() const { return session_; }
    void setSession(AppSession* session);
    BoardTaskListModel* cards() { return &cards_; }
    QString filterStatus() const;
    void setFilterStatus(const QString& status);
    bool showsComposer() const { return showsComposer_; }
    QString newTitle() const { return newTitle_; }
    void setNewTitle(const QString& title);
    QString newAssignee() const { return newAssignee_; }
    void setNewAssignee(const QString& name);
    QString bannerNotice() const { return bannerNotice_; }
    int taskCount() const { return int(tasks_.size()); }
    int doneCount() const;
    QVariantList statusCounts() const;
    QStringList memberBotNames() const;
    bool busy() const { return pending_ > 0; }
    // The current scope's tasks as shown (unfiltered).
    const std::vector<BoardTaskItem>& tasks() const { return tasks_; }

    Q_INVOKABLE void reload();
    // "新建": opens or closes the add bar, choosing the first single bot as
    // the assignee when none is chosen.
    Q_INVOKABLE void toggleComposer();
    Q_INVOKABLE void commitNewTask();
    Q_INVOKABLE void advance(const QString& taskID);
    Q_INVOKABLE void remove(const QString& taskID);
    // An empty name takes the assignee away.
    Q_INVOKABLE void assign(const QString& taskID, const QString& name);
    // Moves the task to in progress and sends it into the conversation.
    Q_INVOKABLE void dispatch(const QString& taskID);
    // Sends the request for a checklist that extraction can read.
    Q_INVOKABLE void requestDecomposition();
    Q_INVOKABLE void extractFromLatestReply();
    Q_INVOKABLE void importWorkspaceBoard();
    Q_INVOKABLE void dismissNotice() { setBannerNotice({}); }

    // The folders an import looks in, in the order of the roots: a root's
    // folder from `urls`, else the path of a "dir:" id; roots with neither
    // give none.
    static std::vector<QString> boardFolders(const std::vector<FileNode>& roots,
                                             const std::map<QString, QString>& urls);
    // `tasks` followed by the extracted items whose titles no task of
    // `tasks` bears; the second value is how many were appended.
    static std::pair<std::vector<BoardTaskItem>, int>
    mergeExtracted(const std::vector<BoardTaskItem>& tasks, const std::vector<BoardTaskItem>& extracted);

Q_SIGNALS:
    void sessionChanged();
    void filterStatusChanged();
    void showsComposerChanged();
    void newTitleChanged();
    void newAssigneeChanged();
    void bannerNoticeChanged();
    void countsChanged();
    void memberBotNamesChanged();
    void busyChanged();

private:
    // A store call on the worker; what it gives is a notice for `after`.
    using StoreCall = std::function<QString(TaskBoardStore&)>;
    // What a store call ended with: its notice or the reason its write
    // failed, and the scope's tasks after it.
    struct Done {
        QString notice;
        std::optional<QString> failure;
        std::vector<BoardTaskItem> tasks;
    };

    QString scopeID() const;
    // Runs `call` on the worker, hands what it gave to `after` on the main
    // thread, and shows the scope as the store holds it once no other call
    // is queued.
    void queue(StoreCall call, std::function<void(const QString&)> after = {});
    // Applies `edit` to the shown copy of the list at once.
    void editShown(const std::function<void(std::vector<BoardTaskItem>&)>& edit);
    void showTasks(std::vector<BoardTaskItem> tasks);
    void refreshCards();
    void setBannerNotice(const QString& text);
    void saveFailed(const QString& reason);
    void setShowsComposer(bool shows);
    void followSession();

    QPointer<AppSession> session_;
    // Read here, changed on the worker; it takes its own lock.
    std::shared_ptr<TaskBoardStore> store_;
    std::vector<BoardTaskItem> tasks_;
    BoardTaskListModel cards_;
    std::optional<BoardTaskStatus> filterStatus_;
    bool showsComposer_ = false;
    QString newTitle_;
    QString newAssignee_;
    QString bannerNotice_;
    int pending_ = 0;
    QThreadPool worker_;
    std::vector<QMetaObject::Connection> followed_;
};

} // namespace mirel::app
