#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace mirel::app {

// The rules of the empty inspector's launcher card: which tools and recent
// files a query leaves, what the recent section says when none is left, and
// the name a file row shows. The query is trimmed of white space and line
// breaks and compared in lower case with plain substring tests.
class InlineLauncherRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit InlineLauncherRules(QObject* parent = nullptr) : QObject(parent) {}
    static InlineLauncherRules* create(QQmlEngine*, QJSEngine*) { return new InlineLauncherRules; }

    // The tools, in their order, whose lower-cased title, raw value or
    // lower-cased shortcut hint holds the query (all of them for an empty
    // one), each as {id, title, systemImage, shortcutHint}; the hint is the
    // key CommandKeys binds to the tool's command.
    Q_INVOKABLE QVariantList filteredTools(const QString& query) const;
    // The entries, in their order, whose lower-cased text holds the query
    // (the whole path, not only its name); all of them for an empty one.
    Q_INVOKABLE QStringList filteredFiles(const QStringList& recentFiles, const QString& query) const;
    // The line shown when no file is left: "暂无最近文件" for a query that is
    // empty as typed, else "无匹配文件".
    Q_INVOKABLE QString emptyFilesText(const QString& query) const;
    // The last path component of the entry; the whole entry without a slash.
    Q_INVOKABLE QString shownName(const QString& entry) const;
};

} // namespace mirel::app
