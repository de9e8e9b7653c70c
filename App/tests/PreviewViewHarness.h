#pragma once

// Builds one preview view of the app module inside an offscreen window, so
// the tests see the real QML items with their real geometry.
#include <functional>
#include <memory>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include "Views/MainWindow.h"

namespace mirel::apptest {

class PreviewViewHarness {
public:
    PreviewViewHarness() { app::addAppImports(engine); }

    // `qml` is the body of a root Item holding the view under test, which
    // sees the app module's views and types, and `session` (the object set
    // below, null when none).
    QQuickItem* load(const QString& qml, int width = 900, int height = 700) {
        root.reset();
        window = std::make_unique<QQuickWindow>();
        window->resize(width, height);
        QQmlComponent component(&engine);
        const QByteArray text = "import QtQuick\nimport Mirel.DesignSystem\nimport Mirel.App\nItem {\n"
                                "property var session: null\n" +
                                qml.toUtf8() + "\n}\n";
        component.setData(text, app::viewUrl(QStringLiteral("TestHarness")));
        if (component.isError()) {
            qWarning() << component.errors();
            return nullptr;
        }
        QObject* object = component.createWithInitialProperties(
            {{QStringLiteral("session"), QVariant::fromValue(session)}});
        root.reset(qobject_cast<QQuickItem*>(object));
        if (!root) {
            delete object;
            return nullptr;
        }
        root->setWidth(width);
        root->setHeight(height);
        root->setParentItem(window->contentItem());
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get())) {
            return nullptr;
        }
        QCoreApplication::processEvents();
        return root.get();
    }

    static void collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& out) {
        if (!item) {
            return;
        }
        if (item->objectName() == name && item->isVisible()) {
            out.append(item);
        }
        for (QQuickItem* child : item->childItems()) {
            collect(child, name, out);
        }
    }

    // Every visible item named `name` under `from` (the root when null), in
    // tree order.
    QList<QQuickItem*> all(const QString& name, QQuickItem* from = nullptr) const {
        QList<QQuickItem*> out;
        collect(from ? from : root.get(), name, out);
        return out;
    }
    QQuickItem* one(const QString& name, QQuickItem* from = nullptr) const {
        const auto items = all(name, from);
        return items.isEmpty() ? nullptr : items.first();
    }

    // The shown text of a Text or TextEdit item, without markup.
    static QString plainText(QQuickItem* item) {
        if (!item) {
            return {};
        }
        if (item->metaObject()->indexOfMethod("getText(int,int)") >= 0) {
            QString out;
            const int length = item->property("length").toInt();
            QMetaObject::invokeMethod(item, "getText", Q_RETURN_ARG(QString, out), Q_ARG(int, 0),
                                      Q_ARG(int, length));
            return out;
        }
        return item->property("text").toString();
    }

    // What the views read as `session`; set it before load().
    QObject* session = nullptr;
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQuickItem> root;
};

inline QString qmlString(const QString& text) {
    QString out = text;
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('"'), QStringLiteral("\\\""))
        .replace(QLatin1Char('\n'), QStringLiteral("\\n"))
        .replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

} // namespace mirel::apptest
