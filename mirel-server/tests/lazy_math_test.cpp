// The executable's math wrappers (src/startup/lazy_math.cpp), linked here as
// into the engine: with --wrap for each function, so every call below goes
// through the wrapper to libm's own function, opened on first use.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace {

// Read through a volatile, so the compiler cannot fold the calls away.
double at(double x) {
    volatile double v = x;
    return v;
}

TEST(LazyMath, EachFunctionGivesItsOwnResult) {
    // The expected values are folded by the compiler, not computed by libm.
    // The inputs give each function a different result, and the two-argument
    // ones a different one with their arguments swapped.
    struct Case {
        const char* name;
        double got;
        double want;
    };
    const std::vector<Case> cases = {
        {"acos", acos(at(0.5)), __builtin_acos(0.5)},
        {"acosh", acosh(at(1.5)), __builtin_acosh(1.5)},
        {"asin", asin(at(0.5)), __builtin_asin(0.5)},
        {"asinh", asinh(at(0.5)), __builtin_asinh(0.5)},
        {"atan", atan(at(0.5)), __builtin_atan(0.5)},
        {"atanh", atanh(at(0.5)), __builtin_atanh(0.5)},
        {"cos", cos(at(0.5)), __builtin_cos(0.5)},
        {"cosh", cosh(at(0.5)), __builtin_cosh(0.5)},
        {"exp", exp(at(0.5)), __builtin_exp(0.5)},
        {"log", log(at(0.5)), __builtin_log(0.5)},
        {"sin", sin(at(0.5)), __builtin_sin(0.5)},
        {"sinh", sinh(at(0.5)), __builtin_sinh(0.5)},
        {"sqrt", sqrt(at(0.5)), __builtin_sqrt(0.5)},
        {"tan", tan(at(0.5)), __builtin_tan(0.5)},
        {"tanh", tanh(at(0.5)), __builtin_tanh(0.5)},
        {"trunc", trunc(at(-2.5)), -2.0},
        {"atan2", atan2(at(1.0), at(2.0)), __builtin_atan2(1.0, 2.0)},
        {"fmod", fmod(at(7.0), at(3.0)), 1.0},
        {"pow", pow(at(2.0), at(10.0)), 1024.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(c.got, c.want) << c.name;
    // Outside a function's domain the answer is libm's: not a number.
    EXPECT_TRUE(std::isnan(log(at(-1.0))));
    EXPECT_TRUE(std::isnan(sqrt(at(-1.0))));
}

TEST(LazyMath, FirstCallsFromManyThreadsAtOnce) {
    // Each wrapper looks its function up once, on its first call; calls that
    // race to be first (ctest runs each case in a process of its own) all get
    // the same answer.
    std::vector<std::thread> threads;
    std::vector<double> got(8);
    for (size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&, i] { got[i] = cosh(at(2.0)) + atanh(at(0.25)); });
    for (auto& t : threads)
        t.join();
    for (double g : got)
        EXPECT_DOUBLE_EQ(g, __builtin_cosh(2.0) + __builtin_atanh(0.25));
}

} // namespace
