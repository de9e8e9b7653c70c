#pragma once

// What the tests of the inspector's panels share over the app harness: the
// engine they run on, opening a panel as the inspector does, finding items
// inside one panel, and its pictures in light and dark.

#include <QQuickItem>
#include <QString>

#include "AppHarness.h"
#include "MirelTokens.h"
#include "Values/SessionValues.h"

namespace mirel::testing::panels {

// The stand-in engine (the engine kind that serves memory, roster and
// plug-in switches); the scripted model answers its turns.
inline AppHarness::Options standInEngine() {
    AppHarness::Options options;
    options.engine = EngineKind::qexBase;
    return options;
}

// No engine at all: the app stays offline.
inline AppHarness::Options noEngine() {
    AppHarness::Options options;
    options.engine = std::nullopt;
    return options;
}

// The first item named `name` at or below `item`, visible or not.
inline QQuickItem* findIn(QQuickItem* item, const QString& name) {
    if (!item) {
        return nullptr;
    }
    if (item->objectName() == name) {
        return item;
    }
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = findIn(child, name)) {
            return found;
        }
    }
    return nullptr;
}

// Opens the inspector tab of `kind` and gives the panel named `panelName`
// once it is shown (nullptr when it never is).
inline QQuickItem* openPanel(AppHarness& app, app::InspectorKind kind, const QString& panelName) {
    app.session().tabs()->openInspector(kind);
    return app.ui().waitForItem(panelName);
}

// A new bot (or group) made the current one, once the session has settled.
inline QString newBot(AppHarness& app, const QString& name, bool isGroup = false) {
    const QString id = app.session().roster()->edits()->createBot(name, isGroup, {}, {}, {}, {});
    // The new bot greets once the engine has bound its session: that turn
    // ends before the test scripts the model, or the greeting could take the
    // reply the test meant for a turn of its own.
    app.session().roster()->waitForRosterWork();
    WindowDriver::waitUntil([&] {
        const auto& conversation = *app.session().conversation();
        return conversation.shownBotID() == id && !conversation.messages().empty() && !conversation.isStreaming();
    });
    app.session().conversation()->turns().waitForTurns();
    app.settle();
    return id;
}

// The helper object a panel view keeps in its `host` property.
template <typename Host> Host* hostOf(QQuickItem* panel) {
    return panel ? qobject_cast<Host*>(panel->property("host").value<QObject*>()) : nullptr;
}

// The window in light and then dark, as <name>-light.png and
// <name>-dark.png under $MIREL_SCREENSHOT_DIR; the appearance then follows
// the system again.
inline void shootLightAndDark(AppHarness& app, const QString& name) {
    using design::MirelTokensQml;
    for (const auto appearance : {MirelTokensQml::ForceLight, MirelTokensQml::ForceDark}) {
        MirelTokensQml::shared()->setAppearanceOverride(appearance);
        app.ui().settle();
        app.ui().screenshot(name + (appearance == MirelTokensQml::ForceDark ? "-dark" : "-light"));
    }
    MirelTokensQml::shared()->setAppearanceOverride(MirelTokensQml::FollowSystem);
    app.ui().settle();
}

} // namespace mirel::testing::panels
