#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QCryptographicHash>
#include <QDateTime>

#include "Chat/ApprovalDecisionPolicy.h"
#include "Chat/ApprovalPolicyStore.h"
#include "Logging/InMemoryLogSink.h"
#include "TempDir.h"

using namespace mirel;
using mirel::testing::readFile;
using mirel::testing::TempDir;
using mirel::testing::writeFile;

namespace {

class FixedClock final : public SyncClock {
public:
    explicit FixedClock(const char* iso) { set(iso); }
    void set(const char* iso) {
        t_ =
            TimePoint(std::chrono::milliseconds(QDateTime::fromString(iso, Qt::ISODate).toMSecsSinceEpoch()));
    }
    TimePoint now() const override { return t_; }
    void sleepFor(std::chrono::nanoseconds, std::stop_token) override {}

private:
    TimePoint t_;
};

struct StoreFixture {
    TempDir dir;
    std::string path = (dir / "support" / "Mirel" / "approval-policies.json").string();
    std::shared_ptr<InMemoryLogSink> sink = std::make_shared<InMemoryLogSink>();
    std::shared_ptr<FixedClock> clock = std::make_shared<FixedClock>("2025-03-07T14:05:09Z");
    ApprovalPolicyStore store{QString::fromStdString(path), sink, clock};

    std::string file() const { return readFile(path); }
};

QString sha256Hex(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// The contents of the copies set aside beside the grant file.
std::vector<std::string> setAsideCopies(const StoreFixture& f) {
    std::vector<std::string> out;
    const std::filesystem::path file(f.path);
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
        if (entry.path().filename().string().starts_with(file.filename().string() + ".corrupt-")) {
            out.push_back(readFile(entry.path().string()));
        }
    }
    return out;
}

} // namespace

TEST(ApprovalDecisionPolicy, ModesConvertExactly) {
    EXPECT_EQ(fromRawValue<ApprovalPolicyMode>("confirm_destructive"),
              ApprovalPolicyMode::confirmDestructive);
    EXPECT_EQ(fromRawValue<ApprovalPolicyMode>("always_ask"), ApprovalPolicyMode::alwaysAsk);
    EXPECT_EQ(fromRawValue<ApprovalPolicyMode>("workspace_auto"), ApprovalPolicyMode::workspaceAuto);
    EXPECT_EQ(fromRawValue<ApprovalPolicyMode>("Always_Ask"), std::nullopt);
    EXPECT_EQ(ApprovalPolicyModes::fromDefaultsValue(std::nullopt), ApprovalPolicyMode::confirmDestructive);
    EXPECT_EQ(ApprovalPolicyModes::fromDefaultsValue(QString("bogus")),
              ApprovalPolicyMode::confirmDestructive);
    EXPECT_EQ(ApprovalPolicyModes::fromDefaultsValue(QString("always_ask")), ApprovalPolicyMode::alwaysAsk);
    nlohmann::json j = ApprovalPolicyMode::workspaceAuto;
    EXPECT_EQ(j, "workspace_auto");
    EXPECT_EQ(j.get<ApprovalPolicyMode>(), ApprovalPolicyMode::workspaceAuto);
    EXPECT_ANY_THROW(nlohmann::json("WORKSPACE_AUTO").get<ApprovalPolicyMode>());
}

TEST(ApprovalDecisionPolicy, ShouldAutoApproveTable) {
    using M = ApprovalPolicyMode;
    struct Case {
        M mode;
        QString tool, root;
        bool granted, expected;
    };
    const std::vector<Case> cases = {
        {M::alwaysAsk, "read_file", "/p", true, false},
        {M::alwaysAsk, "bash", "/p", true, false},
        {M::workspaceAuto, "bash", "/Users/x/proj", false, true},
        {M::workspaceAuto, "bash", "   ", false, false},
        {M::workspaceAuto, "read_file", "", true, false},
        {M::confirmDestructive, "  GLOB ", "", false, true},
        {M::confirmDestructive, " Read_File\n", "/p", false, true},
        {M::confirmDestructive, "read-file", "/p", false, false},
        {M::confirmDestructive, "write_file", "/p", false, false},
        {M::confirmDestructive, "write_file", "/p", true, true},
        {M::confirmDestructive, "view_file", "/p", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rawValue(c.mode).toStdString() + " " + c.tool.toStdString());
        EXPECT_EQ(ApprovalDecisionPolicy::shouldAutoApprove(c.mode, c.tool, c.root, c.granted), c.expected);
    }
    EXPECT_EQ(ApprovalDecisionPolicy::readOnlyTools().size(), 6);
}

