#include "L10n.h"

#include <optional>

#include <QCoreApplication>

#include "L10nTable.inc"

namespace mirel::design {

QString L10n::lookup(const char* key, const QString& defaultText) {
    // Without a translation Qt hands the source text, here the key, back.
    const QString translated = QCoreApplication::translate("L10n", key);
    if (translated.isEmpty() || translated == QLatin1String(key)) {
        return defaultText;
    }
    return translated;
}

namespace {

// Fills the one "%lld" of `pattern`; nothing when the pattern holds any other
// directive or a number of "%lld" other than one.
std::optional<QString> fillInteger(const QString& pattern, qint64 value) {
    QString out;
    out.reserve(pattern.size() + 20);
    int filled = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c != u'%') {
            out.append(c);
            continue;
        }
        if (pattern.mid(i + 1, 1) == QLatin1String("%")) {
            out.append(u'%');
            i += 1;
        } else if (pattern.mid(i + 1, 3) == QLatin1String("lld")) {
            ++filled;
            out.append(QString::number(value));
            i += 3;
        } else {
            return std::nullopt;
        }
    }
    if (filled != 1) {
        return std::nullopt;
    }
    return out;
}

} // namespace

QString L10n::formatInteger(const QString& pattern, qint64 value, const QString& fallbackPattern) {
    if (auto text = fillInteger(pattern, value)) {
        return *text;
    }
    return fillInteger(fallbackPattern, value).value_or(fallbackPattern);
}

#define MIREL_L10N_DEFINE(group, name, key, text)                                                            \
    const QString& L10n::group::name() {                                                                     \
        static const QString value = L10n::lookup(key, QStringLiteral(text));                                \
        return value;                                                                                        \
    }
MIREL_L10N_TEXTS(MIREL_L10N_DEFINE)
#undef MIREL_L10N_DEFINE

namespace {
const QString coldStartPattern = QStringLiteral("最近一次冷启动：%lld ms");
const QString rssPattern = QStringLiteral("RSS：%lld KB");
const QString simulatedReplyPattern = QStringLiteral(
    "这是进程内模拟回复，尚未连接到运行时引擎。\n\n已收到 %lld 个字符的请求，并按 M1b 状态机走完 "
    "streaming → done。");
} // namespace

QString L10n::Settings::coldStart(qint64 ms) {
    return formatInteger(lookup("settings.engine.cold_start", coldStartPattern), ms, coldStartPattern);
}

QString L10n::Settings::rss(quint64 bytes) {
    return formatInteger(lookup("settings.engine.rss", rssPattern), static_cast<qint64>(bytes >> 10),
                         rssPattern);
}

QString L10n::Chat::simulatedReply(qint64 characterCount) {
    return formatInteger(lookup("chat.simulated_reply", simulatedReplyPattern), characterCount,
                         simulatedReplyPattern);
}

const L10n::Entry* L10n::entries(int* count) {
#define MIREL_L10N_ENTRY(group, name, key, text) {#group, #name, key, text, &L10n::group::name},
    static const Entry table[] = {MIREL_L10N_TEXTS(MIREL_L10N_ENTRY)};
#undef MIREL_L10N_ENTRY
    *count = static_cast<int>(sizeof(table) / sizeof(table[0]));
    return table;
}

} // namespace mirel::design
