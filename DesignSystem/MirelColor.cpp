#include "MirelColor.h"

#include <cstdint>
#include <limits>

namespace mirel::design {

QColor mirelRGBAColor(const MirelRGBA& rgba) {
    return QColor::fromRgbF(static_cast<float>(rgba.r / 255.0), static_cast<float>(rgba.g / 255.0),
                            static_cast<float>(rgba.b / 255.0), static_cast<float>(rgba.a));
}

QColor MirelDynamicColor::resolve(MirelAppearance appearance) const {
    return mirelRGBAColor(appearance == MirelAppearance::dark ? pair_.dark : pair_.light);
}

namespace {

bool isAlphanumeric(QChar c) {
    return c.isLetterOrNumber() || c.isMark();
}

int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') {
        return u - u'0';
    }
    if (u >= u'a' && u <= u'f') {
        return u - u'a' + 10;
    }
    if (u >= u'A' && u <= u'F') {
        return u - u'A' + 10;
    }
    return -1;
}

} // namespace

QColor mirelHex(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && !isAlphanumeric(text.at(begin))) {
        ++begin;
    }
    while (end > begin && !isAlphanumeric(text.at(end - 1))) {
        --end;
    }
    qsizetype i = begin;
    // The prefix only counts when a hex digit follows it; "0x" alone is the
    // number 0 followed by an "x".
    if (end - i >= 3 && text.at(i) == u'0' && (text.at(i + 1) == u'x' || text.at(i + 1) == u'X') &&
        hexDigit(text.at(i + 2)) >= 0) {
        i += 2;
    }
    std::uint64_t value = 0;
    bool overflow = false;
    for (; i < end; ++i) {
        const int d = hexDigit(text.at(i));
        if (d < 0) {
            break;
        }
        if (value > (std::numeric_limits<std::uint64_t>::max() >> 4)) {
            overflow = true;
        }
        value = (value << 4) | static_cast<std::uint64_t>(d);
    }
    if (overflow) {
        // A number too large for 64 bits saturates, as the scanner does.
        value = std::numeric_limits<std::uint64_t>::max();
    }
    const auto rgba = MirelRGBA::hex(static_cast<std::uint32_t>(value & 0xFFFFFF), 1);
    return mirelRGBAColor(rgba);
}

QString CodeFontChoices::rawValue(CodeFontChoice choice) {
    switch (choice) {
    case CodeFontChoice::veveDoza:
        return QStringLiteral("vevedoza");
    case CodeFontChoice::sfMono:
        return QStringLiteral("sfmono");
    }
    return QString();
}

std::optional<CodeFontChoice> CodeFontChoices::fromRawValue(const QString& raw) {
    for (CodeFontChoice c : allCases()) {
        if (rawValue(c) == raw) {
            return c;
        }
    }
    return std::nullopt;
}

const std::vector<CodeFontChoice>& CodeFontChoices::allCases() {
    static const std::vector<CodeFontChoice> cases{CodeFontChoice::veveDoza, CodeFontChoice::sfMono};
    return cases;
}

} // namespace mirel::design
