#pragma once

#include <vector>

#include <QString>
#include <QUrl>

namespace mirel {

struct DetectedLink {
    qsizetype start = 0; // index into the text (UTF-16 units)
    qsizetype length = 0;
    QUrl url;
    friend bool operator==(const DetectedLink&, const DetectedLink&) = default;
};

// Finds the addresses in a text that a reader may click: web addresses
// ("https://...", "http://...", "www....") and e-mail addresses
// ("mailto:" or bare). Only http, https and mailto links are ever returned,
// so text in a previewed file cannot make the app open another handler
// (file:, custom schemes).
namespace TextLinkDetector {
std::vector<DetectedLink> detect(const QString& text);
bool isAllowedScheme(const QUrl& url);
} // namespace TextLinkDetector

} // namespace mirel
