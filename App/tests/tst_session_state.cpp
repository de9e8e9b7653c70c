// The session as it is built: its parts, the placeholder bot, the initial
// state, change notices only on real changes, and its exposure to QML.
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickWindow>
#include <QStandardPaths>

#include "AppSessionTestSupport.h"
#include "Settings/ModelAndPresetStore.h"
#include "Views/LayoutController.h"
#include "Views/MainWindow.h"

using namespace mirel;
using namespace mirel::app;
using namespace mirel::app::testsupport;

class SessionStateTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SessionHome> home;

private Q_SLOTS:
    void init() { home = std::make_unique<SessionHome>(); }
    void cleanup() { home.reset(); }

    void buildsItsPartsOnTheUsersFolders() {
        SessionUnderTest s;
        AppSession& session = *s.session;
        QCOMPARE(session.services().userStateStore()->baseDir(), home->stateDir());
        QCOMPARE(session.services().userStateStore()->maxMessagesPerSession(), 500);
        QCOMPARE(session.profiles()->profileStore().fileURL(), home->stateDir() + "/profiles.json");
        QCOMPARE(session.conversation()->approvals()->policyStore().fileURL(),
                 QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                     "/Mirel/approval-policies.json");
        QVERIFY(session.conversation()->approvals()->policyStore().fileURL().startsWith(home->path()));
        QVERIFY(session.terminal()->terminals().sessions().empty());
        QVERIFY(!session.terminal()->terminals().activeID());
        QVERIFY(session.terminal()->terminals().drawerCollapsed());
        QVERIFY(session.workspaces()->directoryWatcher().watchedIDs().isEmpty());
        QVERIFY(!session.workspaces()->lazyWorkspaceGate().isPanelVisible());
        QVERIFY(!session.engine()->engineSwitchController().activeEngine());
        QCOMPARE(session.services().logger(), std::static_pointer_cast<LogSink>(s.log));
        // Building touches no state file: nothing was saved yet.
        session.services().flushPendingWrites();
        QVERIFY(!QFile::exists(home->uiStatePath()));
    }

    void startsWithThePlaceholderBotAndInitialState() {
        SessionUnderTest s;
        AppSession& session = *s.session;
        QCOMPARE(session.roster()->bots().size(), size_t(1));
        const DemoBot& placeholder = session.roster()->bots().front();
        QCOMPARE(placeholder.id, RosterArea::placeholderBotID);
        QCOMPARE(placeholder.name, QStringLiteral("Mirel"));
        QCOMPARE(placeholder.isGroup, false);
        QCOMPARE(placeholder.status, MirelBotStatus::idle);
        QCOMPARE(placeholder.workspace, QString());
        QCOMPARE(placeholder.iconColorHex, QStringLiteral("#8E8E93"));
        QCOMPARE(session.roster()->currentBotID(), placeholder.id);
        QCOMPARE(session.roster()->currentBotIDBox()->get(), placeholder.id);
        QCOMPARE(session.roster()->currentBot()->id, placeholder.id);
        QCOMPARE(session.roster()->currentBotValue().name, QStringLiteral("Mirel"));
        QVERIFY(!session.roster()->isGroupChat());

        QCOMPARE(tabIDs(session), QStringList{"insp.files"});
        QCOMPARE(session.inspector()->inspectorTabs().front().title, QStringLiteral("文件"));
        QCOMPARE(session.inspector()->inspectorTabs().front().kind, InspectorKind::files);
        QCOMPARE(session.inspector()->activeInspectorID(), QStringLiteral("insp.files"));
        QCOMPARE(rawValue(session.files()->previewMode()), QStringLiteral("rendered"));
        QCOMPARE(session.files()->codeFont(), design::CodeFontChoice::veveDoza);
        QCOMPARE(design::CodeFontChoices::rawValue(session.files()->codeFont()), QStringLiteral("vevedoza"));
        QCOMPARE(rawValue(session.composer()->permissionPreset()), QStringLiteral("fullAccess"));
        QCOMPARE(session.composer()->selectedModel(), QStringLiteral("Tarnwell-M5.1-Lite"));
        QCOMPARE(session.composer()->selectedModelBox()->get(), QStringLiteral("Tarnwell-M5.1-Lite"));
        QCOMPARE(rawValue(session.sidebar()->allBotsGroup()), QStringLiteral("tag"));
        QVERIFY(session.inspector()->pluginMarkdownOn() && session.inspector()->pluginMermaidOn());
        QCOMPARE(session.terminal()->terminalEpoch(), 0);
        QVERIFY(!session.terminal()->isTerminalDrawerVisible());
        QCOMPARE(session.terminal()->terminalDrawerHeight(), 220.0);
        QCOMPARE(session.profiles()->profileRevision(), 0);
        QVERIFY(!session.engine()->activeEngine() && !session.engine()->engineBusy() &&
                !session.engine()->engineError());
        QVERIFY(!session.engine()->engineBenchmark() &&
                session.engine()->engineBenchmarkValue().engineKind() == EngineChoices::EngineChoice::none);
        QCOMPARE(session.engine()->activeEngineValue(), EngineChoices::EngineChoice::none);
        QVERIFY(!session.inspector()->showsLauncher() && !session.sidebar()->showsAllBots() &&
                !session.files()->showsQuickSearch());
        QVERIFY(!session.composer()->lightbox()->state() && !session.profiles()->ideProfileTarget() &&
                !session.composer()->replyQuote());
        QVERIFY(session.composer()->draft().isEmpty() &&
                session.composer()->images()->pendingImages().empty() &&
                session.inspector()->memoryEntries().empty());
        QVERIFY(session.files()->openFileIDs().isEmpty() && session.workspaces()->expandedIDs().empty() &&
                !session.files()->selectedFileID());
        QVERIFY(session.workspaces()->workspaces().empty() && session.workspaces()->workspaceURLs().empty());
        QVERIFY(session.roster()->pinnedBotIDs().isEmpty() && session.sidebar()->customTags().isEmpty());
        QVERIFY(!session.conversation()->isStreaming());
    }

    // The model chosen in the composer (or as the settings' default model)
    // is the one the next launch starts with, while the catalogue lists it.
    void theChosenModelIsKeptAcrossLaunches() {
        {
            SessionUnderTest s;
            s->composer()->chooseModel(QStringLiteral("Tarnwell-M5-Pro"));
        }
        {
            SessionUnderTest s;
            QCOMPARE(s->composer()->selectedModel(), QStringLiteral("Tarnwell-M5-Pro"));
            QCOMPARE(s->composer()->selectedModelBox()->get(), QStringLiteral("Tarnwell-M5-Pro"));
            CatalogModel custom;
            custom.id = QStringLiteral("custom-gone");
            custom.displayName = QStringLiteral("Gone Soon");
            custom.provider = QStringLiteral("tarnwell");
            custom.modelId = QStringLiteral("gone");
            ModelCatalogStore(ModelCatalogStore::defaultURL()).upsertCustom(custom);
            s->composer()->setSelectedModel(QStringLiteral("Gone Soon"));
        }
        {
            SessionUnderTest s;
            QCOMPARE(s->composer()->selectedModel(), QStringLiteral("Gone Soon"));
            ModelCatalogStore(ModelCatalogStore::defaultURL()).deleteCustom(QStringLiteral("custom-gone"));
        }
        // A name the catalogue no longer lists falls back to the initial model.
        SessionUnderTest s;
        QCOMPARE(s->composer()->selectedModel(), ComposerArea::initialSelectedModel);
        QCOMPARE(s->composer()->selectedModelBox()->get(), ComposerArea::initialSelectedModel);
    }

    // Every writable property notifies once for a new value and never for
    // the value it already has.
    void notifiesOnlyOnRealChange_data() {
        QTest::addColumn<QString>("area");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("currentBotID") << "roster"
                                      << "currentBotID" << QVariant("other");
        QTest::newRow("pinnedBotIDs") << "roster"
                                      << "pinnedBotIDs" << QVariant(QStringList{"a", "b"});
        QTest::newRow("customTags") << "sidebar"
                                    << "customTags" << QVariant(QStringList{"工作"});
        QTest::newRow("expandedIDs") << "workspaces"
                                     << "expandedIDs" << QVariant(QStringList{"dir:/b", "dir:/a"});
        QTest::newRow("selectedFileID") << "files"
                                        << "selectedFileID" << QVariant("file:/nowhere");
        QTest::newRow("previewMode") << "files"
                                     << "previewMode" << QVariant("source");
        QTest::newRow("codeFont") << "files"
                                  << "codeFont" << QVariant("sfMono");
        QTest::newRow("activeInspectorID") << "inspector"
                                           << "activeInspectorID" << QVariant("insp.x");
        QTest::newRow("showsLauncher") << "inspector"
                                       << "showsLauncher" << QVariant(true);
        QTest::newRow("showsAllBots") << "sidebar"
                                      << "showsAllBots" << QVariant(true);
        QTest::newRow("showsQuickSearch") << "files"
                                          << "showsQuickSearch" << QVariant(true);
        QTest::newRow("ideProfileTarget")
            << "profiles"
            << "ideProfileTarget"
            << QVariant::fromValue(InspectorItem{"insp.userProfile", InspectorKind::userProfile, "我 的资料",
                                                 std::nullopt, std::nullopt});
        QTest::newRow("draft") << "composer"
                               << "draft" << QVariant("hello");
        QTest::newRow("replyQuote") << "composer"
                                    << "replyQuote" << QVariant::fromValue(ReplyQuote{"A", "E"});
        QTest::newRow("permissionPreset") << "composer"
                                          << "permissionPreset" << QVariant("readOnly");
        QTest::newRow("selectedModel") << "composer"
                                       << "selectedModel" << QVariant("Other-Model");
        QTest::newRow("profileRevision") << "profiles"
                                         << "profileRevision" << QVariant(3);
        QTest::newRow("allBotsQuery") << "sidebar"
                                      << "allBotsQuery" << QVariant("mi");
        QTest::newRow("allBotsGroup") << "sidebar"
                                      << "allBotsGroup" << QVariant("workspace");
        QTest::newRow("pluginMarkdownOn") << "inspector"
                                          << "pluginMarkdownOn" << QVariant(false);
        QTest::newRow("pluginMermaidOn") << "inspector"
                                         << "pluginMermaidOn" << QVariant(false);
        QTest::newRow("isTerminalDrawerVisible") << "terminal"
                                                 << "isTerminalDrawerVisible" << QVariant(true);
        QTest::newRow("terminalDrawerHeight") << "terminal"
                                              << "terminalDrawerHeight" << QVariant(300.5);
    }
    void notifiesOnlyOnRealChange() {
        QFETCH(QString, area);
        QFETCH(QString, property);
        QFETCH(QVariant, value);
        SessionUnderTest s;
        QObject* owner = s.session->property(area.toUtf8().constData()).value<QObject*>();
        QVERIFY(owner);
        const QMetaObject* meta = owner->metaObject();
        const QMetaProperty prop = meta->property(meta->indexOfProperty(property.toUtf8().constData()));
        QVERIFY(prop.isValid() && prop.isWritable() && prop.hasNotifySignal());
        QSignalSpy spy(owner, prop.notifySignal());
        const QVariant before = prop.read(owner);

        QVERIFY(prop.write(owner, before));
        QCOMPARE(spy.count(), 0);
        QVERIFY(prop.write(owner, value));
        QCOMPARE(spy.count(), 1);
        QVERIFY(prop.read(owner) != before);
        QVERIFY(prop.write(owner, value));
        QCOMPARE(spy.count(), 1);
        QVERIFY(prop.write(owner, before));
        QCOMPARE(spy.count(), 2);
        QCOMPARE(prop.read(owner), before);
    }

    // An enumeration property takes only the exact name of one of its cases.
    void rejectsTextsOutsideTheirEnumerations() {
        SessionUnderTest s;
        AppSession& session = *s.session;
        QSignalSpy preview(session.files(), &FilesArea::previewModeChanged);
        QSignalSpy preset(session.composer(), &ComposerArea::permissionPresetChanged);
        QSignalSpy group(session.sidebar(), &SidebarArea::allBotsGroupChanged);
        QSignalSpy font(session.files(), &FilesArea::codeFontChanged);
        QVERIFY(!session.files()->setProperty("previewMode", "Source"));
        QVERIFY(!session.conversation()->setProperty("permissionPreset", "root"));
        QVERIFY(!session.sidebar()->setProperty("allBotsGroup", ""));
        QVERIFY(!session.files()->setProperty("codeFont", "VeveDoza"));
        session.terminal()->setTerminalDrawerHeight(qQNaN());
        QCOMPARE(session.files()->previewMode(), PreviewMode::rendered);
        QCOMPARE(session.composer()->permissionPreset(), ComposerPermissionPreset::fullAccess);
        QCOMPARE(session.sidebar()->allBotsGroup(), SidebarGroupKind::tag);
        QCOMPARE(session.files()->codeFont(), design::CodeFontChoice::veveDoza);
        QCOMPARE(session.terminal()->terminalDrawerHeight(), 220.0);
        QCOMPARE(preview.count() + preset.count() + group.count() + font.count(), 0);
    }

    // The derived members follow what they are derived from, and notify
    // only when their own value changes.
    void derivedMembersFollowTheirSources() {
        SessionUnderTest s;
        AppSession& session = *s.session;
        QSignalSpy current(session.roster(), &RosterArea::currentBotChanged);
        QSignalSpy group(session.roster(), &RosterArea::isGroupChatChanged);

        DemoBot team(QStringLiteral("g1"), QStringLiteral("Team"), true, MirelBotStatus::idle, QString(), {},
                     QString(), DemoBot::defaultColorHex);
        session.roster()->appendBot(team);
        QCOMPARE(current.count(), 0); // the current bot did not change
        session.roster()->setCurrentBotID("g1");
        QCOMPARE(current.count(), 1);
        QCOMPARE(group.count(), 1);
        QVERIFY(session.roster()->isGroupChat());
        session.roster()->setCurrentBotID("nobody");
        QVERIFY(!session.roster()->currentBot());
        QVERIFY(session.roster()->currentBotValue().id.isEmpty());
        QVERIFY(!session.roster()->isGroupChat());
        QCOMPARE(current.count(), 2);
        QCOMPARE(group.count(), 2);
        QCOMPARE(session.roster()->currentBotIDBox()->get(), QStringLiteral("nobody"));

        session.roster()->setCurrentBotID("g1");
        std::vector<DemoBot> renamed = session.roster()->bots();
        renamed[1].name = QStringLiteral("Team 2");
        session.roster()->setBots(renamed);
        QCOMPARE(session.roster()->currentBot()->name, QStringLiteral("Team 2"));
        QCOMPARE(current.count(), 4);
        session.roster()->setBots(renamed);
        QCOMPARE(current.count(), 4);

        const QString path = home->make(".mirel/default-workspace/a.md");
        QSignalSpy selected(session.files(), &FilesArea::selectedFileChanged);
        session.files()->setSelectedFileIDText("file:" + path);
        QCOMPARE(selected.count(), 1);
        QCOMPARE(session.files()->selectedFile()->name, QStringLiteral("a.md"));
        QFile::remove(path);
        session.workspaces()->setWorkspaces({}); // no change of the trees: nothing to resolve again
        QCOMPARE(selected.count(), 1);
        session.files()->setSelectedFileIDText(QString());
        QVERIFY(!session.files()->selectedFile());
        QCOMPARE(selected.count(), 2);
    }

    void listsNotifyThroughTheirModels() {
        SessionUnderTest s;
        AppSession& session = *s.session;
        QSignalSpy memory(session.inspector()->memoryEntriesModel(), &RowListModel::rowsReplaced);
        QSignalSpy images(session.composer()->images()->pendingImagesModel(), &RowListModel::rowsReplaced);
        session.inspector()->setMemoryEntries({{"m1", "text", "bot", "10:00"}});
        session.inspector()->setMemoryEntries({{"m1", "text", "bot", "10:00"}});
        session.composer()->images()->setPendingImages({{"i1", "a.png", "/tmp/a.png"}});
        session.composer()->images()->setPendingImages({{"i1", "a.png", "/tmp/a.png"}});
        QCOMPARE(memory.count(), 1);
        QCOMPARE(images.count(), 1);
        QSignalSpy sections(session.sidebar(), &SidebarArea::collapsedWorkspaceSectionsChanged);
        session.sidebar()->toggleWorkspaceSectionCollapsed("ws");
        session.sidebar()->toggleWorkspaceSectionCollapsed("other");
        QCOMPARE(session.sidebar()->collapsedWorkspaceSectionList(), QStringList({"other", "ws"}));
        session.sidebar()->toggleWorkspaceSectionCollapsed("ws");
        QCOMPARE(session.sidebar()->collapsedWorkspaceSectionList(), QStringList{"other"});
        QCOMPARE(sections.count(), 3);
    }

    void defaultWorkspaceFolderIsMadeOwnerOnly() {
        const QString path = WorkspaceArea::defaultWorkspaceURL();
        QCOMPARE(path, home->stateDir() + "/default-workspace");
        QVERIFY(QFileInfo(path).isDir());
        QCOMPARE(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        QCOMPARE(WorkspaceArea::defaultWorkspaceURL(), path);
    }

    // The main window is given the session as its `session`; its areas are
    // constant properties, its lists models, its values value types and its
    // enumerations QML enumerations.
    void exposedToTheMainWindow() {
        SessionUnderTest s;
        LayoutController layout(LayoutController::makeDefaultStore(s.log), s.log);
        QQmlApplicationEngine engine;
        QQuickWindow* window = loadMainWindow(engine, *s.session, layout);
        QVERIFY(window);
        QCOMPARE(window->property("session").value<QObject*>(), static_cast<QObject*>(s.session.get()));
        auto eval = [&](const char* expression) {
            QQmlExpression expr(qmlContext(window), window, QString::fromUtf8(expression));
            const QVariant value = expr.evaluate();
            if (expr.hasError()) {
                qWarning() << expr.error().toString();
            }
            return value;
        };
        QCOMPARE(eval("session.roster.currentBotID").toString(), RosterArea::placeholderBotID);
        QCOMPARE(eval("session.roster.bots.count").toInt(), 1);
        QCOMPARE(eval("session.roster.bots.get(0).name").toString(), QStringLiteral("Mirel"));
        QCOMPARE(eval("session.inspector.inspectorTabs.get(0).kind").toString(), QStringLiteral("files"));
        QCOMPARE(eval("session.roster.currentBot.iconColorHex").toString(), QStringLiteral("#8E8E93"));
        QVERIFY(eval("session.files.previewMode === PreviewModes.PreviewMode.rendered").toBool());
        eval("session.files.previewMode = PreviewModes.PreviewMode.source");
        QCOMPARE(s->files()->previewMode(), PreviewMode::source);
        eval("session.tabs.openInspector(InspectorKinds.InspectorKind.board)");
        QCOMPARE(s->inspector()->inspectorTabs().back().title, QStringLiteral("任务看板"));
        QCOMPARE(eval("session.inspector.inspectorTabs.count").toInt(), 2);
    }
};

QTEST_MAIN(SessionStateTest)
#include "tst_session_state.moc"
