#pragma once

// Values of MirelKit and of the design system that the session shows, in the
// forms QML reads: their enumerations as QML enumerations (same cases, same
// order) and their records as value types. The session keeps the originals;
// these are built when a view reads a property.

#include <optional>

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "Chat/ChatMessage.h"
#include "Layout/SidebarGrouping.h"
#include "MirelColor.h"
#include "Protocol/EngineIdentity.h"
#include "Workspace/FileNode.h"

namespace mirel::app {

// design::CodeFontChoice.
namespace CodeFonts {
Q_NAMESPACE
QML_ELEMENT
enum class CodeFont { veveDoza, sfMono };
Q_ENUM_NS(CodeFont)

inline CodeFont of(design::CodeFontChoice choice) {
    return choice == design::CodeFontChoice::sfMono ? CodeFont::sfMono : CodeFont::veveDoza;
}
inline design::CodeFontChoice choice(CodeFont font) {
    return font == CodeFont::sfMono ? design::CodeFontChoice::sfMono : design::CodeFontChoice::veveDoza;
}
} // namespace CodeFonts

// mirel::SidebarGroupKind.
namespace SidebarGroups {
Q_NAMESPACE
QML_ELEMENT
enum class SidebarGroup { tag, time, workspace };
Q_ENUM_NS(SidebarGroup)

SidebarGroup of(SidebarGroupKind kind);
SidebarGroupKind kind(SidebarGroup group);
} // namespace SidebarGroups

// mirel::EngineKind, with `none` for "no engine".
namespace EngineChoices {
Q_NAMESPACE
QML_ELEMENT
enum class EngineChoice { none, qexBase, mirelServer };
Q_ENUM_NS(EngineChoice)

EngineChoice of(const std::optional<EngineKind>& kind);
// None for `none`.
std::optional<EngineKind> kind(EngineChoice choice);
} // namespace EngineChoices

// mirel::ApprovalState: the answers an approval card gives.
namespace ApprovalChoices {
Q_NAMESPACE
QML_ELEMENT
enum class ApprovalChoice { pending, approved, alwaysAllowed, denied };
Q_ENUM_NS(ApprovalChoice)

ApprovalState state(ApprovalChoice choice);
} // namespace ApprovalChoices

// A FileNode as QML reads it: `source` is undefined when the node has none,
// `children` are FileNodeValue each, and the value with no id stands for
// "no node".
struct FileNodeValue {
    Q_GADGET
    QML_VALUE_TYPE(fileNode)
    Q_PROPERTY(QString id READ id)
    Q_PROPERTY(QString name READ name)
    Q_PROPERTY(bool isFolder READ isFolder)
    Q_PROPERTY(bool isWorkspace READ isWorkspace)
    Q_PROPERTY(bool isMissing READ isMissing)
    Q_PROPERTY(QString pathLabel READ pathLabel)
    Q_PROPERTY(QVariant source READ source)
    Q_PROPERTY(QVariantList children READ children)

public:
    FileNodeValue() = default;
    explicit FileNodeValue(std::optional<FileNode> node) : node_(std::move(node)) {}

    const std::optional<FileNode>& node() const { return node_; }
    QString id() const { return node_ ? node_->id : QString(); }
    QString name() const { return node_ ? node_->name : QString(); }
    bool isFolder() const { return node_ && node_->isFolder; }
    bool isWorkspace() const { return node_ && node_->isWorkspace; }
    bool isMissing() const { return node_ && node_->isMissing; }
    QString pathLabel() const { return node_ ? node_->pathLabel : QString(); }
    QVariant source() const;
    QVariantList children() const;

    friend bool operator==(const FileNodeValue&, const FileNodeValue&) = default;

private:
    std::optional<FileNode> node_;
};

// The figures of the last successful engine launch; `engineKind` is none
// before the first one.
struct EngineBenchmarkValue {
    Q_GADGET
    QML_VALUE_TYPE(engineBenchmark)
    Q_PROPERTY(mirel::app::EngineChoices::EngineChoice engineKind READ engineKind)
    // QML reads them as numbers (doubles): exact below 2^53.
    Q_PROPERTY(double coldStartMs READ coldStartMsNumber)
    Q_PROPERTY(double rssBytes READ rssBytesNumber)

public:
    EngineBenchmarkValue() = default;
    explicit EngineBenchmarkValue(std::optional<EngineBenchmark> benchmark)
        : benchmark_(std::move(benchmark)) {}

    EngineChoices::EngineChoice engineKind() const {
        return EngineChoices::of(benchmark_ ? std::optional<EngineKind>(benchmark_->engineKind)
                                            : std::nullopt);
    }
    qulonglong coldStartMs() const { return benchmark_ ? benchmark_->coldStartMs : 0; }
    qulonglong rssBytes() const { return benchmark_ ? benchmark_->rssBytes : 0; }
    double coldStartMsNumber() const { return static_cast<double>(coldStartMs()); }
    double rssBytesNumber() const { return static_cast<double>(rssBytes()); }

private:
    std::optional<EngineBenchmark> benchmark_;
};

} // namespace mirel::app
