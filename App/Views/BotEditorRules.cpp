#include "Views/BotEditorRules.h"

#include <set>

#include <QPointer>
#include <QQmlEngine>

#include "Seams/TextRules.h"
#include "Layout/BotDraftValidator.h"
#include "Models/BotListModel.h"
#include "Models/WorkspaceRootListModel.h"
#include "Session/WorkspaceArea.h"

namespace mirel::app {

namespace {

const QString kName = QStringLiteral("name");
const QString kKind = QStringLiteral("kind");
const QString kTags = QStringLiteral("tags");
const QString kRawTags = QStringLiteral("rawTags");
const QString kMemberIDs = QStringLiteral("memberIDs");
const QString kWorkspace = QStringLiteral("workspace");
const QString kIconColorHex = QStringLiteral("iconColorHex");

} // namespace

QStringList BotEditorRulesQml::palette() {
    return BotDraftValidator::allowedColorHexes();
}

QString BotEditorRulesQml::defaultColorHex() {
    return BotDraftValidator::allowedColorHexes().first();
}

QColor BotEditorRulesQml::paintedColor(const QString& hex) {
    const QString clean = text::trimmedWhitespaceAndNewlines(hex).toUpper();
    if (clean.isEmpty() || clean == defaultColorHex()) {
        return QColor::fromRgbF(0.13f, 0.79f, 0.54f);
    }
    const QColor color = QColor::fromString(clean);
    return color.isValid() ? color : QColor::fromRgbF(0.13f, 0.79f, 0.54f);
}

QStringList BotEditorRulesQml::splitTagDraft(const QString& draft) {
    QStringList pieces;
    QString piece;
    const auto flush = [&] {
        const QString clean = text::trimmedWhitespaceAndNewlines(piece);
        if (!clean.isEmpty()) {
            pieces.append(clean);
        }
        piece.clear();
    };
    for (const QChar c : draft) {
        if (c == QLatin1Char(',') || c.isSpace()) {
            flush();
        } else {
            piece.append(c);
        }
    }
    flush();
    return pieces;
}

QVariantMap BotEditorRulesQml::validate(const QVariantMap& draft) {
    BotDraftInput input;
    input.name = draft.value(kName).toString();
    input.kind = fromRawValue<BotDraftKind>(draft.value(kKind).toString()).value_or(BotDraftKind::single);
    input.rawTags = draft.value(kRawTags).toStringList();
    input.memberIDs = draft.value(kMemberIDs).toStringList();
    input.workspace = draft.value(kWorkspace).toString();
    input.iconColorHex = draft.value(kIconColorHex).toString();
    try {
        const ValidatedBotDraft valid = BotDraftValidator::validate(input);
        return {
            {QStringLiteral("ok"), true},
            {QStringLiteral("draft"),
             QVariantMap{
                 {kName, valid.name},
                 {kKind, rawValue(valid.kind)},
                 {kTags, valid.tags},
                 {kMemberIDs, valid.memberIDs},
                 {kWorkspace, valid.workspace},
                 {kIconColorHex, valid.iconColorHex},
             }},
        };
    } catch (const BotDraftValidationError& error) {
        return {{QStringLiteral("ok"), false}, {QStringLiteral("message"), error.message()}};
    } catch (...) {
        return {{QStringLiteral("ok"), false},
                {QStringLiteral("message"), QStringLiteral("保存失败，请检查表单后重试")}};
    }
}

QStringList BotEditorRulesQml::existingTags(QObject* bots, const QStringList& customTags) {
    std::set<QString> tags(customTags.begin(), customTags.end());
    if (auto* model = qobject_cast<BotListModel*>(bots)) {
        for (const DemoBot& bot : model->rows()) {
            tags.insert(bot.tags.begin(), bot.tags.end());
        }
    }
    return QStringList(tags.begin(), tags.end());
}

QVariantList BotEditorRulesQml::candidateBots(QObject* bots) {
    QVariantList out;
    if (auto* model = qobject_cast<BotListModel*>(bots)) {
        for (const DemoBot& bot : model->rows()) {
            if (!bot.isGroup) {
                out.append(QVariantMap{{QStringLiteral("id"), bot.id}, {QStringLiteral("name"), bot.name}});
            }
        }
    }
    return out;
}

QVariantList BotEditorRulesQml::workspaceOptions(QObject* workspaces) {
    QVariantList out;
    if (auto* model = qobject_cast<WorkspaceRootListModel*>(workspaces)) {
        for (const FileNode& root : model->rows()) {
            out.append(QVariantMap{{QStringLiteral("id"), root.id}, {QStringLiteral("title"), root.name}});
        }
    }
    return out;
}

QString BotEditorRulesQml::workspaceName(QObject* workspaces, const QString& id) {
    if (id.isEmpty()) {
        return {};
    }
    if (auto* model = qobject_cast<WorkspaceRootListModel*>(workspaces)) {
        for (const FileNode& root : model->rows()) {
            if (root.id == id) {
                return root.name;
            }
        }
    }
    return id;
}

void BotEditorRulesQml::pickWorkspace(QObject* workspaceArea, const QJSValue& onPicked) {
    auto* area = qobject_cast<WorkspaceArea*>(workspaceArea);
    if (!area || !onPicked.isCallable()) {
        return;
    }
    // The callback belongs to the view that asked; it is dropped unused when
    // the view (this singleton's engine) is gone by the time of the answer.
    QPointer<BotEditorRulesQml> self(this);
    area->pickSingleWorkspaceFromPanel([self, onPicked](const QString& id, const QString& name) {
        if (self) {
            QJSValue callback = onPicked;
            callback.call({QJSValue(id), QJSValue(name)});
        }
    });
}

} // namespace mirel::app
