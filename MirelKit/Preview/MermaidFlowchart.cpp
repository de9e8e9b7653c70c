#include "Preview/MermaidFlowchart.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace mirel {

MermaidFlowchart::MermaidFlowchart(const QString& source) {
    QStringList kept;
    for (const QString& line : source.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString t = line.trimmed();
        if (t.isEmpty()) {
            continue;
        }
        const QString lower = t.toLower();
        if (lower.startsWith(QLatin1String("flowchart")) || lower.startsWith(QLatin1String("graph"))) {
            continue;
        }
        kept << line;
    }
    const QString joined = kept.join(QLatin1Char(' '));

    static const QRegularExpression rx(QStringLiteral(R"(([A-Za-z][\w]*)\s*(?:\[([^\]]+)\]|\(([^)]+)\))?)"),
                                       QRegularExpression::UseUnicodePropertiesOption);
    if (!rx.isValid()) {
        isLimitedFallback = true;
        return;
    }
    QSet<QString> seen;
    auto it = rx.globalMatch(joined);
    while (it.hasNext()) {
        const auto m = it.next();
        const QString id = m.captured(1);
        if (seen.contains(id)) {
            continue;
        }
        seen.insert(id);
        QString label = m.captured(2);
        if (label.isEmpty()) {
            label = m.captured(3);
        }
        if (label.isEmpty()) {
            label = id;
        }
        nodes.push_back({id, label});
    }
    isLimitedFallback = nodes.size() < 2;
}

} // namespace mirel
