#include "Preview/PreviewReloadKey.h"

#include <charconv>
#include <cmath>
#include <string>

namespace mirel::PreviewReloadKey {

QString shortestDecimal(double value) {
    if (std::isnan(value)) {
        return QStringLiteral("nan");
    }
    if (std::isinf(value)) {
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    }
    if (value == 0) {
        return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");
    }
    // Shortest round-trip digits and decimal exponent.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    const bool negative = sci[0] == '-';
    if (negative) {
        sci.erase(0, 1);
    }
    const auto ePos = sci.find('e');
    std::string mantissa = sci.substr(0, ePos);
    const int exp10 = std::stoi(sci.substr(ePos + 1));
    std::string digits;
    for (char c : mantissa) {
        if (c != '.') {
            digits += c;
        }
    }

    std::string out;
    if (exp10 < -4 || exp10 >= 16) {
        out = digits.substr(0, 1);
        if (digits.size() > 1) {
            out += "." + digits.substr(1);
        }
        out += 'e';
        out += exp10 < 0 ? '-' : '+';
        std::string e = std::to_string(std::abs(exp10));
        if (e.size() < 2) {
            e = "0" + e;
        }
        out += e;
    } else if (exp10 < 0) {
        out = "0." + std::string(static_cast<size_t>(-exp10 - 1), '0') + digits;
    } else {
        const size_t intLen = static_cast<size_t>(exp10) + 1;
        if (digits.size() <= intLen) {
            out = digits + std::string(intLen - digits.size(), '0') + ".0";
        } else {
            out = digits.substr(0, intLen) + "." + digits.substr(intLen);
        }
    }
    if (negative) {
        out = "-" + out;
    }
    return QString::fromStdString(out);
}

QString make(const std::optional<QString>& filePath, double mtime, qint64 manualToken, qint64 fallbackHash) {
    if (filePath && !filePath->isEmpty()) {
        return *filePath + QLatin1Char('#') + shortestDecimal(mtime) + QLatin1Char('#') +
               QString::number(manualToken);
    }
    return QStringLiteral("inline:") + QString::number(fallbackHash) + QLatin1Char('#') +
           QString::number(manualToken);
}

} // namespace mirel::PreviewReloadKey
