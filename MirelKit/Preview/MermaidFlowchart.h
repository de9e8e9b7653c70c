#pragma once

#include <vector>

#include <QString>

namespace mirel {

// The boxes of a Mermaid flowchart, read loosely: enough to draw its nodes
// in order. Anything it cannot read gives the limited fallback.
class MermaidFlowchart {
public:
    struct MermaidNode {
        QString id;
        QString label;
        friend bool operator==(const MermaidNode&, const MermaidNode&) = default;
    };

    explicit MermaidFlowchart(const QString& source);

    std::vector<MermaidNode> nodes;
    bool isLimitedFallback = true;
};

} // namespace mirel
