#include "Views/InlineLauncherView.h"

#include <QCoreApplication>
#include <QVariantMap>

#include "Seams/TextRules.h"
#include "Values/RightInspectorTool.h"
#include "Views/CommandKeys.h"

namespace mirel::app {

namespace {

QString normalised(const QString& query) {
    return text::trimmedWhitespaceAndNewlines(query).toLower();
}

} // namespace

QVariantList InlineLauncherRules::filteredTools(const QString& query) const {
    const QString q = normalised(query);
    const CommandKeys keys;
    QVariantList out;
    for (const auto& entry : EnumTexts<RightInspectorTool>::cases) {
        const RightInspectorTool tool = entry.value;
        const QString title = RightInspectorTools::title(tool);
        const QString raw = rawValue(tool);
        const QString hint = keys.keyText(RightInspectorTools::command(tool));
        if (!q.isEmpty() && !title.toLower().contains(q) && !raw.contains(q) && !hint.toLower().contains(q)) {
            continue;
        }
        out.append(QVariantMap{{QStringLiteral("id"), raw},
                               {QStringLiteral("title"), title},
                               {QStringLiteral("systemImage"), RightInspectorTools::systemImage(tool)},
                               {QStringLiteral("shortcutHint"), hint}});
    }
    return out;
}

QStringList InlineLauncherRules::filteredFiles(const QStringList& recentFiles, const QString& query) const {
    const QString q = normalised(query);
    if (q.isEmpty()) {
        return recentFiles;
    }
    QStringList out;
    for (const QString& entry : recentFiles) {
        if (entry.toLower().contains(q)) {
            out.append(entry);
        }
    }
    return out;
}

QString InlineLauncherRules::emptyFilesText(const QString& query) const {
    return query.isEmpty() ? QCoreApplication::translate("InlineLauncherView", "暂无最近文件")
                           : QCoreApplication::translate("InlineLauncherView", "无匹配文件");
}

QString InlineLauncherRules::shownName(const QString& entry) const {
    // As paths are read: trailing slashes name no component of their own.
    QString path = entry;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 || path.size() == 1 ? path : path.mid(slash + 1);
}

} // namespace mirel::app
