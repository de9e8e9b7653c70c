#pragma once

#include <vector>

#include <QString>

namespace mirel {

// One user-perceived character of a metric text.
struct DigitCell {
    QString text;
    bool isDigit = false;

    friend bool operator==(const DigitCell&, const DigitCell&) = default;
};

struct DigitCellSpec {
    // One cell per grapheme; `isDigit` exactly for "0" to "9".
    static std::vector<DigitCell> cells(const QString& text);
};

} // namespace mirel