TEST(ApprovalPolicyStore, WorkspaceKeyHashesTheTrimmedRoot) {
    const QString key = ApprovalPolicyStore::workspaceKey("/tmp/w");
    EXPECT_EQ(key, sha256Hex("/tmp/w"));
    EXPECT_EQ(key.size(), 64);
    EXPECT_EQ(key, key.toLower());
    EXPECT_EQ(ApprovalPolicyStore::workspaceKey("/tmp/w "), key);
    EXPECT_EQ(ApprovalPolicyStore::workspaceKey("  /tmp/w\n"), key);
    EXPECT_NE(ApprovalPolicyStore::workspaceKey("/tmp/w/"), key);
    EXPECT_EQ(ApprovalPolicyStore::workspaceKey("/tmp/工作区"), sha256Hex(QString("/tmp/工作区").toUtf8()));
}

TEST(ApprovalPolicyStore, GrantWritesTheExactFileOwnerOnly) {
    StoreFixture f;
    EXPECT_FALSE(f.store.isAlwaysAllowed("/tmp/w", "write_file")); // no file yet, no log
    EXPECT_TRUE(f.sink->events().empty());

    f.store.grantAlways("/tmp/w", "write_file");
    const std::string key = sha256Hex("/tmp/w").toStdString();
    EXPECT_EQ(f.file(), "{\n"
                        "  \"entries\": [\n"
                        "    {\n"
                        "      \"decision\": \"always\",\n"
                        "      \"toolName\": \"write_file\",\n"
                        "      \"updatedAt\": \"2025-03-07T14:05:09Z\",\n"
                        "      \"workspaceKey\": \"" +
                            key +
                            "\"\n"
                            "    }\n"
                            "  ],\n"
                            "  \"schemaVersion\": 1\n"
                            "}");
    struct stat st {};
    ASSERT_EQ(::stat(f.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((f.dir / "support" / "Mirel").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    EXPECT_TRUE(f.store.isAlwaysAllowed(" /tmp/w\n", "write_file"));
    EXPECT_FALSE(f.store.isAlwaysAllowed("/tmp/w", "Write_File"));
    EXPECT_FALSE(f.store.isAlwaysAllowed("/tmp/w/", "write_file"));
    EXPECT_EQ(f.sink->events(),
              (std::vector<LogEvent>{{"2025-03-07T14:05:09Z",
                                      "INFO",
                                      "approval.policy",
                                      "saved",
                                      {{"toolName", "write_file"}, {"count", "1"}, {"reason", "grant"}}}}));
}

TEST(ApprovalPolicyStore, RepeatedGrantRefreshesInPlace) {
    StoreFixture f;
    f.store.grantAlways("/a", "bash");
    f.store.grantAlways("/b", "bash");
    f.clock->set("2025-04-01T00:00:00Z");
    f.store.grantAlways("/a", "bash");
    const auto doc = nlohmann::json::parse(f.file());
    ASSERT_EQ(doc["entries"].size(), 2u);
    EXPECT_EQ(doc["entries"][0]["workspaceKey"], sha256Hex("/a").toStdString());
    EXPECT_EQ(doc["entries"][0]["updatedAt"], "2025-04-01T00:00:00Z");
    EXPECT_EQ(doc["entries"][1]["updatedAt"], "2025-03-07T14:05:09Z");
    EXPECT_EQ(f.sink->events().back().fields.at("count"), "2");
    EXPECT_EQ(f.sink->events().back().ts, "2025-04-01T00:00:00Z");
}

TEST(ApprovalPolicyStore, OnlyAlwaysDecisionsCountAndGrantUpgradesInPlace) {
    StoreFixture f;
    const std::string key = sha256Hex("/p").toStdString();
    writeFile(f.path, R"({"schemaVersion":1,"extra":true,"entries":[
        {"workspaceKey":"k0","toolName":"bash","decision":"always","updatedAt":"t","note":"x"},
        {"workspaceKey":")" +
                          key + R"(","toolName":"bash","decision":"once","updatedAt":"t"}]})");
    EXPECT_FALSE(f.store.isAlwaysAllowed("/p", "bash"));
    f.store.grantAlways("/p", "bash");
    EXPECT_TRUE(f.store.isAlwaysAllowed("/p", "bash"));
    const auto doc = nlohmann::json::parse(f.file());
    ASSERT_EQ(doc["entries"].size(), 2u);
    EXPECT_EQ(doc["entries"][1]["decision"], "always");
    EXPECT_EQ(doc["entries"][1]["workspaceKey"], key);
    EXPECT_FALSE(doc.contains("extra"));
    EXPECT_FALSE(doc["entries"][0].contains("note"));
}

TEST(ApprovalPolicyStore, UnreadableFilesReadAsNoGrants) {
    struct Case {
        const char* what;
        std::string content;
        const char* reason;
    };
    const std::string key = sha256Hex("/p").toStdString();
    const std::string entry =
        R"({"workspaceKey":")" + key + R"(","toolName":"bash","decision":"always","updatedAt":"t"})";
    const std::vector<Case> cases = {
        {"schema 2", R"({"schemaVersion":2,"entries":[)" + entry + "]}", "unsupported_schema"},
        {"not JSON", "{nope", "decode_failed"},
        {"missing entries", R"({"schemaVersion":1})", "decode_failed"},
        {"schema as text", R"({"schemaVersion":"1","entries":[]})", "decode_failed"},
        {"entry missing a key",
         R"({"schemaVersion":1,"entries":[{"workspaceKey":"k","toolName":"bash","decision":"always"}]})",
         "decode_failed"},
        {"entry of the wrong type", R"({"schemaVersion":1,"entries":[7]})", "decode_failed"},
        {"a list", "[]", "decode_failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StoreFixture f;
        writeFile(f.path, c.content);
        EXPECT_FALSE(f.store.isAlwaysAllowed("/p", "bash"));
        ASSERT_EQ(f.sink->events().size(), 1u);
        EXPECT_EQ(f.sink->events()[0], (LogEvent{"2025-03-07T14:05:09Z",
                                                 "WARN",
                                                 "approval.policy",
                                                 "corrupt_fallback",
                                                 {{"count", "0"}, {"reason", c.reason}}}));
        // The next grant writes a version-1 document holding only the new
        // entry, and the file as it was is set aside beside it first.
        f.store.grantAlways("/q", "write_file");
        const auto doc = nlohmann::json::parse(f.file());
        EXPECT_EQ(doc["schemaVersion"], 1);
        ASSERT_EQ(doc["entries"].size(), 1u);
        EXPECT_EQ(doc["entries"][0]["toolName"], "write_file");
        EXPECT_EQ(setAsideCopies(f), std::vector<std::string>{c.content});
    }
}

// One grant of another shape costs none of the others: they stay in force,
// the next grant keeps them, and the file as it was is set aside once.
TEST(ApprovalPolicyStore, AnUnreadableGrantKeepsTheReadableOnes) {
    StoreFixture f;
    const auto grant = [](const char* root, const char* tool) {
        return R"({"workspaceKey":")" + sha256Hex(root).toStdString() + R"(","toolName":")" + tool +
               R"(","decision":"always","updatedAt":"t"})";
    };
    const std::string content = R"({"schemaVersion":1,"entries":[)" + grant("/a", "bash") + "," +
                                grant("/b", "bash") + R"(,{"workspaceKey":7},)" + grant("/c", "write_file") +
                                "]}";
    writeFile(f.path, content);
    EXPECT_TRUE(f.store.isAlwaysAllowed("/a", "bash"));
    EXPECT_TRUE(f.store.isAlwaysAllowed("/c", "write_file"));
    EXPECT_EQ(f.sink->events().back().fields, (LogFields{{"count", "3"}, {"reason", "decode_failed"}}));

    f.store.grantAlways("/d", "bash");
    for (const char* root : {"/a", "/b", "/d"}) {
        EXPECT_TRUE(f.store.isAlwaysAllowed(root, "bash")) << root;
    }
    EXPECT_TRUE(f.store.isAlwaysAllowed("/c", "write_file"));
    EXPECT_EQ(nlohmann::json::parse(f.file())["entries"].size(), 4u);
    EXPECT_EQ(setAsideCopies(f), std::vector<std::string>{content});
    // Once rewritten whole, the file reads whole: nothing more goes aside.
    f.store.revoke("/d", "bash");
    EXPECT_EQ(setAsideCopies(f).size(), 1u);
}

