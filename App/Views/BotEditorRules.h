#pragma once

#include <QColor>
#include <QJSValue>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace mirel::app {

// What the bot editor and the new-bot sheet compute rather than draw: the
// colour palette, the cutting of the tag entry, the validation of a draft
// and the lists the sheet hands the editor from the session.
class BotEditorRulesQml : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(BotEditorRules)
    QML_SINGLETON
    // The twelve avatar colours, in palette order; the first is the default.
    Q_PROPERTY(QStringList palette READ palette CONSTANT)
    Q_PROPERTY(QString defaultColorHex READ defaultColorHex CONSTANT)

public:
    using QObject::QObject;

    static QStringList palette();
    static QString defaultColorHex();

    // The colour a badge or swatch paints for a stored colour: the default
    // grey (or no colour) is painted in the badge's green.
    Q_INVOKABLE static QColor paintedColor(const QString& hex);

    // The tag entry cut at ASCII commas and white space, each piece trimmed,
    // empty pieces dropped (repeats are kept; the editor drops them).
    Q_INVOKABLE static QStringList splitTagDraft(const QString& draft);

    // Validates {name, kind ("single"/"group"), rawTags, memberIDs,
    // workspace, iconColorHex}. Returns {ok: true, draft: {name, kind, tags,
    // memberIDs, workspace, iconColorHex}} or {ok: false, message}: the text
    // of the first rule the draft breaks.
    Q_INVOKABLE static QVariantMap validate(const QVariantMap& draft);

    // The tags of every bot of `bots` (a BotListModel) and `customTags`, each
    // once, in plain text order.
    Q_INVOKABLE static QStringList existingTags(QObject* bots, const QStringList& customTags);
    // {id, name} of every bot of `bots` that is not a group chat, in order.
    Q_INVOKABLE static QVariantList candidateBots(QObject* bots);
    // {id, title} of every root of `workspaces` (a WorkspaceRootListModel).
    Q_INVOKABLE static QVariantList workspaceOptions(QObject* workspaces);
    // The name of the first root of `workspaces` with this id; the id itself
    // when none has it; empty for an empty id.
    Q_INVOKABLE static QString workspaceName(QObject* workspaces, const QString& id);

    // Asks the workspace area's folder picker for one folder and calls
    // `onPicked(id, name)` with the workspace it added; a cancelled pick
    // calls nothing.
    Q_INVOKABLE void pickWorkspace(QObject* workspaceArea, const QJSValue& onPicked);
};

} // namespace mirel::app
