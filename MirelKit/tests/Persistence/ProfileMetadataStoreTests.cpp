#include <gtest/gtest.h>

#include <ctime>

#include <QDir>

#include "EnvVar.h"
#include "Seams/FolderLock.h"
#include "Persistence/BotBioSummarizer.h"
#include "Persistence/ProfileMetadataStore.h"
#include "Protocol/JsonReader.h"
#include "StoreTestSupport.h"
#include "TempDir.h"

using namespace mirel;
using namespace mirel::storetest;
using mirel::testing::readFile;
using mirel::testing::writeFile;

namespace {

struct Fixture {
    mirel::testing::TempHome home;
    QString url = ProfileMetadataStore::defaultURL();
    std::string file() const { return url.toStdString(); }
};

const char* kValidFile = R"({"user":{"displayName":"Lin","bio":"b","avatarColorHex":"#000000",
    "updatedAt":"2024-05-01T08:30:00Z"},"bots":{"b1":{"id":"b1","roleBio":"写代码","bioSource":"manual",
    "updatedAt":"2024-05-02T00:00:00Z"}},"extra":1})";

ChatMessage line(ChatRole role, const QString& text) {
    return ChatMessage("id", role, ChatMessageStatus::done, text);
}

} // namespace

TEST(ProfileMetadataStore, MissingFileGivesDefaultsAndWritesNothing) {
    Fixture f;
    EXPECT_EQ(f.url, QDir::homePath() + "/.mirel/profiles.json");
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    ProfileMetadataStore store(f.url);
    const auto user = store.userProfile();
    EXPECT_EQ(user.displayName, "我");
    EXPECT_EQ(user.bio, "");
    EXPECT_EQ(user.avatarColorHex, "#2563EB");
    EXPECT_GE(user.updatedAt, before);
    EXPECT_FALSE(store.botProfile("b1").has_value());
    EXPECT_FALSE(exists(QDir::homePath() + "/.mirel"));
}

TEST(ProfileMetadataStore, ReadsAValidFile) {
    Fixture f;
    writeFile(f.file(), kValidFile);
    ProfileMetadataStore store(f.url);
    EXPECT_EQ(
        store.userProfile(),
        (UserProfileMetadata{"Lin", "b", "#000000", QDateTime(QDate(2024, 5, 1), QTime(8, 30), Qt::UTC)}));
    EXPECT_EQ(store.botProfile("b1"),
              (BotProfileMetadata{"b1", "写代码", BioSource::manual,
                                  QDateTime(QDate(2024, 5, 2), QTime(0, 0), Qt::UTC)}));
}

// Stamps are UTC whatever the machine's zone: in Berlin 02:30 on the last
// Sunday of March does not exist as local time, yet as a UTC stamp it is an
// ordinary time, and the file holding it keeps its name and bios through the
// next save.
TEST(ProfileMetadataStore, StampsInALocalDaylightSavingGapAreRead) {
    struct ZoneReread {
        ~ZoneReread() { tzset(); } // after the zone below is put back
    } reread;
    mirel::testing::EnvVar zone("TZ", "Europe/Berlin");
    tzset();
    std::string text = kValidFile;
    for (const char* stamp : {"2024-05-01T08:30:00Z", "2024-05-02T00:00:00Z"}) {
        text.replace(text.find(stamp), std::string_view(stamp).size(), "2024-03-31T02:30:00Z");
    }
    Fixture f;
    writeFile(f.file(), text);
    ProfileMetadataStore store(f.url);
    const QDateTime gap(QDate(2024, 3, 31), QTime(2, 30), Qt::UTC);
    EXPECT_EQ(store.userProfile(), (UserProfileMetadata{"Lin", "b", "#000000", gap}));
    EXPECT_EQ(store.botProfile("b1"), (BotProfileMetadata{"b1", "写代码", BioSource::manual, gap}));

    store.updateBotBio("b2", "新的", BioSource::automatic);
    const auto j = parseJsonStrict(readFile(f.file()));
    EXPECT_EQ(j["user"]["displayName"], "Lin");
    EXPECT_EQ(j["user"]["updatedAt"], "2024-03-31T02:30:00Z");
    EXPECT_EQ(j["bots"]["b1"]["roleBio"], "写代码");
    EXPECT_EQ(j["bots"]["b2"]["roleBio"], "新的");
}

