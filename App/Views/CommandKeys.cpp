#include "Views/CommandKeys.h"

#include <QKeySequence>
#include <QStringList>
#include <QVariantMap>

#include "L10n.h"
#include "Values/RightInspectorTool.h"

namespace mirel::app {

namespace {

using design::L10n;

// A row whose help text is its title and key: the texts of the table that
// already carry the key keep theirs, the others get "title (key)".
CommandKey row(const QString& command, const QString& key, const QString& titleOrHint) {
    const QString suffix = QStringLiteral(" (") + CommandKeys::keyTextOf(key) + QLatin1Char(')');
    if (titleOrHint.endsWith(suffix)) {
        return {command, key, titleOrHint.chopped(suffix.size()), titleOrHint};
    }
    return {command, key, titleOrHint, titleOrHint + suffix};
}

const CommandKey* find(const QString& command) {
    for (const CommandKey& entry : CommandKeys::table()) {
        if (entry.command == command) {
            return &entry;
        }
    }
    return nullptr;
}

} // namespace

CommandKeys::CommandKeys(QObject* parent) : QObject(parent) {}

const std::vector<CommandKey>& CommandKeys::table() {
    static const std::vector<CommandKey> rows = {
        row(QStringLiteral("toggleLeft"), QStringLiteral("Ctrl+\\"), L10n::Chrome::toggleLeft()),
        row(QStringLiteral("toggleRight"), QStringLiteral("Ctrl+Alt+\\"), L10n::Chrome::toggleRight()),
        row(QStringLiteral("toggleMode"), QStringLiteral("Ctrl+Shift+L"), L10n::Chrome::switchMode()),
        row(QStringLiteral("toggleTerminal"), QStringLiteral("Ctrl+J"), L10n::Chrome::toggleTerminal()),
        // The inspector launcher's other tools (the terminal's is the row above).
        row(QStringLiteral("openFilesTool"), QStringLiteral("Ctrl+1"),
            RightInspectorTools::title(RightInspectorTool::files)),
        row(QStringLiteral("openMemoryTool"), QStringLiteral("Ctrl+2"),
            RightInspectorTools::title(RightInspectorTool::memory)),
        row(QStringLiteral("openBoardTool"), QStringLiteral("Ctrl+3"),
            RightInspectorTools::title(RightInspectorTool::board)),
        row(QStringLiteral("allBots"), QStringLiteral("Ctrl+Shift+B"), L10n::AllBots::shortcut()),
        row(QStringLiteral("quickSearch"), QStringLiteral("Ctrl+K"), L10n::Chrome::quickSearch()),
        row(QStringLiteral("settings"), QStringLiteral("Ctrl+,"), L10n::Settings::title()),
        row(QStringLiteral("quit"), QStringLiteral("Ctrl+Q"), L10n::Chrome::quit()),
    };
    return rows;
}

QString CommandKeys::keyTextOf(const QString& portableKey) {
    return QKeySequence(portableKey, QKeySequence::PortableText).toString(QKeySequence::NativeText);
}

QString CommandKeys::key(const QString& command) const {
    const CommandKey* entry = find(command);
    return entry ? entry->key : QString();
}

QString CommandKeys::keyText(const QString& command) const {
    const CommandKey* entry = find(command);
    return entry ? keyTextOf(entry->key) : QString();
}

QString CommandKeys::title(const QString& command) const {
    const CommandKey* entry = find(command);
    return entry ? entry->title : QString();
}

QString CommandKeys::hint(const QString& command) const {
    const CommandKey* entry = find(command);
    return entry ? entry->hint : QString();
}

QVariantList CommandKeys::commands() const {
    QVariantList list;
    for (const CommandKey& entry : table()) {
        list.append(QVariantMap{{QStringLiteral("command"), entry.command},
                                {QStringLiteral("key"), entry.key},
                                {QStringLiteral("keyText"), keyTextOf(entry.key)},
                                {QStringLiteral("title"), entry.title},
                                {QStringLiteral("hint"), entry.hint}});
    }
    return list;
}

QString CommandKeys::overview() const {
    QStringList parts;
    for (const CommandKey& entry : table()) {
        parts.append(keyTextOf(entry.key) + QLatin1Char(' ') + entry.title);
    }
    return parts.join(QStringLiteral(" · "));
}

} // namespace mirel::app
