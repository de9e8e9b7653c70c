#include <gtest/gtest.h>

#include "Protocol/MirelErrorCode.h"

using namespace mirel;

TEST(MirelErrorCode, ListsSeventeenCasesInWireOrder) {
    ASSERT_EQ(allCases<MirelErrorCode>().size(), 17u);
    EXPECT_EQ(rawText(allCases<MirelErrorCode>().front()), "NETWORK_OFFLINE");
    EXPECT_EQ(rawText(allCases<MirelErrorCode>().back()), "NOT_SUPPORTED");
    for (auto c : allCases<MirelErrorCode>()) {
        EXPECT_EQ(fromRawValue<MirelErrorCode>(rawText(c)), c);
        nlohmann::json j = c;
        EXPECT_EQ(j.get<MirelErrorCode>(), c);
    }
}

TEST(MirelErrorCode, ReadsOnlyTheExactWireText) {
    EXPECT_EQ(fromRawValue<MirelErrorCode>(std::string_view("SESSION_NOT_FOUND")),
              MirelErrorCode::sessionNotFound);
    for (const char* text : {"session_not_found", "Session_Not_Found", "", "SESSION_NOT_FOUND "}) {
        EXPECT_FALSE(fromRawValue<MirelErrorCode>(std::string_view(text)).has_value()) << text;
        EXPECT_ANY_THROW(nlohmann::json(text).get<MirelErrorCode>()) << text;
    }
    EXPECT_ANY_THROW(nlohmann::json(7).get<MirelErrorCode>());
}

TEST(MirelErrorCode, FailureCodeNamesAMirelErrorElseTheFallback) {
    auto codeOf = [](auto thrown) {
        try {
            throw thrown;
        } catch (...) {
            return failureCode(std::current_exception(), MirelErrorCode::runtimeCrashed).toStdString();
        }
    };
    EXPECT_EQ(codeOf(MirelError(MirelErrorCode::sessionNotFound, "gone")), "SESSION_NOT_FOUND");
    EXPECT_EQ(codeOf(std::runtime_error("boom")), "RUNTIME_CRASHED");
    EXPECT_EQ(codeOf(42), "RUNTIME_CRASHED");
}
