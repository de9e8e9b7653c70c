// The session as it is built: its parts, the placeholder bot, the initial
// state, change notices only on real changes, and its exposure to QML.
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickWindow>
#include <QStandardPaths>

#include "AppSessionTestSupport.h"
#include "MainWindow.h"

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
        QCOMPARE(session.userStateStore().baseDir(), home->stateDir());
        QCOMPARE(session.userStateStore().maxMessagesPerSession(), 500);
        QCOMPARE(session.profileStore().fileURL(), home->stateDir() + "/profiles.json");
        QCOMPARE(session.approvalPolicyStore().fileURL(),
                 QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                     "/Mirel/approval-policies.json");
        QVERIFY(session.approvalPolicyStore().fileURL().startsWith(home->path()));
        QVERIFY(session.terminals().sessions().empty());
        QVERIFY(!session.terminals().activeID());
        QVERIFY(session.terminals().drawerCollapsed());
        QVERIFY(session.directoryWatcher().watchedIDs().isEmpty());
        QVERIFY(!session.lazyWorkspaceGate().isPanelVisible());
        QVERIFY(!session.engineSwitchController().activeEngine());
        QCOMPARE(session.logger(), std::static_pointer_cast<LogSink>(s.log));
        // Building touches no state file: nothing was saved yet.
        session.flushPendingWrites();
        QVERIFY(!QFile::exists(home->uiStatePath()));
    }

    void startsWithThePlaceholderBotAndInitialState() {
        SessionUnderTest s;
        AppSession& session = *s.session;
        QCOMPARE(session.bots().size(), size_t(1));
        const DemoBot& placeholder = session.bots().front();
        QCOMPARE(placeholder.id, AppSession::placeholderBotID);
        QCOMPARE(placeholder.name, QStringLiteral("Mirel"));
        QCOMPARE(placeholder.isGroup, false);
        QCOMPARE(placeholder.status, MirelBotStatus::idle);
        QCOMPARE(placeholder.workspace, QString());
        QCOMPARE(placeholder.iconColorHex, QStringLiteral("#8E8E93"));
        QCOMPARE(session.currentBotID(), placeholder.id);
        QCOMPARE(session.currentBotIDBox()->get(), placeholder.id);
        QCOMPARE(session.currentBot()->id, placeholder.id);
        QCOMPARE(session.currentBotMap().value("name").toString(), QStringLiteral("Mirel"));
        QVERIFY(!session.isGroupChat());

        QCOMPARE(tabIDs(session), QStringList{"insp.files"});
        QCOMPARE(session.inspectorTabs().front().title, QStringLiteral("文件"));
        QCOMPARE(session.inspectorTabs().front().kind, InspectorKind::files);
        QCOMPARE(session.activeInspectorID(), QStringLiteral("insp.files"));
        QCOMPARE(session.previewModeText(), QStringLiteral("rendered"));
        QCOMPARE(session.codeFont(), design::CodeFontChoice::veveDoza);
        QCOMPARE(session.codeFontText(), QStringLiteral("vevedoza"));
        QCOMPARE(session.permissionPresetText(), QStringLiteral("fullAccess"));
        QCOMPARE(session.selectedModel(), QStringLiteral("Tarnwell-M5.1-Lite"));
        QCOMPARE(session.selectedModelBox()->get(), QStringLiteral("Tarnwell-M5.1-Lite"));
        QCOMPARE(session.allBotsGroupText(), QStringLiteral("tag"));
        QVERIFY(session.pluginMarkdownOn() && session.pluginMermaidOn());
        QCOMPARE(session.terminalEpoch(), 0);
        QVERIFY(!session.isTerminalDrawerVisible());
        QCOMPARE(session.terminalDrawerHeight(), 220.0);
        QCOMPARE(session.profileRevision(), 0);
        QVERIFY(!session.activeEngine() && !session.engineBusy() && !session.engineError());
        QVERIFY(!session.engineBenchmark() && session.engineBenchmarkMap().isEmpty());
        QCOMPARE(session.activeEngineText(), QString());
        QVERIFY(!session.showsLauncher() && !session.showsAllBots() && !session.showsQuickSearch());
        QVERIFY(!session.lightboxState() && !session.ideProfileTarget() && !session.replyQuote());
        QVERIFY(session.draft().isEmpty() && session.pendingImages().empty() &&
                session.memoryEntries().empty());
        QVERIFY(session.openFileIDs().isEmpty() && session.expandedIDs().empty() &&
                !session.selectedFileID());
        QVERIFY(session.workspaces().empty() && session.workspaceURLs().empty());
        QVERIFY(session.pinnedBotIDs().isEmpty() && session.customTags().isEmpty());
        QVERIFY(!session.isStreaming());
    }

    // Every writable property notifies once for a new value and never for
    // the value it already has.
    void notifiesOnlyOnRealChange_data() {
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("currentBotID") << "currentBotID" << QVariant("other");
        QTest::newRow("pinnedBotIDs") << "pinnedBotIDs" << QVariant(QStringList{"a", "b"});
        QTest::newRow("customTags") << "customTags" << QVariant(QStringList{"工作"});
        QTest::newRow("expandedIDs") << "expandedIDs" << QVariant(QStringList{"dir:/b", "dir:/a"});
        QTest::newRow("selectedFileID") << "selectedFileID" << QVariant("file:/nowhere");
        QTest::newRow("previewMode") << "previewMode" << QVariant("source");
        QTest::newRow("codeFont") << "codeFont" << QVariant("sfmono");
        QTest::newRow("activeInspectorID") << "activeInspectorID" << QVariant("insp.x");
        QTest::newRow("showsLauncher") << "showsLauncher" << QVariant(true);
        QTest::newRow("showsAllBots") << "showsAllBots" << QVariant(true);
        QTest::newRow("showsQuickSearch") << "showsQuickSearch" << QVariant(true);
        QTest::newRow("ideProfileTarget")
            << "ideProfileTarget"
            << QVariant(
                   QVariantMap{{"id", "insp.userProfile"}, {"kind", "userProfile"}, {"title", "我 的资料"}});
        QTest::newRow("draft") << "draft" << QVariant("hello");
        QTest::newRow("replyQuote") << "replyQuote"
                                    << QVariant(QVariantMap{{"author", "A"}, {"excerpt", "E"}});
        QTest::newRow("permissionPreset") << "permissionPreset" << QVariant("readOnly");
        QTest::newRow("selectedModel") << "selectedModel" << QVariant("Other-Model");
        QTest::newRow("profileRevision") << "profileRevision" << QVariant(3);
        QTest::newRow("allBotsQuery") << "allBotsQuery" << QVariant("mi");
        QTest::newRow("allBotsGroup") << "allBotsGroup" << QVariant("workspace");
        QTest::newRow("pluginMarkdownOn") << "pluginMarkdownOn" << QVariant(false);
        QTest::newRow("pluginMermaidOn") << "pluginMermaidOn" << QVariant(false);
        QTest::newRow("isTerminalDrawerVisible") << "isTerminalDrawerVisible" << QVariant(true);
        QTest::newRow("terminalDrawerHeight") << "terminalDrawerHeight" << QVariant(300.5);
    }
    void notifiesOnlyOnRealChange() {
        QFETCH(QString, property);
        QFETCH(QVariant, value);
        SessionUnderTest s;
        AppSession& session = *s.session;
        const QMetaObject* meta = session.metaObject();
        const QMetaProperty prop = meta->property(meta->indexOfProperty(property.toUtf8().constData()));
        QVERIFY(prop.isValid() && prop.isWritable() && prop.hasNotifySignal());
        QSignalSpy spy(&session, prop.notifySignal());
        const QVariant before = prop.read(&session);

        QVERIFY(prop.write(&session, before));
        QCOMPARE(spy.count(), 0);
        QVERIFY(prop.write(&session, value));
        QCOMPARE(spy.count(), 1);
        QVERIFY(prop.read(&session) != before);
        QVERIFY(prop.write(&session, value));
        QCOMPARE(spy.count(), 1);
        QVERIFY(prop.write(&session, before));
        QCOMPARE(spy.count(), 2);
        QCOMPARE(prop.read(&session), before);
    }

    void rejectsTextsOutsideTheirEnumerations() {
        SessionUnderTest s;
        AppSession& session = *s.session;
        QSignalSpy preview(&session, &AppSession::previewModeChanged);
        QSignalSpy preset(&session, &AppSession::permissionPresetChanged);
        QSignalSpy group(&session, &AppSession::allBotsGroupChanged);
        QSignalSpy font(&session, &AppSession::codeFontChanged);
        session.setPreviewModeText("Source");
        session.setPermissionPresetText("root");
        session.setAllBotsGroupText("");
        session.setCodeFontText("VeveDoza");
        session.setTerminalDrawerHeight(qQNaN());
        QCOMPARE(session.previewModeText(), QStringLiteral("rendered"));
        QCOMPARE(session.permissionPresetText(), QStringLiteral("fullAccess"));
        QCOMPARE(session.allBotsGroupText(), QStringLiteral("tag"));
        QCOMPARE(session.codeFont(), design::CodeFontChoice::veveDoza);
        QCOMPARE(session.terminalDrawerHeight(), 220.0);
        QCOMPARE(preview.count() + preset.count() + group.count() + font.count(), 0);
    }

    // The derived members follow what they are derived from, and notify
    // only when their own value changes.
    void derivedMembersFollowTheirSources() {
        SessionUnderTest s;
        AppSession& session = *s.session;
        QSignalSpy current(&session, &AppSession::currentBotChanged);
        QSignalSpy group(&session, &AppSession::isGroupChatChanged);

        DemoBot team(QStringLiteral("g1"), QStringLiteral("Team"), true, MirelBotStatus::idle, QString(), {},
                     QString(), DemoBot::defaultColorHex);
        session.appendBot(team);
        QCOMPARE(current.count(), 0); // the current bot did not change
        session.setCurrentBotID("g1");
        QCOMPARE(current.count(), 1);
        QCOMPARE(group.count(), 1);
        QVERIFY(session.isGroupChat());
        session.setCurrentBotID("nobody");
        QVERIFY(!session.currentBot());
        QVERIFY(session.currentBotMap().isEmpty());
        QVERIFY(!session.isGroupChat());
        QCOMPARE(current.count(), 2);
        QCOMPARE(group.count(), 2);
        QCOMPARE(session.currentBotIDBox()->get(), QStringLiteral("nobody"));

        session.setCurrentBotID("g1");
        std::vector<DemoBot> renamed = session.bots();
        renamed[1].name = QStringLiteral("Team 2");
        session.setBots(renamed);
        QCOMPARE(session.currentBot()->name, QStringLiteral("Team 2"));
        QCOMPARE(current.count(), 4);
        session.setBots(renamed);
        QCOMPARE(current.count(), 4);

        const QString path = home->make("ws/a.md");
        QSignalSpy selected(&session, &AppSession::selectedFileChanged);
        session.setSelectedFileIDText("file:" + path);
        QCOMPARE(selected.count(), 1);
        QCOMPARE(session.selectedFile()->name, QStringLiteral("a.md"));
        QFile::remove(path);
        session.setWorkspaces({}); // no change of the trees: nothing to resolve again
        QCOMPARE(selected.count(), 1);
        session.setSelectedFileIDText(QString());
        QVERIFY(!session.selectedFile());
        QCOMPARE(selected.count(), 2);
    }

    void listsNotifyThroughTheirModels() {
        SessionUnderTest s;
        AppSession& session = *s.session;
        QSignalSpy memory(session.memoryEntriesModel(), &RowListModel::rowsReplaced);
        QSignalSpy images(session.pendingImagesModel(), &RowListModel::rowsReplaced);
        session.setMemoryEntries({{"m1", "text", "bot", "10:00"}});
        session.setMemoryEntries({{"m1", "text", "bot", "10:00"}});
        session.setPendingImages({{"i1", "a.png", "/tmp/a.png"}});
        session.setPendingImages({{"i1", "a.png", "/tmp/a.png"}});
        QCOMPARE(memory.count(), 1);
        QCOMPARE(images.count(), 1);
        QSignalSpy sections(&session, &AppSession::collapsedWorkspaceSectionsChanged);
        session.toggleWorkspaceSectionCollapsed("ws");
        session.toggleWorkspaceSectionCollapsed("other");
        QCOMPARE(session.collapsedWorkspaceSectionList(), QStringList({"other", "ws"}));
        session.toggleWorkspaceSectionCollapsed("ws");
        QCOMPARE(session.collapsedWorkspaceSectionList(), QStringList{"other"});
        QCOMPARE(sections.count(), 3);
    }

    void defaultWorkspaceFolderIsMadeOwnerOnly() {
        const QString path = AppSession::defaultWorkspaceURL();
        QCOMPARE(path, home->stateDir() + "/default-workspace");
        QVERIFY(QFileInfo(path).isDir());
        QCOMPARE(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        QCOMPARE(AppSession::defaultWorkspaceURL(), path);
    }

    // The views reach the session as `appSession` in the main window's
    // context; its lists are models and its enumerations raw texts.
    void exposedToTheMainWindow() {
        SessionUnderTest s;
        QQmlApplicationEngine engine;
        QQuickWindow* window = loadMainWindow(engine, s.session.get());
        QVERIFY(window);
        auto eval = [&](const char* expression) {
            QQmlExpression expr(engine.rootContext(), window, QString::fromUtf8(expression));
            const QVariant value = expr.evaluate();
            if (expr.hasError()) {
                qWarning() << expr.error().toString();
            }
            return value;
        };
        QCOMPARE(eval("appSession.currentBotID").toString(), AppSession::placeholderBotID);
        QCOMPARE(eval("appSession.bots.count").toInt(), 1);
        QCOMPARE(eval("appSession.bots.get(0).name").toString(), QStringLiteral("Mirel"));
        QCOMPARE(eval("appSession.inspectorTabs.get(0).kind").toString(), QStringLiteral("files"));
        QCOMPARE(eval("appSession.currentBot.iconColorHex").toString(), QStringLiteral("#8E8E93"));
        QCOMPARE(eval("appSession.previewMode").toString(), QStringLiteral("rendered"));
        eval("appSession.previewMode = 'source'");
        QCOMPARE(s->previewMode(), PreviewMode::source);
        eval("appSession.openInspector('board')");
        QCOMPARE(s->inspectorTabs().back().title, QStringLiteral("任务看板"));
        QCOMPARE(eval("appSession.inspectorTabs.count").toInt(), 2);
    }
};

QTEST_MAIN(SessionStateTest)
#include "tst_app_session_state.moc"
