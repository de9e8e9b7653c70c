#include <gtest/gtest.h>

#include <algorithm>

#include <QStringList>

#include "EnvVar.h"
#include "Seams/ExecVectors.h"

using namespace mirel;

namespace {

std::vector<std::string> texts(char* const* vector) {
    std::vector<std::string> out;
    for (; *vector; ++vector) {
        out.emplace_back(*vector);
    }
    return out;
}

} // namespace

// The vectors are null-terminated, argv[0] comes first and the texts keep
// their bytes (UTF-8 file names included).
TEST(ExecVectors, BuildsNullTerminatedArgumentAndEnvironmentVectors) {
    const ExecVectors exec(QStringLiteral("-zsh"), QStringList{"-c", "echo 工作"}, {"A=1", "B=two words"});
    EXPECT_EQ(texts(exec.argv()), (std::vector<std::string>{"-zsh", "-c", "echo 工作"}));
    EXPECT_EQ(texts(exec.envp()), (std::vector<std::string>{"A=1", "B=two words"}));
    const ExecVectors bare(QStringLiteral("/bin/true"), std::vector<QString>{}, {});
    EXPECT_EQ(texts(bare.argv()), (std::vector<std::string>{"/bin/true"}));
    EXPECT_EQ(bare.envp()[0], nullptr);
}

// The current environment with the overrides set on top, each name once.
TEST(ExecVectors, CurrentEnvironmentTakesTheOverrides) {
    mirel::testing::EnvVar kept("MIREL_EXEC_KEPT", "yes");
    mirel::testing::EnvVar replaced("MIREL_EXEC_REPLACED", "old");
    const std::vector<std::string> env =
        ExecVectors::currentEnvironment({{"MIREL_EXEC_REPLACED", "new"}, {"MIREL_EXEC_ADDED", "1"}});
    auto count = [&](const std::string& entry) { return std::count(env.begin(), env.end(), entry); };
    EXPECT_EQ(count("MIREL_EXEC_KEPT=yes"), 1);
    EXPECT_EQ(count("MIREL_EXEC_REPLACED=new"), 1);
    EXPECT_EQ(count("MIREL_EXEC_REPLACED=old"), 0);
    EXPECT_EQ(count("MIREL_EXEC_ADDED=1"), 1);
}
