#include "Views/WindowSupport.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

#include "Layout/HorizontalTabWheel.h"
#include "MirelTokens.h"
#include "Session/AppSession.h"
#include "Views/PairingPanel.h"
#include "Workspace/QuickSearchRanker.h"

namespace mirel::app {

using design::MirelTokensQml;

WindowSupport::WindowSupport(QObject* parent) : QObject(parent) {}

void WindowSupport::applyAppearanceOverride() const {
    const QByteArray value = qgetenv("MIREL_APPEARANCE");
    if (value == "dark") {
        MirelTokensQml::shared()->setAppearanceOverride(MirelTokensQml::ForceDark);
    } else if (value == "light") {
        MirelTokensQml::shared()->setAppearanceOverride(MirelTokensQml::ForceLight);
    }
}

QUrl WindowSupport::homeFolder() const {
    return QUrl::fromLocalFile(QDir::homePath());
}

double WindowSupport::offsetToReveal(double itemMinX, double itemMaxX, double viewportWidth, double current,
                                     double contentWidth) const {
    return HorizontalTabWheel::offsetToReveal(itemMinX, itemMaxX, viewportWidth, current, contentWidth);
}

double WindowSupport::nextWheelOffset(double current, double contentWidth, double viewportWidth, double dx,
                                      double dy) const {
    return HorizontalTabWheel::nextOffset(current, contentWidth, viewportWidth, dx, dy);
}

QString WindowSupport::activeTerminalID(QObject* session) const {
    auto* s = qobject_cast<AppSession*>(session);
    return s ? s->terminal()->terminals().activeID().value_or(QString()) : QString();
}

int WindowSupport::terminalSessionCount(QObject* session) const {
    auto* s = qobject_cast<AppSession*>(session);
    return s ? int(s->terminal()->terminals().sessions().size()) : 0;
}

namespace {

// The node of `id` as the session resolves an open file: in the listed
// trees, else on disk inside a workspace root (an open file restored from
// the panel state lies in a tree not listed yet).
std::optional<FileNode> findInWorkspaces(AppSession& session, const QString& id) {
    return session.workspaces()->resolveFileNode(id);
}

QVariantMap itemMap(const QuickSearchItem& item) {
    return {{QStringLiteral("id"), item.id},
            {QStringLiteral("title"), item.title},
            {QStringLiteral("subtitle"), item.subtitle},
            {QStringLiteral("category"), rawValue(item.category)},
            {QStringLiteral("recentRank"), item.recentRank}};
}

} // namespace

QVariantList WindowSupport::quickSearchItems(QObject* session) const {
    auto* s = qobject_cast<AppSession*>(session);
    if (!s) {
        return {};
    }
    QVariantList items;
    int rank = 0;
    for (const DemoBot& bot : s->roster()->bots()) {
        items.append(itemMap({bot.id, bot.name, bot.workspace, QuickSearchCategory::bot, rank++}));
    }
    for (const FileNode& root : s->workspaces()->workspaces()) {
        if (root.isWorkspace) {
            items.append(
                itemMap({root.id, root.name, root.pathLabel, QuickSearchCategory::workspace, rank++}));
        }
    }
    for (const QString& id : s->files()->openFileIDs()) {
        if (const std::optional<FileNode> node = findInWorkspaces(*s, id); node && !node->isFolder) {
            items.append(itemMap({node->id, node->name, node->pathLabel, QuickSearchCategory::file, rank++}));
        }
    }
    return items;
}

void WindowSupport::chooseQuickSearchItem(QObject* session, const QVariantMap& item) const {
    auto* s = qobject_cast<AppSession*>(session);
    if (!s) {
        return;
    }
    const QString id = item.value(QStringLiteral("id")).toString();
    const auto category =
        fromRawValue<QuickSearchCategory>(item.value(QStringLiteral("category")).toString());
    if (category == QuickSearchCategory::bot) {
        s->selectBot(id);
    } else if (category == QuickSearchCategory::workspace) {
        std::set<QString> expanded = s->workspaces()->expandedIDs();
        expanded.insert(id);
        s->workspaces()->setExpandedIDs(std::move(expanded));
        for (const FileNode& root : s->workspaces()->workspaces()) {
            if (root.id == id) {
                const std::vector<FileNode> files = root.allFiles();
                if (!files.empty()) {
                    s->tabs()->openFile(files.front().id, true);
                }
                break;
            }
        }
    } else if (category == QuickSearchCategory::file) {
        s->tabs()->openFile(id, true);
    }
    s->files()->setShowsQuickSearch(false);
}

QVariantList WindowSupport::recentFileItems(QObject* session) const {
    auto* s = qobject_cast<AppSession*>(session);
    if (!s) {
        return {};
    }
    QVariantList items;
    for (const QString& id : s->files()->openFileIDs()) {
        if (const std::optional<FileNode> node = findInWorkspaces(*s, id); node && !node->isFolder) {
            items.append(QVariantMap{{QStringLiteral("id"), node->id}, {QStringLiteral("name"), node->name}});
        }
    }
    return items;
}

void WindowSupport::openRecentFile(QObject* session, const QString& name) const {
    auto* s = qobject_cast<AppSession*>(session);
    if (!s) {
        return;
    }
    for (const QVariant& entry : recentFileItems(session)) {
        const QVariantMap item = entry.toMap();
        if (item.value(QStringLiteral("name")).toString() == name) {
            s->tabs()->openFile(item.value(QStringLiteral("id")).toString(), true);
            return;
        }
    }
    s->tabs()->openInspector(InspectorKind::files);
}

void WindowSupport::openURL(const QString& text) const {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (url.isValid() && !url.isRelative()) {
        QDesktopServices::openUrl(url);
    }
}

QString WindowSupport::qexSorvanAppStoreURL() const {
    return PairingPanel::qexSorvanAppStoreURL();
}

} // namespace mirel::app
