#pragma once

#include <optional>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "Chat/ChatSlashCommands.h"
#include "Models/BotListModel.h"
#include "Models/RowListModel.h"
#include "Session/ComposerArea.h"

namespace mirel::app {

// One row of the composer's completion popover: a slash command (its
// trigger and summary) or a bot to mention (its name, colour and status).
struct ComposerCompletionRow {
    QString id;       // the command kind's raw value, or the bot id
    QString title;    // the trigger, or the bot's name
    QString summary;  // commands only
    QString colorHex; // mentions only
    MirelBotStatus status = MirelBotStatus::idle;

    friend bool operator==(const ComposerCompletionRow&, const ComposerCompletionRow&) = default;
};

// The popover's rows in order. Roles: id, title, summary, colorHex, status
// ("idle", "running", "waiting").
class ComposerCompletionRowModel
// moc reads no template base: it is shown RowListModel (by its full name, as
// the QML type registration wants), whose meta-object RowListModelOf shares,
// so that QML knows the model's count and get().
#ifdef Q_MOC_RUN
    : public mirel::app::RowListModel {
#else
    : public RowListModelOf<ComposerCompletionRow> {
#endif
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by ComposerCompletion.")
public:
    enum Role { IdRole = Qt::UserRole + 1, TitleRole, SummaryRole, ColorHexRole, StatusRole };
    Q_ENUM(Role)

    using RowListModelOf::RowListModelOf;

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

// The text edits of the composer's attach menu and of an accepted mention.
namespace ComposerDraftRules {
// "/" in front of the draft, unless it already starts with "/".
QString insertingSlashCommand(const QString& draft);
// "@" after an empty draft or one ending in a blank, else " @".
QString insertingMentionMarker(const QString& draft);
// Replaces the text from the draft's last "@" with "@" + name + " ";
// without an "@", appends that.
QString applyingMention(const QString& draft, const QString& name);
} // namespace ComposerDraftRules

// The slash-command and mention completion of one composer: the transient
// selection and dismissal, the rows matching the draft, and the three key
// actions the text view offers it. The draft itself belongs to the session:
// the view binds `draft` to it and writes every text this object asks for
// (draftChosen) back there; the change then comes back through `draft`,
// which resets the selection.
class ComposerCompletion : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString draft READ draft WRITE setDraft NOTIFY draftChanged)
    // When set, `draft` follows this composer's draft (without the text
    // passing through QML on every keystroke).
    Q_PROPERTY(mirel::app::ComposerArea* composer READ composer WRITE setComposer NOTIFY composerChanged)
    // The bots and groups that mentions are drawn from (groups are skipped).
    Q_PROPERTY(mirel::app::BotListModel* bots READ bots WRITE setBots NOTIFY botsChanged)
    Q_PROPERTY(mirel::app::ComposerCompletionRowModel* rows READ rows CONSTANT)
    // Commands take precedence: while any matches, the rows are commands.
    Q_PROPERTY(bool isCommandMode READ isCommandMode NOTIFY rowsChanged)
    Q_PROPERTY(int autocompleteCount READ autocompleteCount NOTIFY rowsChanged)
    // The stored selection; not kept in range (see selectedRow).
    Q_PROPERTY(
        int autocompleteIndex READ autocompleteIndex WRITE setAutocompleteIndex NOTIFY selectionChanged)
    // The stored selection clamped to the rows; 0 without rows.
    Q_PROPERTY(int selectedRow READ selectedRow NOTIFY selectionChanged)
    // Rows to show and not hidden by Escape for this very draft.
    Q_PROPERTY(bool isActive READ isActive NOTIFY activeChanged)

public:
    explicit ComposerCompletion(QObject* parent = nullptr);

    QString draft() const { return draft_; }
    // The first value only initialises; every later change resets the
    // selection and ends a dismissal made for another text.
    void setDraft(const QString& draft);
    ComposerArea* composer() const { return composer_; }
    void setComposer(ComposerArea* composer);
    BotListModel* bots() const { return bots_; }
    void setBots(BotListModel* bots);
    ComposerCompletionRowModel* rows() { return &rows_; }
    bool isCommandMode() const { return isCommandMode_; }
    int autocompleteCount() const { return rows_.count(); }
    int autocompleteIndex() const { return autocompleteIndex_; }
    void setAutocompleteIndex(int index);
    int selectedRow() const;
    bool isActive() const;
    const std::optional<QString>& dismissedForDraft() const { return dismissedForDraft_; }

    // Up and Down: wraps around the rows; false when the popover is not active.
    Q_INVOKABLE bool moveAutocomplete(int step);
    // Return and Tab: applies the selected row; false when none was applied.
    Q_INVOKABLE bool confirmAutocomplete();
    // Escape: hides the popover until the draft changes; false when it was
    // not active.
    Q_INVOKABLE bool dismissAutocomplete();
    // The pointer over a row selects it.
    Q_INVOKABLE void hoverRow(int row);
    // A click applies the row without touching the selection.
    Q_INVOKABLE void clickRow(int row);
    Q_INVOKABLE void applyMention(const QString& name);
    // The attach menu's two insertions.
    Q_INVOKABLE void insertSlashCommand();
    Q_INVOKABLE void insertMentionMarker();

Q_SIGNALS:
    void draftChanged();
    void composerChanged();
    void botsChanged();
    void rowsChanged();
    void selectionChanged();
    void activeChanged();
    // The text the draft should become.
    void draftChosen(const QString& text);

private:
    // True when the rows or the mode changed.
    bool recompute();
    void applyRow(int row);
    void updateActive();

    QString draft_;
    bool hasDraft_ = false;
    QPointer<ComposerArea> composer_;
    QMetaObject::Connection composerConnection_;
    QPointer<BotListModel> bots_;
    QMetaObject::Connection botsConnection_;
    ComposerCompletionRowModel rows_;
    bool isCommandMode_ = false;
    int autocompleteIndex_ = 0;
    std::optional<QString> dismissedForDraft_;
    bool wasActive_ = false;
};

} // namespace mirel::app
