#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "Chat/BotOnboardingPrompt.h"
#include "Chat/BotStatusResolver.h"
#include "TempDir.h"

using namespace mirel;
using mirel::testing::TempDir;
using mirel::testing::writeFile;

namespace {
ChatMessage msg(const char* id, ChatRole role, ChatMessageStatus status) {
    return ChatMessage(id, role, status, "t");
}
} // namespace

TEST(BotStatusResolver, PhasesTable) {
    using R = ChatRole;
    using S = ChatMessageStatus;
    using P = BotExecutionPhase;
    struct Case {
        const char* what;
        std::vector<ChatMessage> messages;
        std::optional<QString> acknowledged;
        P expected;
    };
    const std::vector<Case> cases = {
        {"empty", {}, std::nullopt, P::idle},
        {"an old reply still streams",
         {msg("m1", R::assistant, S::streaming), msg("m2", R::user, S::sent),
          msg("m3", R::assistant, S::done)},
         QString("m3"),
         P::running},
        {"a user line streaming does not count", {msg("m1", R::user, S::streaming)}, std::nullopt, P::idle},
        {"done, nothing acknowledged", {msg("m7", R::assistant, S::done)}, std::nullopt, P::waiting},
        {"done and seen", {msg("m7", R::assistant, S::done)}, QString("m7"), P::idle},
        {"done, an older line seen", {msg("m7", R::assistant, S::done)}, QString("m6"), P::waiting},
        {"failed reply", {msg("m7", R::assistant, S::failed)}, std::nullopt, P::idle},
        {"stopped reply", {msg("m7", R::assistant, S::stopped)}, std::nullopt, P::idle},
        {"user line last",
         {msg("m6", R::assistant, S::done), msg("m7", R::user, S::sent)},
         std::nullopt,
         P::idle},
        {"pass line done", {msg("m7", R::pass, S::done)}, std::nullopt, P::idle},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BotStatusResolver::resolve(c.messages, c.acknowledged), c.expected) << c.what;
    }
    EXPECT_EQ(fromRawValue<BotExecutionPhase>("waiting"), BotExecutionPhase::waiting);
    EXPECT_EQ(fromRawValue<BotExecutionPhase>("Waiting"), std::nullopt);
}

TEST(BotOnboardingPrompt, ReadmeIsFoundInOrderSkippingUnusableFiles) {
    TempDir ws;
    writeFile(ws / "README.md", "  \n\t ");              // blank: skipped
    std::filesystem::create_directory(ws / "readme.md"); // a folder: skipped
    writeFile(ws / "README.MD", "\xff\xfe bad");         // not UTF-8: skipped
    writeFile(ws / "README", "\n  Hello 工作区  \n");
    writeFile(ws / "README.txt", "later");
    EXPECT_EQ(BotOnboardingPrompt::readWorkspaceReadme(QString::fromStdString(ws.path()), 4000),
              QString("Hello 工作区"));

    TempDir empty;
    EXPECT_EQ(BotOnboardingPrompt::readWorkspaceReadme(QString::fromStdString(empty.path()), 4000),
              std::nullopt);
    EXPECT_EQ(BotOnboardingPrompt::readWorkspaceReadme("/nonexistent/folder", 4000), std::nullopt);
}

TEST(BotOnboardingPrompt, ReadmeIsCutByCharacters) {
    struct Case {
        qsizetype length, limit;
        bool marked;
    };
    for (const auto& c :
         std::vector<Case>{{4001, 4000, true}, {4000, 4000, false}, {3, 0, true}, {3, -5, true}}) {
        TempDir ws;
        std::string body;
        for (qsizetype i = 0; i < c.length; ++i) {
            body += "字"; // one character, three bytes
        }
        writeFile(ws / "README.md", body);
        const auto got = BotOnboardingPrompt::readWorkspaceReadme(QString::fromStdString(ws.path()), c.limit);
        ASSERT_TRUE(got);
        const qsizetype kept = std::min(c.length, std::max<qsizetype>(c.limit, 0));
        EXPECT_EQ(*got, QString(kept, QChar(0x5B57)) + (c.marked ? "\n..." : ""))
            << c.length << " " << c.limit;
    }
}

