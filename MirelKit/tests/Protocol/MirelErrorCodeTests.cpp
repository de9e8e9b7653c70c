#include <gtest/gtest.h>

#include "Protocol/MirelErrorCode.h"

using namespace mirel;

TEST(MirelErrorCode, ListsSeventeenCasesInWireOrder) {
    ASSERT_EQ(MirelErrorCodes::allCases.size(), 17u);
    EXPECT_EQ(MirelErrorCodes::rawValue(MirelErrorCodes::allCases.front()), "NETWORK_OFFLINE");
    EXPECT_EQ(MirelErrorCodes::rawValue(MirelErrorCodes::allCases.back()), "NOT_SUPPORTED");
    for (auto c : MirelErrorCodes::allCases) {
        EXPECT_EQ(MirelErrorCodes::fromRawValue(MirelErrorCodes::rawValue(c)), c);
        nlohmann::json j = c;
        EXPECT_EQ(j.get<MirelErrorCode>(), c);
    }
}

TEST(MirelErrorCode, ReadsOnlyTheExactWireText) {
    EXPECT_EQ(MirelErrorCodes::fromRawValue(std::string_view("SESSION_NOT_FOUND")), MirelErrorCode::sessionNotFound);
    for (const char* text : {"session_not_found", "Session_Not_Found", "", "SESSION_NOT_FOUND "}) {
        EXPECT_FALSE(MirelErrorCodes::fromRawValue(std::string_view(text)).has_value()) << text;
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
