// The engine's libcurl, loaded when the first model request needs it.
//
// libcurl brings some thirty shared libraries (TLS, IDN, LDAP, Kerberos,
// SSH, ...) whose loading and initialisation would otherwise cost every
// engine start several milliseconds and megabytes, before any turn has
// asked for the network. The engine is therefore not linked against
// libcurl; this file defines the libcurl functions the engine calls and
// forwards each to the real library, opened once with dlopen. The deferred
// curl_global_init runs right after the library is opened and before any
// other call reaches it. When the library cannot be opened, handles come
// back null and calls fail with CURLE_FAILED_INIT.
#define CURL_DISABLE_TYPECHECK 1
#include <curl/curl.h>

#include <atomic>
#include <cstdarg>
#include <dlfcn.h>
#include <mutex>

namespace {

struct CurlApi {
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_perform) easy_perform = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_easy_pause) easy_pause = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
    decltype(&::curl_multi_init) multi_init = nullptr;
    decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&::curl_multi_perform) multi_perform = nullptr;
    decltype(&::curl_multi_poll) multi_poll = nullptr;
    decltype(&::curl_multi_info_read) multi_info_read = nullptr;
    decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
    decltype(&::curl_multi_strerror) multi_strerror = nullptr;
    bool ok = false;
};

std::atomic<long> g_init_flags{CURL_GLOBAL_DEFAULT};

template <typename F> bool resolve(void* lib, const char* name, F& out) {
    out = reinterpret_cast<F>(::dlsym(lib, name));
    return out != nullptr;
}

const CurlApi& api() {
    static const CurlApi loaded = [] {
        CurlApi a;
        void* lib = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (lib == nullptr) {
            return a;
        }
        a.ok = resolve(lib, "curl_global_init", a.global_init) &&
               resolve(lib, "curl_easy_init", a.easy_init) &&
               resolve(lib, "curl_easy_setopt", a.easy_setopt) &&
               resolve(lib, "curl_easy_getinfo", a.easy_getinfo) &&
               resolve(lib, "curl_easy_perform", a.easy_perform) &&
               resolve(lib, "curl_easy_cleanup", a.easy_cleanup) &&
               resolve(lib, "curl_easy_strerror", a.easy_strerror) &&
               resolve(lib, "curl_easy_pause", a.easy_pause) &&
               resolve(lib, "curl_slist_append", a.slist_append) &&
               resolve(lib, "curl_slist_free_all", a.slist_free_all) &&
               resolve(lib, "curl_multi_init", a.multi_init) &&
               resolve(lib, "curl_multi_add_handle", a.multi_add_handle) &&
               resolve(lib, "curl_multi_remove_handle", a.multi_remove_handle) &&
               resolve(lib, "curl_multi_perform", a.multi_perform) &&
               resolve(lib, "curl_multi_poll", a.multi_poll) &&
               resolve(lib, "curl_multi_info_read", a.multi_info_read) &&
               resolve(lib, "curl_multi_cleanup", a.multi_cleanup) &&
               resolve(lib, "curl_multi_strerror", a.multi_strerror);
        if (a.ok && a.global_init(g_init_flags.load()) != CURLE_OK) {
            a.ok = false;
        }
        return a;
    }();
    return loaded;
}

const char* kNotLoaded = "libcurl could not be loaded";

} // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
    // Recorded here, performed when the library is opened.
    g_init_flags.store(flags);
    return CURLE_OK;
}

CURL* curl_easy_init(void) {
    const auto& a = api();
    return a.ok ? a.easy_init() : nullptr;
}

CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
    const auto& a = api();
    if (!a.ok) {
        return CURLE_FAILED_INIT;
    }
    // The argument's type follows from the option's number range, as the
    // library itself reads it.
    va_list args;
    va_start(args, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        result = a.easy_setopt(curl, option, va_arg(args, long));
    } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
        result = a.easy_setopt(curl, option, va_arg(args, void*));
    } else if (option < CURLOPTTYPE_OFF_T) {
        result = a.easy_setopt(curl, option, va_arg(args, void (*)()));
    } else if (option < CURLOPTTYPE_BLOB) {
        result = a.easy_setopt(curl, option, va_arg(args, curl_off_t));
    } else {
        result = a.easy_setopt(curl, option, va_arg(args, void*));
    }
    va_end(args);
    return result;
}

CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
    const auto& a = api();
    if (!a.ok) {
        return CURLE_FAILED_INIT;
    }
    va_list args;
    va_start(args, info);
    CURLcode result = a.easy_getinfo(curl, info, va_arg(args, void*));
    va_end(args);
    return result;
}

CURLcode curl_easy_perform(CURL* curl) {
    const auto& a = api();
    return a.ok ? a.easy_perform(curl) : CURLE_FAILED_INIT;
}

void curl_easy_cleanup(CURL* curl) {
    if (curl != nullptr && api().ok) {
        api().easy_cleanup(curl);
    }
}

const char* curl_easy_strerror(CURLcode code) {
    const auto& a = api();
    return a.ok ? a.easy_strerror(code) : kNotLoaded;
}

CURLcode curl_easy_pause(CURL* curl, int bitmask) {
    const auto& a = api();
    return a.ok ? a.easy_pause(curl, bitmask) : CURLE_FAILED_INIT;
}

struct curl_slist* curl_slist_append(struct curl_slist* list, const char* text) {
    const auto& a = api();
    return a.ok ? a.slist_append(list, text) : nullptr;
}

void curl_slist_free_all(struct curl_slist* list) {
    if (list != nullptr && api().ok) {
        api().slist_free_all(list);
    }
}

CURLM* curl_multi_init(void) {
    const auto& a = api();
    return a.ok ? a.multi_init() : nullptr;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* easy) {
    const auto& a = api();
    return a.ok ? a.multi_add_handle(multi, easy) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* easy) {
    const auto& a = api();
    return a.ok ? a.multi_remove_handle(multi, easy) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
    const auto& a = api();
    return a.ok ? a.multi_perform(multi, running) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_poll(CURLM* multi, struct curl_waitfd extra_fds[], unsigned int extra_nfds,
                          int timeout_ms, int* ret) {
    const auto& a = api();
    return a.ok ? a.multi_poll(multi, extra_fds, extra_nfds, timeout_ms, ret) : CURLM_INTERNAL_ERROR;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* msgs_in_queue) {
    const auto& a = api();
    return a.ok ? a.multi_info_read(multi, msgs_in_queue) : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM* multi) {
    const auto& a = api();
    return a.ok ? a.multi_cleanup(multi) : CURLM_INTERNAL_ERROR;
}

const char* curl_multi_strerror(CURLMcode code) {
    const auto& a = api();
    return a.ok ? a.multi_strerror(code) : kNotLoaded;
}

} // extern "C"