TEST(ApprovalPolicyStore, AFolderOrAnOversizedFileReadsAsUndecodable) {
    StoreFixture f;
    std::filesystem::create_directories(f.path);
    EXPECT_FALSE(f.store.isAlwaysAllowed("/p", "bash"));
    EXPECT_EQ(f.sink->events().at(0).fields.at("reason"), "decode_failed");
    // Writing over a folder fails and logs no "saved" record.
    EXPECT_ANY_THROW(f.store.grantAlways("/p", "bash"));
    EXPECT_EQ(f.sink->events().back().event, "corrupt_fallback");

    StoreFixture g;
    writeFile(g.path, std::string(ApprovalPolicyStore::maxFileBytes + 1, ' '));
    EXPECT_FALSE(g.store.isAlwaysAllowed("/p", "bash"));
    EXPECT_EQ(g.sink->events().at(0).fields.at("reason"), "decode_failed");
}

TEST(ApprovalPolicyStore, RevokeAndClearAll) {
    StoreFixture f;
    f.store.revoke("/p", "bash"); // no file: creates an empty document
    EXPECT_EQ(f.file(), "{\n  \"entries\": [],\n  \"schemaVersion\": 1\n}");
    EXPECT_EQ(f.sink->events().back().fields,
              (LogFields{{"toolName", "bash"}, {"count", "0"}, {"reason", "revoke"}}));

    f.store.grantAlways("/p", "bash");
    f.store.grantAlways("/p", "write_file");
    f.store.revoke("/p", "bash");
    EXPECT_FALSE(f.store.isAlwaysAllowed("/p", "bash"));
    EXPECT_TRUE(f.store.isAlwaysAllowed("/p", "write_file"));
    EXPECT_EQ(f.sink->events().back().fields.at("count"), "1");

    writeFile(f.path, "garbage"); // clearAll does not read the old file
    const auto before = f.sink->events().size();
    f.store.clearAll();
    EXPECT_EQ(f.sink->events().size(), before + 1);
    EXPECT_EQ(f.sink->events().back().fields, (LogFields{{"count", "0"}, {"reason", "clear_all"}}));
    EXPECT_EQ(f.file(), "{\n  \"entries\": [],\n  \"schemaVersion\": 1\n}");
}

TEST(ApprovalPolicyStore, ExistingWideFileIsReplacedByAnOwnerOnlyOne) {
    StoreFixture f;
    writeFile(f.path, R"({"schemaVersion":1,"entries":[]})");
    ::chmod(f.path.c_str(), 0644);
    f.store.grantAlways("/p", "bash");
    struct stat st {};
    ASSERT_EQ(::stat(f.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(ApprovalPolicyStore, DefaultFileIsInTheApplicationDataFolder) {
    EXPECT_TRUE(ApprovalPolicyStore::defaultFileURL().endsWith("/approval-policies.json"));
}
