#include "Views/ComposerCompletion.h"

namespace mirel::app {

QVariant ComposerCompletionRowModel::data(const QModelIndex& index, int role) const {
    const ComposerCompletionRow* row = rowAt(index);
    if (!row) {
        return {};
    }
    switch (role) {
    case IdRole:
        return row->id;
    case Qt::DisplayRole:
    case TitleRole:
        return row->title;
    case SummaryRole:
        return row->summary;
    case ColorHexRole:
        return row->colorHex;
    case StatusRole:
        return rawValue(row->status);
    default:
        return {};
    }
}

QHash<int, QByteArray> ComposerCompletionRowModel::roleNames() const {
    return {
        {IdRole, "id"},         {TitleRole, "title"}, {SummaryRole, "summary"}, {ColorHexRole, "colorHex"},
        {StatusRole, "status"},
    };
}

namespace ComposerDraftRules {

QString insertingSlashCommand(const QString& draft) {
    return draft.startsWith(QLatin1Char('/')) ? draft : QLatin1Char('/') + draft;
}

QString insertingMentionMarker(const QString& draft) {
    if (draft.isEmpty() || draft.endsWith(QLatin1Char(' '))) {
        return draft + QLatin1Char('@');
    }
    return draft + QStringLiteral(" @");
}

QString applyingMention(const QString& draft, const QString& name) {
    const qsizetype at = draft.lastIndexOf(QLatin1Char('@'));
    const QString kept = at < 0 ? draft : draft.left(at);
    return kept + QLatin1Char('@') + name + QLatin1Char(' ');
}

} // namespace ComposerDraftRules

ComposerCompletion::ComposerCompletion(QObject* parent) : QObject(parent) {}

void ComposerCompletion::setDraft(const QString& draft) {
    if (hasDraft_ && draft == draft_) {
        return;
    }
    const bool first = !hasDraft_;
    hasDraft_ = true;
    draft_ = draft;
    const int index = autocompleteIndex_;
    if (!first) {
        if (dismissedForDraft_ && *dismissedForDraft_ != draft_) {
            dismissedForDraft_.reset();
        }
        autocompleteIndex_ = 0;
    }
    const bool changed = recompute();
    Q_EMIT draftChanged();
    if (first || changed || index != autocompleteIndex_) {
        Q_EMIT selectionChanged();
    }
    updateActive();
}

void ComposerCompletion::setComposer(ComposerArea* composer) {
    if (composer_ == composer) {
        return;
    }
    disconnect(composerConnection_);
    composer_ = composer;
    if (composer_) {
        composerConnection_ =
            connect(composer_, &ComposerArea::draftChanged, this, [this] { setDraft(composer_->draft()); });
        setDraft(composer_->draft());
    }
    Q_EMIT composerChanged();
}

void ComposerCompletion::setBots(BotListModel* bots) {
    if (bots_ == bots) {
        return;
    }
    disconnect(botsConnection_);
    bots_ = bots;
    if (bots_) {
        botsConnection_ = connect(bots_, &RowListModel::rowsReplaced, this, [this] {
            recompute();
            Q_EMIT selectionChanged();
            updateActive();
        });
    }
    recompute();
    Q_EMIT botsChanged();
    Q_EMIT selectionChanged();
    updateActive();
}

void ComposerCompletion::setAutocompleteIndex(int index) {
    if (index == autocompleteIndex_) {
        return;
    }
    autocompleteIndex_ = index;
    Q_EMIT selectionChanged();
}

int ComposerCompletion::selectedRow() const {
    const int count = autocompleteCount();
    return count > 0 ? std::clamp(autocompleteIndex_, 0, count - 1) : 0;
}

bool ComposerCompletion::isActive() const {
    return autocompleteCount() > 0 && dismissedForDraft_ != draft_;
}

bool ComposerCompletion::recompute() {
    std::vector<ComposerCompletionRow> next;
    const auto commands = ChatSlashCommands::matchingCommands(draft_);
    const bool commandMode = !commands.empty();
    if (commandMode) {
        for (const auto& item : commands) {
            next.push_back({.id = item.id(), .title = item.trigger, .summary = item.summary, .colorHex = {}});
        }
    } else if (bots_ && draft_.contains(QLatin1Char('@'))) {
        // Without an "@" there is no mention to complete; skipping the scan
        // keeps long drafts cheap to type in.
        std::vector<MentionCandidate> candidates;
        for (const DemoBot& bot : bots_->rows()) {
            if (!bot.isGroup) {
                candidates.push_back({bot.id, bot.name});
            }
        }
        for (const auto& match : ChatSlashCommands::matchingMentions(draft_, candidates)) {
            const DemoBot* bot = bots_->find(match.id);
            next.push_back({.id = match.id,
                            .title = match.displayName,
                            .summary = {},
                            .colorHex = bot ? bot->iconColorHex : QString(),
                            .status = bot ? bot->status : MirelBotStatus::idle});
        }
    }
    // Typing on in a long draft mostly keeps the rows (none): the bindings
    // on them are not woken for that.
    if (next == rows_.rows() && commandMode == isCommandMode_) {
        return false;
    }
    isCommandMode_ = commandMode;
    rows_.setRows(std::move(next));
    Q_EMIT rowsChanged();
    return true;
}

void ComposerCompletion::updateActive() {
    const bool active = isActive();
    if (active != wasActive_) {
        wasActive_ = active;
        Q_EMIT activeChanged();
    }
}

bool ComposerCompletion::moveAutocomplete(int step) {
    const int count = autocompleteCount();
    if (count == 0 || dismissedForDraft_ == draft_) {
        return false;
    }
    const int next = ((selectedRow() + step) % count + count) % count;
    autocompleteIndex_ = next;
    Q_EMIT selectionChanged();
    return true;
}

bool ComposerCompletion::confirmAutocomplete() {
    if (autocompleteCount() == 0 || dismissedForDraft_ == draft_) {
        return false;
    }
    applyRow(selectedRow());
    setAutocompleteIndex(0);
    return true;
}

bool ComposerCompletion::dismissAutocomplete() {
    if (autocompleteCount() == 0 || dismissedForDraft_ == draft_) {
        return false;
    }
    dismissedForDraft_ = draft_;
    updateActive();
    return true;
}

void ComposerCompletion::hoverRow(int row) {
    if (row >= 0 && row < autocompleteCount()) {
        setAutocompleteIndex(row);
    }
}

void ComposerCompletion::clickRow(int row) {
    if (row >= 0 && row < autocompleteCount()) {
        applyRow(row);
    }
}

void ComposerCompletion::applyRow(int row) {
    const ComposerCompletionRow& chosen = rows_.rows()[size_t(row)];
    if (isCommandMode_) {
        Q_EMIT draftChosen(chosen.title + QLatin1Char(' '));
    } else {
        applyMention(chosen.title);
    }
}

void ComposerCompletion::applyMention(const QString& name) {
    Q_EMIT draftChosen(ComposerDraftRules::applyingMention(draft_, name));
}

void ComposerCompletion::insertSlashCommand() {
    const QString next = ComposerDraftRules::insertingSlashCommand(draft_);
    if (next != draft_) {
        Q_EMIT draftChosen(next);
    }
}

void ComposerCompletion::insertMentionMarker() {
    Q_EMIT draftChosen(ComposerDraftRules::insertingMentionMarker(draft_));
}

} // namespace mirel::app
