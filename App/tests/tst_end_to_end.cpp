// A user's conversation from end to end: the real main window, the default
// engine started by the window's own bootstrap, and the scripted model
// server as the language model. Every step goes in by the window (typing,
// keys, clicks, the wheel) and is checked where the user sees it (the
// blocks and cards of the transcript) and where it has its effect (the
// model's requests, the files in the bot's workspace).
#include <QQuickTextDocument>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QtTest>

#include <nlohmann/json.hpp>

#include "AppHarness.h"
#include "MirelTokens.h"
#include "PreviewViewHarness.h"
#include "TestImages.h"

using namespace mirel;
using mirel::testing::AppHarness;
using mirel::testing::ModelScript;
using mirel::testing::WindowDriver;

namespace {

// The window with the engine its bootstrap starts.
AppHarness::Options byBootstrap() {
    AppHarness::Options options;
    options.autoconnect = true;
    return options;
}

std::string toolArguments(const nlohmann::json& args) {
    return args.dump();
}

// The prose of a rendered Markdown body as plain text, and the runs of it
// drawn in bold.
struct Prose {
    QString text;
    QStringList bold;
    QStringList mono;
};

Prose proseOf(QQuickItem* body, const WindowDriver& ui) {
    Prose out;
    for (QQuickItem* item : ui.all(QStringLiteral("preview.markdown.prose"))) {
        if (!body->isAncestorOf(item)) {
            continue;
        }
        auto* doc = item->property("textDocument").value<QQuickTextDocument*>();
        if (!doc || !doc->textDocument()) {
            continue;
        }
        const QTextDocument* text = doc->textDocument();
        out.text += text->toPlainText();
        for (QTextBlock block = text->begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                if (fragment.charFormat().fontWeight() >= QFont::Bold) {
                    out.bold << fragment.text();
                }
                if (fragment.charFormat().fontFixedPitch() ||
                    fragment.charFormat().fontFamilies().toStringList().join(',').contains(
                        QStringLiteral("Mono"), Qt::CaseInsensitive)) {
                    out.mono << fragment.text();
                }
            }
        }
    }
    return out;
}

// Screenshots of the window in the light and the dark appearance.
void screenshotsInBothAppearances(WindowDriver& ui, const QString& name) {
    for (bool dark : {false, true}) {
        design::MirelTokensQml::shared()->setAppearanceOverride(dark ? design::MirelTokensQml::ForceDark
                                                                     : design::MirelTokensQml::ForceLight);
        ui.settle();
        ui.screenshot(name + (dark ? QStringLiteral("-dark") : QStringLiteral("-light")));
    }
    design::MirelTokensQml::shared()->setAppearanceOverride(design::MirelTokensQml::FollowSystem);
    ui.settle();
}

// The conversation's parts at hand.
struct Desk {
    explicit Desk(AppHarness::Options options = byBootstrap()) : app(std::move(options)) {}

    app::ConversationArea& conversation() { return *app.session().conversation(); }
    app::ComposerArea& composer() { return *app.session().composer(); }
    WindowDriver& ui() { return app.ui(); }
    QQuickItem* field() { return ui().find(QStringLiteral("chat.composer.input.field")); }
    QQuickItem* block(const QString& id) { return ui().find(QStringLiteral("chat.message.") + id); }
    QQuickItem* inside(QQuickItem* parent, const QString& name) {
        for (QQuickItem* item : ui().all(name)) {
            if (parent && parent->isAncestorOf(item)) {
                return item;
            }
        }
        return nullptr;
    }
    // The shown text of the user's bubble of message `id`.
    QString userText(const QString& id) {
        return apptest::PreviewViewHarness::plainText(inside(block(id), QStringLiteral("chat.userBubble.text")));
    }
    QQuickItem* transcript() { return ui().find(QStringLiteral("chat.transcript")); }
    QObject* follow() {
        return ui().find(QStringLiteral("panel.chat.stage"))->property("scrollState").value<QObject*>();
    }
    double distanceFromBottom() { return transcript()->property("distanceFromBottom").toDouble(); }