// A record that does not decode is left out and the others load; the first
// update sets the file as it was aside before writing what was read.
TEST(ProfileMetadataStore, UndecodableRecordsAreLeftOutAndTheFileSetAsideAtTheFirstUpdate) {
    struct Case {
        std::string from, to;
        bool userRead, botRead;
    };
    const std::vector<Case> cases = {
        {R"("avatarColorHex":"#000000",)", "", false, true},
        {R"("bioSource":"manual")", R"("bioSource":"Manual")", true, false},
        {R"("2024-05-01T08:30:00Z")", R"("2024-05-01T08:30:00.500Z")", false, true},
        {R"("2024-05-01T08:30:00Z")", R"("2024-05-01T08:30:00+08:00")", false, true},
        {R"("2024-05-01T08:30:00Z")", R"("2024-13-01T08:30:00Z")", false, true},
        {R"("roleBio":"写代码",)", "", true, false},
        {R"(,"extra":1)", R"(,"bots":[])", true, false},
        {std::string(kValidFile), "[]", false, false},
        {std::string(kValidFile), "{\"user\":", false, false},
    };
    for (const auto& c : cases) {
        std::string text = kValidFile;
        const auto at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.from;
        text.replace(at, c.from.size(), c.to);
        Fixture f;
        writeFile(f.file(), text);
        auto sink = std::make_shared<InMemoryLogSink>();
        ProfileMetadataStore store(f.url, sink);
        EXPECT_EQ(store.userProfile().displayName, c.userRead ? "Lin" : "我") << text;
        EXPECT_EQ(store.botProfile("b1").has_value(), c.botRead) << text;
        EXPECT_EQ(readFile(f.file()), text);

        store.updateBotBio("b2", "new", BioSource::manual);
        const auto aside = mirel::testing::setAsideCopies(f.file());
        ASSERT_EQ(aside.size(), 1u) << text;
        EXPECT_EQ(readFile(aside[0]), text);
        EXPECT_EQ(eventsNamed(*sink, "state.set_aside").size(), 1u);
        ProfileMetadataStore reread(f.url);
        EXPECT_EQ(reread.userProfile().displayName, c.userRead ? "Lin" : "我");
        EXPECT_EQ(reread.botProfile("b1").has_value(), c.botRead);
        EXPECT_TRUE(reread.botProfile("b2").has_value());
    }
}

TEST(ProfileMetadataStore, UpdatesTrimAndWriteOwnerOnlySortedFile) {
    ScopedUmask umask(022);
    Fixture f;
    ProfileMetadataStore store(f.url);
    store.updateUserProfile({" \t ", "  我的简介\n", " #ABCDEF ", QDateTime::fromSecsSinceEpoch(0, Qt::UTC)});
    auto user = store.userProfile();
    EXPECT_EQ(user.displayName, "我");
    EXPECT_EQ(user.bio, "我的简介");
    EXPECT_EQ(user.avatarColorHex, " #ABCDEF ");
    EXPECT_GT(user.updatedAt.toSecsSinceEpoch(), 0); // the given time is not used

    store.updateBotBio("b1", " \n ", BioSource::automatic);
    EXPECT_EQ(store.botProfile("b1")->roleBio, "");
    EXPECT_EQ(store.botProfile("b1")->bioSource, BioSource::automatic);
    store.updateBotBio("b1", "  评审代码 ", BioSource::manual);
    EXPECT_EQ(store.botProfile("b1")->roleBio, "评审代码");
    EXPECT_EQ(store.botProfile("b1")->bioSource, BioSource::manual);

    EXPECT_EQ(modeOf(f.url), 0600u);
    EXPECT_EQ(modeOf(QDir::homePath() + "/.mirel"), 0700u);
    const std::string text = readFile(f.file());
    const auto j = parseJsonStrict(text);
    EXPECT_EQ(j["bots"].size(), 1u);
    EXPECT_EQ(j["bots"]["b1"]["id"], "b1");
    EXPECT_EQ(j["bots"]["b1"]["bioSource"], "manual");
    EXPECT_LT(text.find("\"bots\""), text.find("\"user\""));
    EXPECT_LT(text.find("\"avatarColorHex\""), text.find("\"bio\""));
    const std::string stamp = j["user"]["updatedAt"];
    EXPECT_EQ(stamp.size(), 20u);
    EXPECT_EQ(stamp.back(), 'Z');

    // A fresh store reads back exactly what the first holds.
    ProfileMetadataStore again(f.url);
    EXPECT_EQ(again.userProfile(), store.userProfile());
    EXPECT_EQ(again.botProfile("b1"), store.botProfile("b1"));
}

TEST(ProfileMetadataStore, TwoStoresDoNotUndoEachOther) {
    Fixture f;
    ProfileMetadataStore userPage(f.url);
    ProfileMetadataStore botPage(f.url);
    userPage.updateUserProfile({"Lin", "", "#111111", {}});
    botPage.updateBotBio("b1", "bio", BioSource::manual);
    EXPECT_EQ(botPage.userProfile().displayName, "Lin");
    EXPECT_EQ(userPage.botProfile("b1")->roleBio, "bio");
    ProfileMetadataStore fresh(f.url);
    EXPECT_EQ(fresh.userProfile().displayName, "Lin");
    EXPECT_TRUE(fresh.botProfile("b1").has_value());
}

TEST(ProfileMetadataStore, FailedWriteKeepsTheChange) {
    Fixture f;
    writeFile(QDir::homePath().toStdString() + "/.mirel", "not a folder");
    ProfileMetadataStore store(f.url);
    EXPECT_THROW(store.updateBotBio("b1", "kept", BioSource::manual), std::runtime_error);
    EXPECT_EQ(store.botProfile("b1")->roleBio, "kept");
}

TEST(BotBioSummarizer, PromptForms) {
    const QString intro = "请用 2~3 句简洁自然的中文，为名为「小助」的 AI "
                          "助手撰写一段主要角色职责介绍。只输出介绍正文，不要标题或前缀。";
    EXPECT_EQ(BotBioSummarizer::buildPrompt("小助", std::nullopt, {line(ChatRole::pass, "x")}), intro);
    EXPECT_EQ(BotBioSummarizer::buildPrompt("小助", QString(""), {}), intro);
    EXPECT_EQ(BotBioSummarizer::buildPrompt("小助", QString(" ws "), {}),
              "请用 2~3 句简洁自然的中文，为名为「小助」的 AI 助手，当前关联工作区为「 ws "
              "」撰写一段主要角色职责介绍。"
              "只输出介绍正文，不要标题或前缀。");

    EXPECT_EQ(
        BotBioSummarizer::buildPrompt("小助", QString("Mirel"),
                                      {line(ChatRole::user, "第一行\n第二行"), line(ChatRole::pass, "skip"),
                                       line(ChatRole::assistant, " 好 ")}),
        "请根据以下历史对话记录，用 2~4 句简洁自然的中文总结 AI 助手「小助」，当前关联工作区为「Mirel」"
        "的主要角色职责、擅长领域与协作方式。只输出总结正文，不要标题或项目符号：\n\n"
        "- 用户: 第一行 第二行\n- 小助:  好 ");

    std::vector<ChatMessage> many;
    for (int i = 0; i < 15; ++i) {
        many.push_back(line(i % 2 ? ChatRole::assistant : ChatRole::user, "m" + QString::number(i)));
    }
    const QString prompt = BotBioSummarizer::buildPrompt("B", std::nullopt, many);
    const QStringList history = prompt.split("\n\n").last().split('\n');
    ASSERT_EQ(history.size(), 12);
    EXPECT_EQ(history.first(), "- B: m3");
    EXPECT_EQ(history.last(), "- 用户: m14");

    const QString longText = QString(200, QChar(0x5B57));
    const QString cut = BotBioSummarizer::buildPrompt("B", std::nullopt, {line(ChatRole::user, longText)});
    EXPECT_TRUE(cut.endsWith("- 用户: " + QString(180, QChar(0x5B57))));
}

TEST(BotBioSummarizer, LocalSummaries) {
    EXPECT_EQ(BotBioSummarizer::localFallbackSummary("小助", std::nullopt, {}),
              "「小助」是专属协作助手，随时准备协助代码阅读、文档梳理与日常任务执行。");
    EXPECT_EQ(BotBioSummarizer::localFallbackSummary("小助", QString("ws"), {line(ChatRole::pass, "x")}),
              "「小助」是专属协作助手，服务于「ws」工作区，随时准备协助代码阅读、文档梳理与日常任务执行。");
    EXPECT_EQ(BotBioSummarizer::localFallbackSummary(
                  "小助", QString(""), {line(ChatRole::assistant, "a"), line(ChatRole::assistant, "b")}),
              "「小助」已累计完成 2 轮对话响应。");
    EXPECT_EQ(
        BotBioSummarizer::localFallbackSummary(
            "小助", QString("ws"),
            {line(ChatRole::user, "earlier"), line(ChatRole::assistant, "a"), line(ChatRole::user, " \n ")}),
        "「小助」服务于「ws」工作区，已累计完成 1 轮对话响应。");
    const QString focus = QString(40, QChar(0x4EFB));
    EXPECT_EQ(BotBioSummarizer::localFallbackSummary(
                  "B", std::nullopt, {line(ChatRole::user, "  修复\n登录 "), line(ChatRole::user, focus)}),
              "「B」已累计完成 0 轮对话响应。近期重点围绕「" + QString(36, QChar(0x4EFB)) + "」展开协作。");
    EXPECT_EQ(
        BotBioSummarizer::localFallbackSummary("B", std::nullopt, {line(ChatRole::user, "  修复\n登录 ")}),
        "「B」已累计完成 0 轮对话响应。近期重点围绕「修复 登录」展开协作。");
}

TEST(UserInteractionSummary, Compute) {
    EXPECT_EQ(UserInteractionSummary::compute({}), UserInteractionSummary{});
    const QDateTime t1 = QDateTime::fromSecsSinceEpoch(100, Qt::UTC);
    const QDateTime t2 = QDateTime::fromSecsSinceEpoch(200, Qt::UTC);
    const auto s = UserInteractionSummary::compute({{"a", t1, 3}, {"b", t2, -5}, {"c", t2, 4}, {"d", t1, 1}});
    EXPECT_EQ(s.lastBotName, std::optional<QString>("b"));
    EXPECT_EQ(s.lastInteractionAt, std::optional<QDateTime>(t2));
    EXPECT_EQ(s.totalUserTurns, 8);
}
