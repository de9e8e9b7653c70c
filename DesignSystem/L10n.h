#pragma once

#include <QString>
#include <QtGlobal>

namespace mirel::design {

// The application's fixed user-interface texts. Each entry has a dotted key
// and a Simplified Chinese default; the first read looks the key up in the
// installed Qt translations (context "L10n") and keeps the result for the
// life of the process. The three formatting functions look their pattern up
// on every call.
struct L10n {
    struct Layout {
        static const QString& chatMode();
        static const QString& ideMode();
    };
    struct Chrome {
        static const QString& toggleLeft();
        static const QString& toggleRight();
        static const QString& toggleTerminal();
        static const QString& allBots();
        static const QString& newInspectorTab();
        static const QString& appName();
        static const QString& quickSearch();
        static const QString& switchMode();
        static const QString& quit();
    };
    struct Sidebar {
        static const QString& searchPlaceholder();
        static const QString& newBot();
        static const QString& defaultWorkspace();
        static const QString& groupTag();
        static const QString& groupTime();
        static const QString& groupWorkspace();
        static const QString& statusRunning();
        static const QString& statusWaiting();
    };
    struct Settings {
        static const QString& title();
        static const QString& openConfig();
        static const QString& engineTab();
        static const QString& mobileTab();
        static const QString& placeholder();
        static const QString& close();
        static const QString& engineSection();
        static const QString& engineQexBase();
        static const QString& engineMirelServer();
        static const QString& engineSwitching();
        static const QString& engineUnavailable();
        // "最近一次冷启动：%lld ms" with `ms`.
        static QString coldStart(qint64 ms);
        // "RSS：%lld KB" with whole kibibytes of `bytes`, rounded down.
        static QString rss(quint64 bytes);
    };
    struct Panel {
        static const QString& bots();
        static const QString& files();
        static const QString& plugins();
        static const QString& memory();
        static const QString& chat();
        static const QString& preview();
        static const QString& terminal();
        static const QString& chatPlaceholder();
        static const QString& previewPlaceholder();
        static const QString& filesPlaceholder();
        static const QString& pluginsPlaceholder();
        static const QString& memoryPlaceholder();
    };
    struct Demo {
        static const QString& botMirel();
        static const QString& botWriter();
        static const QString& botGroup();
        static const QString& pathSample();
        static const QString& fileTab();
        static const QString& inspectorFile();
        static const QString& fontSample();
    };
    struct Chat {
        static const QString& composerPlaceholder();
        static const QString& send();
        static const QString& stop();
        static const QString& attach();
        static const QString& permission();
        static const QString& model();
        static const QString& retry();
        static const QString& jumpToBottom();
        static const QString& sending();
        static const QString& failed();
        static const QString& stopped();
        static const QString& approve();
        static const QString& alwaysAllow();
        static const QString& deny();
        static const QString& networkError();
        static const QString& engineOffline();
        static const QString& invited();
        static const QString& readOnlyNotice();
        // The two-paragraph notice of the in-process reply with the request's
        // character count.
        static QString simulatedReply(qint64 characterCount);
    };
    struct Workspace {
        static const QString& add();
        static const QString& missing();
        static const QString& filesHeader();
        static const QString& treeSearch();
        static const QString& emptyTitle();
        static const QString& emptySubtitle();
        static const QString& closeTab();
        static const QString& searchPlaceholder();
        static const QString& searchEmptyTitle();
        static const QString& searchEmptySubtitle();
        static const QString& searchNoHitTitle();
        static const QString& searchNoHitSubtitle();
        static const QString& searchFooter();
        static const QString& searchClose();
        static const QString& badgeBot();
        static const QString& badgeWorkspace();
        static const QString& badgeSession();
        static const QString& badgeFile();
    };
    struct Preview {
        static const QString& source();
        static const QString& rendered();
        static const QString& copy();
        static const QString& mermaidFallback();
        static const QString& emptyTitle();
        static const QString& emptySubtitle();
        static const QString& quickOpen();
        static const QString& openTerminal();
        static const QString& refresh();
        static const QString& truncated();
        static const QString& binary();
        static const QString& special();
        static const QString& imageTooLarge();
        static const QString& imageUnreadable();
        static const QString& zoomIn();
        static const QString& zoomOut();
        static const QString& zoomFit();
    };
    struct Terminal {
        static const QString& newSession();
        static const QString& zsh();
        static const QString& hide();
    };
    struct Launcher {
        static const QString& title();
        static const QString& files();
        static const QString& plugins();
        static const QString& memory();
        static const QString& terminal();
    };
    struct AllBots {
        static const QString& title();
        static const QString& shortcut();
    };
    struct PluginShell {
        static const QString& enabled();
        static const QString& disabled();
        static const QString& markdown();
        static const QString& markdownDesc();
        static const QString& mermaid();
        static const QString& mermaidDesc();
    };
    struct MemoryShell {
        static const QString& caption();
        static const QString& localNote();
    };

    // The text for `key`: its translation when a table has one, else
    // `defaultText`.
    static QString lookup(const char* key, const QString& defaultText);

    // Fills the single "%lld" of `pattern` with `value` ("%%" is a percent
    // sign). A pattern with any other directive, or without exactly one
    // "%lld", is not used: `fallbackPattern` is filled instead.
    static QString formatInteger(const QString& pattern, qint64 value, const QString& fallbackPattern);

    // Every text entry as (key, default) in declaration order.
    struct Entry {
        const char* group;
        const char* name;
        const char* key;
        const char* defaultText;
        const QString& (*text)();
    };
    static const Entry* entries(int* count);
};

} // namespace mirel::design
