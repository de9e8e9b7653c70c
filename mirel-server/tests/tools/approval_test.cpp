// The remembering approver and its workspace keys.
#include <gtest/gtest.h>

#include <atomic>

#include "TempDir.h"
#include "tools/approval.h"

using namespace mirel_server::tools::approval;
using namespace mirel::testing;
namespace fs = std::filesystem;

namespace {

// Answers with a scripted decision and counts the questions it got.
class AskingApprover final : public Approver {
public:
    explicit AskingApprover(Decision answer) : answer(answer) {}
    Decision request(const std::string&, const std::string&, const std::string&) override {
        ++asked;
        return answer;
    }
    bool is_granted(const std::string&, const std::string&) override { return false; }
    Decision answer;
    std::atomic<int> asked{0};
};

} // namespace

TEST(WorkspaceKey, SpellingsOfOneFolderShareAKey) {
    TempDir d;
    fs::path ws = fs::canonical(d.path()) / "ws";
    fs::create_directories(ws / "sub");
    fs::create_directory_symlink(ws, d.path() / "link");
    std::string key = workspace_key(ws.string());
    EXPECT_EQ(key, ws.string());
    for (const std::string& s :
         {ws.string() + "/", ws.string() + "/./sub/..", (d.path() / "link").string()}) {
        EXPECT_EQ(workspace_key(s), key) << s;
    }
    EXPECT_EQ(workspace_key("/no/such/./place/../dir/"), "/no/such/dir");
    EXPECT_EQ(workspace_key("/no/\xff"), "/no/\xEF\xBF\xBD");
}

TEST(RememberingApprover, AlwaysIsRememberedPerWorkspaceAndTool) {
    TempDir d;
    fs::create_directories(d.path() / "a");
    fs::create_directories(d.path() / "b");
    std::string a = (d.path() / "a").string(), b = (d.path() / "b").string();
    auto grants = std::make_shared<GrantSet>();
    auto always = std::make_shared<AskingApprover>(Decision::Always);
    SharedRememberingApprover first(always, grants);
    EXPECT_FALSE(first.is_granted("bash", a));
    EXPECT_EQ(first.request("bash", "ls", a), Decision::Always);
    EXPECT_EQ(always->asked, 1);

    // Another connection's approver shares the grant set.
    auto other = std::make_shared<AskingApprover>(Decision::Deny);
    SharedRememberingApprover second(other, grants);
    EXPECT_TRUE(second.is_granted("bash", a + "/"));
    EXPECT_EQ(second.request("bash", "rm x", a), Decision::Always);
    EXPECT_EQ(other->asked, 0);
    EXPECT_FALSE(second.is_granted("write_file", a));
    EXPECT_EQ(second.request("write_file", "f", a), Decision::Deny);
    EXPECT_EQ(second.request("bash", "ls", b), Decision::Deny);
    EXPECT_EQ(other->asked, 2);
}

TEST(RememberingApprover, OnceAndCancelledAreNotRemembered) {
    auto grants = std::make_shared<GrantSet>();
    for (Decision d : {Decision::Once, Decision::Cancelled, Decision::Deny}) {
        auto inner = std::make_shared<AskingApprover>(d);
        SharedRememberingApprover approver(inner, grants);
        EXPECT_EQ(approver.request("bash", "ls", "/tmp"), d);
        EXPECT_EQ(approver.request("bash", "ls", "/tmp"), d);
        EXPECT_EQ(inner->asked, 2);
        EXPECT_FALSE(approver.is_granted("bash", "/tmp"));
    }
    StaticApprover deny(Decision::Deny);
    EXPECT_EQ(deny.request("bash", "ls", "/tmp"), Decision::Deny);
    EXPECT_FALSE(deny.is_granted("bash", "/tmp"));
}
