// The composer sending through the whole application: the real window and
// session, a real engine, and the scripted model server as its model.
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QtTest>

#include "AppHarness.h"
#include "MirelTokens.h"
#include "TestImages.h"

using namespace mirel;
using mirel::testing::AppHarness;
using mirel::testing::ModelScript;

namespace {

ModelScript runsBash() {
    return ModelScript()
        .delta("a")
        .toolCall("c1", "bash", R"({"command":"echo hi > out.txt"})")
        .delta("b")
        .done();
}

} // namespace

class ComposerTurnsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void typingAndReturnSendTheDraftToTheEngine() {
        AppHarness app;
        QVERIFY2(app.start(), qPrintable(app.failure()));
        app.model().enqueue(ModelScript::text({"Hel", "lo"}));
        QVERIFY(app.ui().typeInto("chat.composer.input.field", "hello engine"));
        app.ui().key(Qt::Key_Return);
        QVERIFY(app.waitForReply(ChatMessageStatus::done));
        QVERIFY(app.model().waitForRequests(1, std::chrono::seconds(5)));
        QVERIFY(app.model().requests()[0].body.find("hello engine") != std::string::npos);
        QCOMPARE(app.session().composer()->draft(), QString());
        QCOMPARE(app.ui().find("chat.composer.input.field")->property("text").toString(), QString());
        QCOMPARE(app.ui().find("chat.composer")->property("editorHeight").toReal(), 28.0);
        // Return on an empty draft sends nothing.
        app.ui().key(Qt::Key_Return);
        app.settle();
        QCOMPARE(app.session().conversation()->messages().size(), size_t(2));
        app.ui().screenshot("composer-after-send");
    }

    // The send button offers to send exactly what sending would send: the
    // draft's white space is judged by the same rule.
    void theSendButtonIsOfferedForWhatSendingWouldSend() {
        AppHarness app;
        QVERIFY2(app.start(), qPrintable(app.failure()));
        app::ComposerArea& composer = *app.session().composer();
        QQuickItem* view = app.ui().find("chat.composer");
        QVERIFY(view);
        for (const auto& [draft, sendable] : std::vector<std::pair<QString, bool>>{
                 {QString(), false},
                 {QStringLiteral(" \n\t\u3000"), false},
                 {QStringLiteral("\u0085"), false},
                 {QStringLiteral("\uFEFF"), true},
                 {QStringLiteral("  a "), true},
             }) {
            composer.setDraft(draft);
            app.ui().settle();
            QCOMPARE(composer.draftHasText(), sendable);
            QCOMPARE(composer.draftIsEmpty(), draft.isEmpty());
            QCOMPARE(view->property("canSend").toBool(), sendable);
            // The placeholder shows (and is found) only over an empty draft.
            const QQuickItem* placeholder = app.ui().find("chat.composer.placeholder");
            QCOMPARE(placeholder != nullptr && placeholder->isVisible(), draft.isEmpty());
            QCOMPARE(app.ui().find("chat.composer.input.field")->property("text").toString(), draft);
        }
        // A blank draft sends nothing.
        composer.setDraft(QStringLiteral("\u0085"));
        composer.sendDraft();
        app.settle();
        QVERIFY(app.session().conversation()->messages().empty());
    }

    void theSendButtonSendsAnUnfinishedComposition() {
        AppHarness app;
        QVERIFY2(app.start(), qPrintable(app.failure()));
        app.model().enqueue(ModelScript::text({"ok"}));
        QVERIFY(app.ui().typeInto("chat.composer.input.field", "hi "));
        QInputMethodEvent compose(QString::fromUtf8("nihao"), {});
        QCoreApplication::sendEvent(app.ui().find("chat.composer.input.field"), &compose);
        app.ui().settle();
        QCOMPARE(app.session().composer()->draft(), QString("hi "));
        QVERIFY(app.ui().click("chat.composer.send"));
        QVERIFY(app.waitForReply(ChatMessageStatus::done));
        QCOMPARE(app.session().conversation()->messages()[0].text, QString("hi nihao"));
        QVERIFY(app.model().requests()[0].body.find("hi nihao") != std::string::npos);
        QCOMPARE(app.ui().find("chat.composer.input.field")->property("text").toString(), QString());
        QVERIFY(!app.ui().find("chat.composer")->property("isComposing").toBool());
    }

    void stagedImagesGoWithTheMessage() {
        AppHarness app;
        QVERIFY2(app.start(), qPrintable(app.failure()));
        auto& composer = *app.session().composer();
        auto& conversation = *app.session().conversation();
        auto* mime = new QMimeData;
        mime->setData("image/png", mirel::testing::pngBytes(Qt::darkCyan, QSize(24, 16)));
        QGuiApplication::clipboard()->setMimeData(mime);
        QVERIFY(app.ui().click("chat.composer.input.field"));
        app.ui().key(Qt::Key_V, Qt::ControlModifier);
        const QString file = app.homePath() + "/shot.png";
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(mirel::testing::pngBytes(Qt::darkCyan, QSize(24, 16)));
        out.close();
        QVERIFY(composer.images()->handleDroppedImageProviders(
            {app::DroppedImageProvider{QUrl::fromLocalFile(file), {}, {}}}));
        QVERIFY(app.ui().waitUntil([&] { return composer.images()->pendingImages().size() == 2; }));
        const auto staged = composer.images()->pendingImages();
        app.model().enqueue(ModelScript::text({"seen"}));
        // The send button sends images without any text.
        QVERIFY(app.ui().click("chat.composer.send"));
        QVERIFY(app.waitForReply(ChatMessageStatus::done));
        const ChatMessage& sent = conversation.messages()[0];
        QCOMPARE(sent.role, ChatRole::user);
        QVERIFY(sent.attachments.has_value());
        QCOMPARE(*sent.attachments, staged);
        QCOMPARE(staged[0].fileName, QString("pasted-image.png"));
        QCOMPARE(staged[1].fileName, QString("shot.png"));
        QVERIFY(composer.images()->pendingImages().empty());
        QVERIFY(!app.ui().find("chat.composer.staging"));
    }

    void theViewOnlyPresetDeniesBashWithoutAsking() {
        AppHarness app;
        QVERIFY2(app.start(), qPrintable(app.failure()));
        auto& composer = *app.session().composer();
        auto& conversation = *app.session().conversation();
        const QString workspace = app.session().currentWorkspaceRoot();
        QVERIFY(app.ui().click("chat.composer.permission"));
        QVERIFY(app.ui().click("chat.composer.permission.readOnly"));
        QCOMPARE(composer.permissionPreset(), app::ComposerPermissionPreset::readOnly);
        QVERIFY(app.ui().find("chat.composer.readOnlyNotice"));
        app.model().enqueue(runsBash());
        app.send("run it");
        QVERIFY(app.waitForReply(ChatMessageStatus::failed));
        // Refused without a card to answer, and nothing ran.
        QVERIFY(!app.lastReply()->approval || app.lastReply()->approval->state != ApprovalState::pending);
        QVERIFY(!QFileInfo::exists(workspace + "/out.txt"));
        // The refused call shows as refused, never as a step that ran.
        const auto& steps = app.lastReply()->progressSteps;
        QVERIFY(steps && !steps->empty());
        QCOMPARE(steps->back().title, QStringLiteral("bash"));
        QCOMPARE(steps->back().status, ChatProgressStepStatus::failed);
        QVERIFY(app.ui().click(app.ui().waitForItem("chat.thinkingProcessCard.header")));
        QTest::qWait(400); // the card opens in an animation
        QQuickItem* icon = app.ui().waitForItem("chat.thinkingProcessCard.stepIcon");
        QVERIFY(icon);
        QCOMPARE(icon->property("systemName").toString(), QStringLiteral("xmark.circle"));
        QQuickItem* detail = app.ui().find("chat.thinkingProcessCard.stepDetail");
        QVERIFY(detail && detail->property("text").toString() == QStringLiteral("denied"));
        for (const auto look : {design::MirelTokensQml::ForceLight, design::MirelTokensQml::ForceDark}) {
            design::MirelTokensQml::shared()->setAppearanceOverride(look);
            app.ui().settle();
            app.ui().screenshot(look == design::MirelTokensQml::ForceDark ? "composer-read-only-denied-dark"
                                                                          : "composer-read-only-denied");
        }
        design::MirelTokensQml::shared()->setAppearanceOverride(design::MirelTokensQml::FollowSystem);

        // Another preset asks as before: the card waits for the user.
        QVERIFY(app.ui().click("chat.composer.permission"));
        QVERIFY(app.ui().click("chat.composer.permission.workspaceEdit"));
        QVERIFY(!app.ui().find("chat.composer.readOnlyNotice"));
        app.model().enqueue(runsBash());
        app.send("run it again");
        QVERIFY(app.ui().waitUntil([&] {
            const ChatMessage* reply = app.lastReply();
            return reply && reply->approval && reply->approval->state == ApprovalState::pending;
        }));
        conversation.approvals()->setApproval(app.lastReply()->id, ApprovalState::approved);
        QVERIFY(app.waitForReply(ChatMessageStatus::done));
        QVERIFY(QFileInfo::exists(workspace + "/out.txt"));
    }
};

QTEST_MAIN(ComposerTurnsTest)
#include "tst_composer_turns.moc"
