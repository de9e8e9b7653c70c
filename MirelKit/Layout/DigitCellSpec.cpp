#include "Layout/DigitCellSpec.h"

#include "Seams/TextRules.h"

namespace mirel {

std::vector<DigitCell> DigitCellSpec::cells(const QString& text) {
    std::vector<DigitCell> out;
    const std::vector<qsizetype> b = text::graphemeBoundaries(text);
    for (size_t i = 0; i + 1 < b.size(); ++i) {
        const QString g = text.mid(b[i], b[i + 1] - b[i]);
        const bool digit = g.size() == 1 && g.at(0) >= QLatin1Char('0') && g.at(0) <= QLatin1Char('9');
        out.push_back(DigitCell{g, digit});
    }
    return out;
}

} // namespace mirel