    // Types into the composer and presses Return, as the user sends.
    bool typeAndSend(const QString& text) {
        // Return sends only to a bot: on a fresh start the first one is
        // stored once the engine has listed the roster.
        if (!WindowDriver::waitUntil([&] { return app.session().roster()->currentBot().has_value(); })) {
            return false;
        }
        sentFrom = conversation().messages().size();
        if (!ui().typeInto(field(), text)) {
            return false;
        }
        ui().key(Qt::Key_Return);
        return true;
    }
    // The reply of the last send: the first assistant line after it.
    const ChatMessage* reply() {
        const auto& rows = conversation().messages();
        for (size_t i = sentFrom; i < rows.size(); ++i) {
            if (rows[i].role == ChatRole::assistant) {
                return &rows[i];
            }
        }
        return nullptr;
    }
    bool waitForReply(ChatMessageStatus status, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        return WindowDriver::waitUntil(
            [&] {
                const ChatMessage* r = reply();
                return r && r->status == status && !conversation().isStreaming();
            },
            timeout) || describe();
    }
    // Says what the transcript holds instead (the wait failed).
    bool describe() {
        for (const ChatMessage& m : conversation().messages()) {
            qWarning().noquote() << "transcript:" << int(m.role) << int(m.status) << m.text.left(80)
                                 << m.errorText.value_or(QString())
                                 << (m.approval ? int(m.approval->state) : -1);
        }
        return false;
    }
    bool waitForPendingCard() {
        return WindowDriver::waitUntil([&] {
            const ChatMessage* r = reply();
            return r && r->approval && r->approval->state == ApprovalState::pending &&
                   inside(block(r->id), QStringLiteral("chat.approval.once"));
        });
    }
    // The user text of the model request `i`, as the engine sent it.
    std::string request(size_t i) { return app.model().requests().at(i).body; }

    AppHarness app;
    size_t sentFrom = 0;
};

} // namespace

class EndToEndTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Typed and sent with Return: the user's block, then the reply growing
    // in place to its final text with its Markdown drawn; a second launch
    // of the app shows the same conversation.
    void aTypedMessageStreamsIntoItsBlocksAndComesBackAfterARestart() {
        Desk d;
        QVERIFY2(d.app.start(), qPrintable(d.app.failure()));
        QCOMPARE(d.app.session().engine()->activeEngine(), EngineKind::qexBase);
        d.app.model().enqueue(ModelScript::text({"Here is ", "the **plan**", " with `cmake`", " in it.\n\n",
                                                 "- one\n- two"},
                                                std::chrono::milliseconds(120)));
        QVERIFY(d.typeAndSend(QStringLiteral("what is the plan?")));
        QVERIFY(WindowDriver::waitUntil([&] { return d.reply() != nullptr; }));
        const QString userId = d.conversation().messages()[d.sentFrom].id;
        const QString replyId = d.reply()->id;
        QVERIFY(d.ui().waitForItem(QStringLiteral("chat.message.") + userId));
        QCOMPARE(d.userText(userId), QStringLiteral("what is the plan?"));
        QCOMPARE(d.field()->property("text").toString(), QString());
        // The reply's block grows while it streams: the same block, first
        // with part of the text and the streaming dot, then all of it.
        QQuickItem* block = d.ui().waitForItem(QStringLiteral("chat.message.") + replyId);
        QVERIFY(block);
        QVERIFY(WindowDriver::waitUntil([&] {
            QQuickItem* body = d.inside(block, QStringLiteral("chat.assistantBody"));
            return body && d.inside(block, QStringLiteral("chat.streamingDot")) &&
                   !proseOf(body, d.ui()).text.isEmpty() && d.conversation().isStreaming();
        }));
        QVERIFY(d.ui().find(QStringLiteral("chat.composer.stop")));
        const qreal partialHeight = block->height();
        QVERIFY(d.waitForReply(ChatMessageStatus::done));
        d.ui().settle();
        QCOMPARE(d.block(replyId), block);
        QVERIFY(!d.inside(block, QStringLiteral("chat.streamingDot")));
        QVERIFY(block->height() > partialHeight);
        QCOMPARE(d.reply()->text, QStringLiteral("Here is the **plan** with `cmake` in it.\n\n- one\n- two"));
        QQuickItem* body = d.inside(block, QStringLiteral("chat.assistantBody"));
        QVERIFY(body);
        QTRY_VERIFY(proseOf(body, d.ui()).text.contains(QStringLiteral("Here is the plan with cmake in it.")));
        const Prose prose = proseOf(body, d.ui());
        QVERIFY2(!prose.text.contains(QLatin1Char('*')) && !prose.text.contains(QLatin1Char('`')),
                 qPrintable(prose.text));
        QVERIFY2(prose.bold.contains(QStringLiteral("plan")), qPrintable(prose.bold.join('|')));
        QVERIFY2(prose.mono.contains(QStringLiteral("cmake")), qPrintable(prose.mono.join('|')));
        QVERIFY(prose.text.contains(QStringLiteral("one")) && prose.text.contains(QStringLiteral("two")));
        // The engine got what was typed.
        QVERIFY(d.request(0).find("what is the plan?") != std::string::npos);
        d.ui().screenshot(QStringLiteral("e2e-reply"));

        // A second launch on the same HOME: the same lines, drawn again.
        const std::vector<ChatMessage> before = d.conversation().messages();
        QVERIFY2(d.app.restart(), qPrintable(d.app.failure()));
        QVERIFY(d.ui().waitForItem(QStringLiteral("chat.message.") + replyId));
        QCOMPARE(d.conversation().messages().size(), before.size());
        for (size_t i = 0; i < before.size(); ++i) {
            QCOMPARE(d.conversation().messages()[i].id, before[i].id);
            QCOMPARE(d.conversation().messages()[i].text, before[i].text);
            QCOMPARE(d.conversation().messages()[i].status, before[i].status);
        }
        QCOMPARE(d.userText(userId), QStringLiteral("what is the plan?"));
        QTRY_VERIFY(proseOf(d.inside(d.block(replyId), QStringLiteral("chat.assistantBody")), d.ui())
                        .bold.contains(QStringLiteral("plan")));
    }

    // A tool call shows the thinking card with its step and an approval
    // card; each answer clicked goes to the engine, which acts on it, and
    // the card shows the answer.
    void eachApprovalAnswerReachesTheEngine_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("stateValue");
        QTest::newRow("once: the file is written")
            << "write_file"
            << QString::fromStdString(
                   toolArguments({{"path", "notes/hello.txt"}, {"content", "hello from the bot\n"}}))
            << "chat.approval.once"
            << "允许一次" << int(ApprovalState::approved);
        QTest::newRow("always: the command's output goes back")
            << "bash" << QString::fromStdString(toolArguments({{"command", "echo tool-output-$((6*7))"}}))
            << "chat.approval.always"
            << "始终允许" << int(ApprovalState::alwaysAllowed);
        QTest::newRow("deny: nothing is written and the refusal goes back")
            << "write_file"
            << QString::fromStdString(toolArguments({{"path", "notes/hello.txt"}, {"content", "unwanted"}}))
            << "chat.approval.deny"
            << "拒绝" << int(ApprovalState::denied);
    }
    void eachApprovalAnswerReachesTheEngine() {
        QFETCH(QString, tool);
        QFETCH(QString, arguments);
        QFETCH(QString, button);
        QFETCH(QString, label);
        QFETCH(int, stateValue);
        const auto state = ApprovalState(stateValue);
        Desk d;
        QVERIFY2(d.app.start(), qPrintable(d.app.failure()));
        const QString workspace = d.conversation().turns().workspaceRoot();
        QVERIFY(!workspace.isEmpty());
        d.app.model().enqueue(
            ModelScript().delta("Let me do that.").toolCall("call-1", tool.toStdString(), arguments.toStdString()).done());
        d.app.model().enqueue(ModelScript::text({"All ", "done."}));
        QVERIFY(d.typeAndSend(QStringLiteral("please use the tool")));
        QVERIFY(d.waitForPendingCard());
        QQuickItem* block = d.block(d.reply()->id);
        // The thinking card names the running step; unfolded, it lists it.
        QQuickItem* headline = d.inside(block, QStringLiteral("chat.thinkingProcessCard.headline"));
        QVERIFY(headline);
        QVERIFY(d.ui().click(d.inside(block, QStringLiteral("chat.thinkingProcessCard.header"))));
        QVERIFY(WindowDriver::waitUntil(
            [&] { return d.reply()->progressSteps && !d.reply()->progressSteps->empty(); }));
        const ChatProgressStep step = d.reply()->progressSteps->back();
        QCOMPARE(step.title, tool);
        QCOMPARE(step.status, ChatProgressStepStatus::inProgress);
        QVERIFY(d.ui().waitForItem(QStringLiteral("chat.thinkingProcessCard.step.") + step.id));
        // Unfolded all the way (the card eases open).
        QVERIFY(WindowDriver::waitUntil([&] {
            QQuickItem* holder = d.inside(block, QStringLiteral("chat.thinkingProcessCard.detailHolder"));
            QQuickItem* detail = d.inside(block, QStringLiteral("chat.thinkingProcessCard.detail"));
            return holder && detail && holder->height() == detail->height();
        }));
        QVERIFY2(headline->property("text").toString().contains(tool), qPrintable(headline->property("text").toString()));
        // The approval card shows what would run.
        QCOMPARE(d.inside(block, QStringLiteral("chat.approvalCard.tool"))->property("text").toString().contains(tool),
                 true);
        const QString preview = d.reply()->approval->command;
        QVERIFY2(preview.contains(tool == "bash" ? QStringLiteral("echo tool-output") : QStringLiteral("notes/hello.txt")),
                 qPrintable(preview));
        d.ui().screenshot(QStringLiteral("e2e-approval-pending-") + tool);

        QVERIFY(d.ui().click(d.inside(block, button)));
        // Every answer lets the turn go on: the tool's result, or its
        // refusal, goes back to the model, which answers on.
        const bool refused = state == ApprovalState::denied;
        QVERIFY(d.waitForReply(ChatMessageStatus::done));
        d.ui().settle();
        QCOMPARE(d.reply()->approval->state, state);
        block = d.block(d.reply()->id);
        QVERIFY(!d.inside(block, QStringLiteral("chat.approval.once")));
        QVERIFY(!d.inside(block, QStringLiteral("chat.assistantFailedRow")));
        QCOMPARE(d.inside(block, QStringLiteral("chat.approvalCard.answer"))->property("text").toString(), label);
        // A refused call's step reads as refused, not as one that ran.
        QCOMPARE(d.reply()->progressSteps->back().status,
                 refused ? ChatProgressStepStatus::failed : ChatProgressStepStatus::done);
        QCOMPARE(d.reply()->text, QStringLiteral("Let me do that.All done."));
        QCOMPARE(d.app.model().requests().size(), size_t(2));
        // What the engine did with the answer.
        const QString file = workspace + QStringLiteral("/notes/hello.txt");
        const std::string followUp = d.request(1);
        if (refused) {
            QVERIFY(!QFileInfo::exists(file));
            QVERIFY2(followUp.find("denied by the user") != std::string::npos, followUp.c_str());
        } else if (state == ApprovalState::approved) {
            QFile written(file);
            QVERIFY(written.open(QIODevice::ReadOnly));
            QCOMPARE(written.readAll(), QByteArray("hello from the bot\n"));
        } else {
            QVERIFY2(followUp.find("tool-output-42") != std::string::npos, followUp.c_str());
        }
        if (refused) {
            // A second launch shows the same reply that went on, with the
            // refusal in its tool summary (the transcript file keeps no
            // approval card, of any answer).
            const QString replyId = d.reply()->id;
            QCOMPARE(d.reply()->toolSummary.value_or(QString()), QStringLiteral("write_file · denied"));
            QVERIFY2(d.app.restart(), qPrintable(d.app.failure()));
            d.sentFrom = 0;
            QVERIFY(d.ui().waitForItem(QStringLiteral("chat.message.") + replyId));
            d.ui().settle();
            QVERIFY(d.reply());
            QCOMPARE(d.reply()->id, replyId);
            QCOMPARE(d.reply()->status, ChatMessageStatus::done);
            QCOMPARE(d.reply()->text, QStringLiteral("Let me do that.All done."));
            QCOMPARE(d.reply()->toolSummary.value_or(QString()), QStringLiteral("write_file · denied"));
            block = d.block(replyId);
            QVERIFY(!d.inside(block, QStringLiteral("chat.assistantFailedRow")));
            screenshotsInBothAppearances(d.ui(), QStringLiteral("e2e-denied-after-restart"));
        }
        d.ui().screenshot(QStringLiteral("e2e-approval-answered-") + button.section(QLatin1Char('.'), -1));
    }

    // A turn that fails shows its error on the reply; retry sends the same
    // text again and that reply arrives.
    void aFailedTurnShowsItsErrorAndRetrySendsItAgain() {
        Desk d;
        QVERIFY2(d.app.start(), qPrintable(d.app.failure()));
        d.app.model().enqueue(ModelScript::error(400));
        QVERIFY(d.typeAndSend(QStringLiteral("try the deploy")));
        QVERIFY(d.waitForReply(ChatMessageStatus::failed));
        d.ui().settle();
        const QString failedId = d.reply()->id;
        QQuickItem* block = d.block(failedId);
        QVERIFY(block);
        QQuickItem* row = d.inside(block, QStringLiteral("chat.assistantFailedRow"));
        QVERIFY(row);
        QCOMPARE(row->childItems().first()->property("text").toString(), QStringLiteral("发送失败"));
        d.ui().screenshot(QStringLiteral("e2e-failed"));
        const size_t before = d.app.model().requests().size();
        d.app.model().enqueue(ModelScript::text({"Deployed ", "fine."}));
        d.sentFrom = d.conversation().messages().size();
        QVERIFY(d.ui().click(d.inside(block, QStringLiteral("chat.assistantRetry"))));
        QVERIFY(d.waitForReply(ChatMessageStatus::done));
        QCOMPARE(d.reply()->text, QStringLiteral("Deployed fine."));
        QCOMPARE(d.app.model().requests().size(), before + 1);
        QVERIFY(d.request(before).find("try the deploy") != std::string::npos);
        QVERIFY(d.ui().waitForItem(QStringLiteral("chat.message.") + d.reply()->id));
    }

    // While a long reply streams: the view follows its bottom, lets go as
    // soon as the user scrolls up (and stays where they put it), and
    // follows again once they scroll back to the bottom.
    void scrollingUpDuringAStreamStopsFollowingUntilTheBottomIsReached() {
        Desk d;
        QVERIFY2(d.app.start(), qPrintable(d.app.failure()));
        // An earlier answer fills a few screens.
        d.app.model().enqueue(ModelScript()
                                  .generated(200, [](size_t i) {
                                      return "Line " + std::to_string(i) + " of an earlier answer.\n\n";
                                  })
                                  .done());
        QVERIFY(d.typeAndSend(QStringLiteral("tell me a lot")));
        QVERIFY(d.waitForReply(ChatMessageStatus::done));
        // Then a reply at a model's pace: a word every 25 ms, with a breath
        // of 700 ms after every 40 (when a following view has come to rest
        // at the bottom), stopped at the end.
        ModelScript answer;
        for (int i = 0; i < 1200; ++i) {
            answer.delta("word" + std::to_string(i) + (i % 12 == 11 ? "\n\n" : " "));
            if (i % 40 == 39) {
                answer.pause(std::chrono::milliseconds(700));
            }
        }
        d.app.model().enqueue(std::move(answer.pace(std::chrono::milliseconds(25)).done()));
        QVERIFY(d.typeAndSend(QStringLiteral("tell me everything")));
        QObject* follow = d.follow();
        QVERIFY(WindowDriver::waitUntil([&] { return d.reply() && d.reply()->text.size() > 100; }));
        QVERIFY(d.transcript()->property("contentHeight").toDouble() > 2 * d.transcript()->height());
        QVERIFY(d.conversation().isStreaming());
        QVERIFY(follow->property("isPinnedToBottom").toBool());
        // Each new line eases the view down to the bottom.
        auto atBottom = [&] { return d.distanceFromBottom() < 1; };
        QVERIFY(WindowDriver::waitUntil(atBottom));

        // Up by the wheel: following lets go at once and the view stays put.
        for (int i = 0; i < 4; ++i) {
            d.ui().wheel(d.transcript(), 3);
        }
        QVERIFY(WindowDriver::waitUntil([&] { return !follow->property("isPinnedToBottom").toBool(); }));
        QVERIFY(WindowDriver::waitUntil([&] { return !d.transcript()->property("moving").toBool(); }));
        const double position = d.transcript()->property("contentY").toDouble();
        const qsizetype grownFrom = d.reply()->text.size();
        QVERIFY(WindowDriver::waitUntil([&] { return d.reply()->text.size() > grownFrom + 200; }));
        d.ui().settle();
        QVERIFY(d.conversation().isStreaming());
        QCOMPARE(d.transcript()->property("contentY").toDouble(), position);
        QVERIFY(d.distanceFromBottom() > 300);
        QVERIFY(d.ui().find(QStringLiteral("chat.jumpBottom")));
        d.ui().screenshot(QStringLiteral("e2e-scrolled-up"));

        // Down to the bottom by the wheel: following again, while it streams.
        // Turned until the view rests pinned, as a user turns it until the
        // end shows (rows built on the way correct the list's estimates).
        auto moving = [&] { return d.transcript()->property("moving").toBool(); };
        for (int i = 0; i < 400 && (moving() || !follow->property("isPinnedToBottom").toBool()); ++i) {
            if (moving()) {
                QTest::qWait(20);
            } else {
                d.ui().wheel(d.transcript(), -3);
            }
        }
        QVERIFY(follow->property("isPinnedToBottom").toBool());
        QVERIFY(d.conversation().isStreaming());
        const qsizetype resumedAt = d.reply()->text.size();
        QVERIFY(WindowDriver::waitUntil([&] { return d.reply()->text.size() > resumedAt + 200; }));
        QVERIFY(WindowDriver::waitUntil(atBottom));
        QVERIFY(d.conversation().isStreaming());
        QVERIFY(!d.ui().find(QStringLiteral("chat.jumpBottom")));
        // Stopped: the view comes to rest at the very bottom.
        QVERIFY(d.ui().click(QStringLiteral("chat.composer.stop")));
        QVERIFY(d.waitForReply(ChatMessageStatus::stopped));
        QVERIFY(WindowDriver::waitUntil([&] { return d.distanceFromBottom() < 1; }));
        QVERIFY(follow->property("isPinnedToBottom").toBool());
    }

    // A message the user sends brings the transcript to its bottom wherever
    // it was, and whenever the view comes to rest with its bottom out of
    // sight "回到底部" shows: with an approval card waiting, and after a
    // switch to the IDE layout and back.
    void aSentMessageReachesTheBottomAndTheJumpButtonShowsWhenItIsOutOfSight() {
        Desk d;
        QVERIFY2(d.app.start(), qPrintable(d.app.failure()));
        d.app.model().enqueue(
            ModelScript()
                .generated(
                    160, [](size_t i) { return "Line " + std::to_string(i) + " of an earlier answer.\n\n"; })
                .done());
        QVERIFY(d.typeAndSend(QStringLiteral("tell me a lot")));
        QVERIFY(d.waitForReply(ChatMessageStatus::done));
        // The rows are laid out after the reply ends, a moment later when busy.
        QVERIFY(WindowDriver::waitUntil(
            [&] { return d.transcript()->property("contentHeight").toDouble() > 2 * d.transcript()->height(); }));
        auto pinned = [&] { return d.follow()->property("isPinnedToBottom").toBool(); };
        auto moving = [&] { return d.transcript()->property("moving").toBool(); };
        auto jumpShown = [&] {
            QQuickItem* jump = d.ui().find(QStringLiteral("chat.jumpBottom"));
            return jump && jump->isVisible();
        };
        // At rest, the button shows exactly when the bottom is out of sight.
        auto restsConsistently = [&] {
            return WindowDriver::waitUntil([&] {
                if (moving()) {
                    return false;
                }
                const double distance = d.distanceFromBottom();
                return (distance < 1 && !jumpShown()) || (distance > 40 && jumpShown());
            });
        };
        auto scrollUp = [&] {
            for (int i = 0; i < 6; ++i) {
                d.ui().wheel(d.transcript(), 3);
            }
            return WindowDriver::waitUntil([&] { return !pinned() && !moving() && jumpShown(); });
        };
        QVERIFY(WindowDriver::waitUntil([&] { return d.distanceFromBottom() < 1; }));

        // Scrolled up, the user sends: the view goes to the bottom and
        // follows the reply, which waits there on an approval card.
        QVERIFY(scrollUp());
        QVERIFY(d.distanceFromBottom() > 300);
        d.app.model().enqueue(ModelScript()
                                  .delta("I will run it.")
                                  .toolCall("c1", "bash", toolArguments({{"command", "echo hi"}}))
                                  .done());
        d.app.model().enqueue(ModelScript::text({"It ran."}));
        QVERIFY(d.typeAndSend(QStringLiteral("run the command")));
        QVERIFY(d.waitForPendingCard());
        QVERIFY(WindowDriver::waitUntil([&] { return d.distanceFromBottom() < 1 && !moving(); }));
        QVERIFY(pinned());
        QVERIFY(!jumpShown());
        QVERIFY(restsConsistently());
        screenshotsInBothAppearances(d.ui(), QStringLiteral("e2e-follow-approval-waiting"));

        // To the IDE layout and back, the card still waiting: each new
        // transcript rests at its bottom.
        for (int i = 0; i < 2; ++i) {
            d.app.layout().toggleMode();
            d.ui().settle();
            QVERIFY(WindowDriver::waitUntil([&] { return d.transcript() && d.transcript()->isVisible(); }));
            QVERIFY(WindowDriver::waitUntil([&] { return d.distanceFromBottom() < 1 && !moving(); }));
            QVERIFY(restsConsistently());
            screenshotsInBothAppearances(
                d.ui(), QStringLiteral("e2e-follow-after-switch-%1").arg(d.app.layout().modeText()));
        }
        // Scrolled up with the card waiting: the button shows and brings
        // the card back.
        QVERIFY(scrollUp());
        QVERIFY(restsConsistently());
        QVERIFY(d.ui().click(QStringLiteral("chat.jumpBottom")));
        QVERIFY(
            WindowDriver::waitUntil([&] { return d.distanceFromBottom() < 1 && !moving() && !jumpShown(); }));
        QVERIFY(d.ui().click(d.inside(d.block(d.reply()->id), QStringLiteral("chat.approval.once"))));
        QVERIFY(d.waitForReply(ChatMessageStatus::done));
        QVERIFY(WindowDriver::waitUntil([&] { return d.distanceFromBottom() < 1; }));
        QVERIFY(restsConsistently());
    }

    // A pasted image goes with the message; clicking it in the transcript
    // opens the lightbox over the window, and Escape closes it.
    void anImageOfAMessageOpensTheLightboxAndEscapeClosesIt() {
        Desk d;
        QVERIFY2(d.app.start(), qPrintable(d.app.failure()));
        QVERIFY(d.ui().click(d.field()));
        mirel::testing::putImageOnClipboard(QColor(0x3b82f6), QSize(320, 200));
        d.ui().key(Qt::Key_V, Qt::ControlModifier);
        QVERIFY(WindowDriver::waitUntil([&] { return d.composer().images()->pendingImages().size() == 1; }));
        const ChatImageAttachment staged = d.composer().images()->pendingImages()[0];
        QVERIFY(d.ui().waitForItem(QStringLiteral("chat.composer.staging.item.") + staged.id));
        d.app.model().enqueue(ModelScript::text({"A blue ", "rectangle."}));
        QVERIFY(d.typeAndSend(QStringLiteral("what is in the picture?")));
        QVERIFY(d.waitForReply(ChatMessageStatus::done));
        const ChatMessage& sent = d.conversation().messages()[d.sentFrom];
        QVERIFY(sent.attachments.has_value());
        QCOMPARE(*sent.attachments, std::vector<ChatImageAttachment>{staged});
        QVERIFY(d.composer().images()->pendingImages().empty());
        QVERIFY(!d.ui().find(QStringLiteral("chat.composer.staging")));

        QQuickItem* image = d.ui().waitForItem(QStringLiteral("chat.imageGrid.image.") + staged.id);
        QVERIFY(image);
        QVERIFY(d.block(sent.id)->isAncestorOf(image));
        QVERIFY(d.ui().click(image));
        QVERIFY(d.ui().waitForItem(QStringLiteral("chat.lightbox")));
        QCOMPARE(d.composer().lightbox()->stateValue().selectedIndex, 0);
        QCOMPARE(d.ui().find(QStringLiteral("chat.lightbox.fileName"))->property("text").toString(),
                 staged.fileName);
        d.ui().screenshot(QStringLiteral("e2e-lightbox"));
        d.ui().key(Qt::Key_Escape);
        QVERIFY(WindowDriver::waitUntil([&] { return !d.ui().find(QStringLiteral("chat.lightbox")); }));
        QVERIFY(!d.composer().lightbox()->state());
        // Keys reach the composer again.
        QVERIFY(d.ui().click(d.field()));
        d.ui().type(QStringLiteral("ok"));
        QCOMPARE(d.composer().draft(), QStringLiteral("ok"));
    }

    // The view-only preset holds against a standing grant: after "always"
    // for bash, choosing "仅可查看" refuses bash and write_file without a
    // card, nothing runs and the model hears the refusal; back on full
    // access the grant answers again.
    void viewOnlyRefusesChangesEvenAfterAnAlwaysAnswer() {
        Desk d;
        QVERIFY2(d.app.start(), qPrintable(d.app.failure()));
        const QString workspace = d.conversation().turns().workspaceRoot();
        // A bash call and, when it may run, the model's answer to its result.
        auto bashCall = [&](const std::string& id, const std::string& file, bool runs = true) {
            d.app.model().enqueue(
                ModelScript().toolCall(id, "bash", toolArguments({{"command", "echo made > " + file}})).done());
            if (runs) {
                d.app.model().enqueue(ModelScript::text({"finished"}));
            }
        };
        bashCall("c1", "first.txt");
        QVERIFY(d.typeAndSend(QStringLiteral("make the first file")));
        QVERIFY(d.waitForPendingCard());
        QVERIFY(d.ui().click(d.inside(d.block(d.reply()->id), QStringLiteral("chat.approval.always"))));
        QVERIFY(d.waitForReply(ChatMessageStatus::done));
        QVERIFY(QFileInfo::exists(workspace + "/first.txt"));

        // The grant answers the next call without a card.
        bashCall("c2", "second.txt");
        QVERIFY(d.typeAndSend(QStringLiteral("make the second file")));
        QVERIFY(d.waitForReply(ChatMessageStatus::done));
        QCOMPARE(d.reply()->approval, std::nullopt);
        QVERIFY(QFileInfo::exists(workspace + "/second.txt"));

        // View-only: refused without asking, whatever was granted before.
        QVERIFY(d.ui().click(QStringLiteral("chat.composer.permission")));
        QVERIFY(d.ui().click(QStringLiteral("chat.composer.permission.readOnly")));
        QCOMPARE(d.composer().permissionPreset(), app::ComposerPermissionPreset::readOnly);
        QVERIFY(d.ui().find(QStringLiteral("chat.composer.readOnlyNotice")));
        const size_t asked = d.app.model().requests().size();
        // Each refusal goes back to the model, which answers on.
        bashCall("c3", "third.txt");
        QVERIFY(d.typeAndSend(QStringLiteral("make the third file")));
        QVERIFY(d.waitForReply(ChatMessageStatus::done));
        QCOMPARE(d.reply()->approval, std::nullopt);
        QVERIFY(!QFileInfo::exists(workspace + "/third.txt"));
        d.app.model().enqueue(ModelScript()
                                  .toolCall("c4", "write_file",
                                            toolArguments({{"path", "fourth.txt"}, {"content", "x"}}))
                                  .done());
        d.app.model().enqueue(ModelScript::text({"not allowed"}));
        QVERIFY(d.typeAndSend(QStringLiteral("write the fourth file")));
        QVERIFY(d.waitForReply(ChatMessageStatus::done));
        QCOMPARE(d.reply()->approval, std::nullopt);
        QCOMPARE(d.reply()->text, QStringLiteral("not allowed"));
        QVERIFY(!QFileInfo::exists(workspace + "/fourth.txt"));
        QCOMPARE(d.app.model().requests().size(), asked + 4);
        for (size_t i : {asked + 1, asked + 3}) {
            QVERIFY2(d.request(i).find("denied by the user") != std::string::npos, d.request(i).c_str());
        }
        // The view comes to rest at the new bottom before the picture.
        QVERIFY(WindowDriver::waitUntil([&] { return d.distanceFromBottom() < 1; }));
        d.ui().screenshot(QStringLiteral("e2e-view-only"));

        // Full access again: the standing grant still answers for bash.
        QVERIFY(d.ui().click(QStringLiteral("chat.composer.permission")));
        QVERIFY(d.ui().click(QStringLiteral("chat.composer.permission.fullAccess")));
        bashCall("c5", "fifth.txt");
        QVERIFY(d.typeAndSend(QStringLiteral("make the fifth file")));
        QVERIFY(d.waitForReply(ChatMessageStatus::done));
        QCOMPARE(d.reply()->approval, std::nullopt);
        QVERIFY(QFileInfo::exists(workspace + "/fifth.txt"));
    }
};

QTEST_MAIN(EndToEndTest)
#include "tst_end_to_end.moc"
