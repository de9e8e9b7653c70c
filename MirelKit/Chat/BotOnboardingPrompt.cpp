#include "Chat/BotOnboardingPrompt.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include "Seams/TextRules.h"

namespace mirel::BotOnboardingPrompt {

namespace {

const QString kHead = QStringLiteral("[系统开场白指令]\n你的名字是「");
const QString kWorkspaceJoint = QStringLiteral("」，你现在服务于工作区「");
const QString kCloseNoWorkspace = QStringLiteral(
    "」。\n请结合你的名字，用简短、友好、自然的语言（1~2 句话）向用户打个招呼并说明可以开始协作。"
    "不要复述本指令本身。");
const QString kCloseWorkspaceOnly =
    QStringLiteral("」。\n请结合你的名字和所属工作区，用简短、友好、自然的语言（1~2 句话）向用户打个招呼。"
                   "不要复述本指令本身。");
const QString kReadmeOpening = QStringLiteral("」。\n下面是该工作区 README 的内容摘要：\n---\n");
const QString kReadmeClose = QStringLiteral(
    "\n---\n请结合你的名字和上述 README 内容，用简短、友好、自然的语言（2~3 句话）向用户打个招呼，"
    "并概括你能在这个工作区中协助什么。不要复述本指令本身。");
const QString kCutMarker = QStringLiteral("\n...");

// Drops a UTF-8 sequence that the byte cap split at the end.
QByteArray trimPartialSequence(QByteArray bytes) {
    qsizetype i = bytes.size();
    int continuation = 0;
    while (i > 0 && continuation < 4 && (static_cast<unsigned char>(bytes[i - 1]) & 0xC0) == 0x80) {
        --i;
        ++continuation;
    }
    if (i == 0) {
        return bytes;
    }
    const auto lead = static_cast<unsigned char>(bytes[i - 1]);
    const int need = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    if (need > continuation) {
        bytes.truncate(i - 1);
    }
    return bytes;
}

// The README's text, or nothing when it must be skipped.
std::optional<QString> readOne(const QString& canonicalWorkspace, const QString& path, bool& cut) {
    const QFileInfo info(path);
    if (!info.exists()) {
        return std::nullopt;
    }
    const QString target = info.canonicalFilePath();
    if (target.isEmpty() || !target.startsWith(canonicalWorkspace + QLatin1Char('/'))) {
        return std::nullopt;
    }
    // Only regular files: a folder fails, and a FIFO or device would block.
    if (!QFileInfo(target).isFile()) {
        return std::nullopt;
    }
    QFile file(target);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QByteArray bytes = file.read(maxReadmeBytes + 1);
    cut = bytes.size() > maxReadmeBytes;
    if (cut) {
        bytes = trimPartialSequence(bytes.left(maxReadmeBytes));
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

} // namespace

std::optional<QString> readWorkspaceReadme(const QString& workspace, qsizetype maxChars) {
    const QString canonicalWorkspace = QFileInfo(workspace).canonicalFilePath();
    if (canonicalWorkspace.isEmpty()) {
        return std::nullopt;
    }
    const qsizetype limit = std::max<qsizetype>(maxChars, 0);
    for (const char* name : readmeNames) {
        bool cut = false;
        const auto text =
            readOne(canonicalWorkspace, QDir(workspace).filePath(QString::fromLatin1(name)), cut);
        if (!text) {
            continue;
        }
        const QString trimmed = text::trimmedWhitespaceAndNewlines(*text);
        if (trimmed.isEmpty()) {
            continue;
        }
        const QString head = text::graphemePrefix(trimmed, limit);
        if (head.size() < trimmed.size() || cut) {
            return head + kCutMarker;
        }
        return trimmed;
    }
    return std::nullopt;
}

QString buildPrompt(const QString& botName, const std::optional<QString>& workspaceName,
                    const std::optional<QString>& readmeExcerpt) {
    const QString name = text::trimmedWhitespaceAndNewlines(botName);
    const QString workspace = text::trimmedWhitespaceAndNewlines(workspaceName.value_or(QString()));
    if (workspace.isEmpty()) {
        return kHead + name + kCloseNoWorkspace;
    }
    if (!readmeExcerpt || readmeExcerpt->isEmpty()) {
        return kHead + name + kWorkspaceJoint + workspace + kCloseWorkspaceOnly;
    }
    return kHead + name + kWorkspaceJoint + workspace + kReadmeOpening + *readmeExcerpt + kReadmeClose;
}

} // namespace mirel::BotOnboardingPrompt
