// The executable's calls into libm, opened on the first one.
//
// The engine's math is SQLite's SQL math functions and the memory index's
// ranking; nothing calls it until a memory search ranks its rows. Linked
// normally, libm would still be mapped at every start, and its functions
// resolved there, which runs the resolver of each and brings a third of a
// megabyte of its pages into the idle engine. The executable is therefore
// linked with --wrap for each of them (mirel-server/CMakeLists.txt): a call
// to cos() lands in __wrap_cos(), which opens libm on first use, as the
// HTTP client does with libcurl, and calls its cos() from then on.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace {

void* math_library() {
    static void* const handle = [] {
        void* h = ::dlopen("libm.so.6", RTLD_NOW | RTLD_LOCAL);
        if (h == nullptr) {
            // libm ships with libc itself; without it no result can be right.
            std::fprintf(stderr, "mirel-server: cannot open libm.so.6: %s\n", ::dlerror());
            std::abort();
        }
        return h;
    }();
    return handle;
}

template <class F> F math_function(const char* name) {
    void* symbol = ::dlsym(math_library(), name);
    if (symbol == nullptr) {
        std::fprintf(stderr, "mirel-server: libm.so.6 has no %s\n", name);
        std::abort();
    }
    return reinterpret_cast<F>(symbol);
}

} // namespace

#define MIREL_LAZY_MATH1(name)                                                                               \
    extern "C" double __wrap_##name(double x) {                                                              \
        static const auto real = math_function<double (*)(double)>(#name);                                   \
        return real(x);                                                                                      \
    }
#define MIREL_LAZY_MATH2(name)                                                                               \
    extern "C" double __wrap_##name(double x, double y) {                                                    \
        static const auto real = math_function<double (*)(double, double)>(#name);                           \
        return real(x, y);                                                                                   \
    }

// The list matches MIREL_LAZY_MATH in mirel-server/CMakeLists.txt.
MIREL_LAZY_MATH1(acos)
MIREL_LAZY_MATH1(acosh)
MIREL_LAZY_MATH1(asin)
MIREL_LAZY_MATH1(asinh)
MIREL_LAZY_MATH1(atan)
MIREL_LAZY_MATH1(atanh)
MIREL_LAZY_MATH1(cos)
MIREL_LAZY_MATH1(cosh)
MIREL_LAZY_MATH1(exp)
MIREL_LAZY_MATH1(log)
MIREL_LAZY_MATH1(sin)
MIREL_LAZY_MATH1(sinh)
MIREL_LAZY_MATH1(sqrt)
MIREL_LAZY_MATH1(tan)
MIREL_LAZY_MATH1(tanh)
MIREL_LAZY_MATH1(trunc)
MIREL_LAZY_MATH2(atan2)
MIREL_LAZY_MATH2(fmod)
MIREL_LAZY_MATH2(pow)