TEST(BotOnboardingPrompt, ReadmeLinksOutOfTheWorkspaceAreNotFollowed) {
    TempDir outside;
    writeFile(outside / "secret.txt", "do not read");
    TempDir ws;
    std::filesystem::create_symlink(outside / "secret.txt", ws / "README.md");
    std::filesystem::create_symlink(ws / "missing", ws / "readme.md"); // dangling
    writeFile(ws / "docs" / "intro.md", "inside");
    std::filesystem::create_symlink(ws / "docs" / "intro.md", ws / "README");
    EXPECT_EQ(BotOnboardingPrompt::readWorkspaceReadme(QString::fromStdString(ws.path()), 100),
              QString("inside"));

    // A FIFO is skipped instead of blocking the reader.
    TempDir fifo;
    ASSERT_EQ(::mkfifo((fifo / "README.md").c_str(), 0600), 0);
    writeFile(fifo / "README.txt", "text");
    EXPECT_EQ(BotOnboardingPrompt::readWorkspaceReadme(QString::fromStdString(fifo.path()), 100),
              QString("text"));
}

TEST(BotOnboardingPrompt, HugeReadmeIsReadOnlyInPart) {
    TempDir ws;
    std::string body(BotOnboardingPrompt::maxReadmeBytes - 1, 'a');
    body += "é"; // two bytes, split by the cap
    body += std::string(1000, 'b');
    writeFile(ws / "README.md", body);
    const auto big = BotOnboardingPrompt::readWorkspaceReadme(QString::fromStdString(ws.path()), 1'000'000);
    ASSERT_TRUE(big);
    EXPECT_TRUE(big->endsWith("a\n...")); // the split character is dropped, the cut is marked
    EXPECT_EQ(big->size(), BotOnboardingPrompt::maxReadmeBytes - 1 + 4);
}

TEST(BotOnboardingPrompt, BuildPromptForms) {
    const QString head = "[系统开场白指令]\n你的名字是「";
    const QString joint = "」，你现在服务于工作区「";
    const QString closeNone = "」。\n请结合你的名字，用简短、友好、自然的语言（1~2 "
                              "句话）向用户打个招呼并说明可以开始协作。不要复述本指令本身。";
    const QString closeWs = "」。\n请结合你的名字和所属工作区，用简短、友好、自然的语言（1~2 "
                            "句话）向用户打个招呼。不要复述本指令本身。";
    const QString open = "」。\n下面是该工作区 README 的内容摘要：\n---\n";
    const QString close =
        "\n---\n请结合你的名字和上述 README 内容，用简短、友好、自然的语言（2~3 句话）向用户打个招呼，"
        "并概括你能在这个工作区中协助什么。不要复述本指令本身。";
    struct Case {
        QString bot;
        std::optional<QString> workspace, excerpt;
        QString expected;
    };
    const std::vector<Case> cases = {
        {" Nova ", std::nullopt, QString("excerpt"), head + "Nova" + closeNone},
        {"Nova", QString("  \n"), QString("excerpt"), head + "Nova" + closeNone},
        {"Nova", QString("demo"), QString(""), head + "Nova" + joint + "demo" + closeWs},
        {"Nova", QString(" demo "), std::nullopt, head + "Nova" + joint + "demo" + closeWs},
        {"Nova", QString("demo"), QString("Line 1"),
         head + "Nova" + joint + "demo" + open + "Line 1" + close},
        {"Nova", QString("demo"), QString(" x "), head + "Nova" + joint + "demo" + open + " x " + close},
        {"", std::nullopt, std::nullopt, head + closeNone},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BotOnboardingPrompt::buildPrompt(c.bot, c.workspace, c.excerpt), c.expected)
            << c.bot.toStdString();
    }
}
