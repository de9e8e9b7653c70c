#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "Seams/TextRules.h"

using mirel::text::localizedStandardCompare;

TEST(LocalizedStandardCompare, DigitRunsByValueLettersWithoutCase) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    const Case cases[] = {
        {"m-9", "m-10", -1},
        {"m-10", "m-9", 1},
        {"gpt-4.1", "gpt-4.1-mini", -1},
        {"model2", "Model10", -1},
        {"GLM-5", "glm-5", 0},
        {"abc", "abd", -1},
        {"", "a", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        const int r = localizedStandardCompare(QString::fromUtf8(c.a), QString::fromUtf8(c.b));
        EXPECT_EQ((r > 0) - (r < 0), c.sign);
    }
}

TEST(LocalizedStandardCompare, StableSortKeepsCaseTwinsInOrder) {
    std::vector<QString> ids{"m-10", "B-1", "m-9", "b-1", "a"};
    std::stable_sort(ids.begin(), ids.end(),
                     [](const QString& x, const QString& y) { return localizedStandardCompare(x, y) < 0; });
    EXPECT_EQ(ids, (std::vector<QString>{"a", "B-1", "b-1", "m-9", "m-10"}));
}
