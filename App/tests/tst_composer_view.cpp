// The composer in the real main window: keys, completion, drafts per bot,
// images and input-method compositions, driven as the user drives them.
#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QtTest>

#include "AppHarness.h"
#include "MirelTokens.h"
#include "Session/AppSession.h"
#include "TestImages.h"

using namespace mirel;
using namespace mirel::app;
using mirel::testing::AppHarness;
using mirel::testing::pngBytes;

namespace {

DemoBot bot(const QString& id, const QString& name, bool isGroup = false, const QString& color = "#007AFF") {
    return DemoBot(id, name, isGroup, MirelBotStatus::idle, QString(), {}, QString(), color);
}

// The main window, with no engine, and the composer's parts at hand.
struct Composer {
    Composer() : h(AppHarness::offline()) {
        if (!h.start()) {
            return;
        }
        h.session().roster()->setBots({bot("b1", "Alice"), bot("b2", "Writer", false, "#FF3B30"),
                                       bot("g1", "Review", true, "#8E8E93")});
        h.session().selectBot("b1");
        h.ui().settle();
        started = true;
    }

    ConversationArea& conversation() { return *h.session().conversation(); }
    ComposerArea& composer() { return *h.session().composer(); }
    QQuickItem* field() { return h.ui().find("chat.composer.input.field"); }
    QQuickItem* view() { return h.ui().find("chat.composer"); }
    QQuickItem* input() { return h.ui().find("chat.composer.input"); }
    QString shown() { return field()->property("text").toString(); }
    qreal editorHeight() { return view()->property("editorHeight").toReal(); }
    bool popoverShown() { return h.ui().find("chat.composer.autocomplete") != nullptr; }
    int popoverRows(const QString& id) { return h.ui().find("chat.composer.autocomplete.row." + id) ? 1 : 0; }
    QVariant completion(const char* name) {
        return view()->property("completion").value<QObject*>()->property(name);
    }

    void focus() {
        h.ui().click(field());
        QVERIFY(field()->hasActiveFocus());
    }
    void type(const QString& text) {
        for (const QChar ch : text) {
            QTest::keyClick(h.window(), ch.toLatin1());
        }
        h.ui().settle();
    }
    // An input method showing `preedit` as marked text, committing `commit`.
    void compose(const QString& preedit, const QString& commit = QString()) {
        QInputMethodEvent event(preedit, {});
        if (!commit.isEmpty()) {
            event.setCommitString(commit);
        }
        QCoreApplication::sendEvent(field(), &event);
        h.ui().settle();
    }

    // The window's frame around the composer (and the space above it where
    // the popover stands), twice enlarged, as <name>.png under
    // $MIREL_SCREENSHOT_DIR beside the whole window's frame.
    void shoot(const QString& name) {
        using design::MirelTokensQml;
        for (const auto appearance : {MirelTokensQml::ForceLight, MirelTokensQml::ForceDark}) {
            MirelTokensQml::shared()->setAppearanceOverride(appearance);
            shootOnce(name + (appearance == MirelTokensQml::ForceDark ? "-dark" : "-light"));
        }
        MirelTokensQml::shared()->setAppearanceOverride(MirelTokensQml::FollowSystem);
        h.ui().settle();
    }
    void shootOnce(const QString& name) {
        const QByteArray dir = qgetenv("MIREL_SCREENSHOT_DIR");
        if (dir.isEmpty()) {
            return;
        }
        h.ui().screenshot(name);
        const QImage frame = h.ui().grab();
        QRectF area = view()->mapRectToScene(QRectF(0, 0, view()->width(), view()->height()));
        area.adjust(0, -260, 0, 0);
        const qreal ratio = frame.devicePixelRatio();
        const QRect pixels(QPointF(area.topLeft() * ratio).toPoint(),
                           QPointF(area.bottomRight() * ratio).toPoint());
        frame.copy(pixels.intersected(frame.rect()))
            .scaled(pixels.size() * 2, Qt::KeepAspectRatio, Qt::SmoothTransformation)
            .save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name + QStringLiteral("-detail.png"));
    }

    AppHarness h;
    bool started = false;
};

} // namespace

class ComposerViewTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void shiftReturnBreaksTheLineAndTheFieldGrowsToItsBound() {
        Composer c;
        QVERIFY(c.started);
        c.shoot("composer-empty");
        c.focus();
        QCOMPARE(c.editorHeight(), 28.0);
        QCOMPARE(c.input()->height(), 28.0);
        c.type("abc");
        QVERIFY(!c.h.ui().find("chat.composer.placeholder"));
        c.h.ui().key(Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(c.composer().draft(), QString("abc\n"));
        c.type("def");
        QCOMPARE(c.composer().draft(), QString("abc\ndef"));
        const qreal twoLines = c.editorHeight();
        QVERIFY2(twoLines > 28, qPrintable(QString::number(twoLines)));
        // A selection is replaced by the one line feed.
        QTest::keyClick(c.h.window(), Qt::Key_Left, Qt::ShiftModifier);
        c.h.ui().key(Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(c.composer().draft(), QString("abc\nde\n"));
        for (int i = 0; i < 14; ++i) {
            c.type(QString("line %1").arg(i));
            c.h.ui().key(Qt::Key_Return, Qt::ShiftModifier);
        }
        QCOMPARE(c.editorHeight(), 180.0);
        QCOMPARE(c.input()->height(), 180.0);
        c.shoot("composer-multiline");
        // Emptied from outside (a send): the field empties and shrinks back.
        c.composer().setDraft(QString());
        c.h.ui().settle();
        QCOMPARE(c.shown(), QString());
        QCOMPARE(c.editorHeight(), 28.0);
        QVERIFY(c.h.ui().find("chat.composer.placeholder"));
    }

    void slashOpensThePopoverAndTabOrReturnComplete() {
        Composer c;
        QVERIFY(c.started);
        c.focus();
        c.type("/");
        QVERIFY(c.popoverShown());
        for (const char* id : {"clear", "compact", "new-group", "fail"}) {
            QCOMPARE(c.popoverRows(id), 1);
        }
        c.shoot("composer-popover-commands");
        c.h.ui().key(Qt::Key_Down);
        QCOMPARE(c.completion("selectedRow").toInt(), 1);
        c.h.ui().key(Qt::Key_Up);
        c.h.ui().key(Qt::Key_Up);
        QCOMPARE(c.completion("selectedRow").toInt(), 3);
        c.h.ui().key(Qt::Key_Tab);
        QCOMPARE(c.composer().draft(), QString("/fail "));
        QCOMPARE(c.shown(), QString("/fail "));
        // The completed command still matches: Return confirms it again
        // and sends nothing; Escape hides the popover for this draft.
        c.h.ui().key(Qt::Key_Return);
        QCOMPARE(c.composer().draft(), QString("/fail "));
        c.h.ui().key(Qt::Key_Escape);
        QVERIFY(!c.popoverShown());
        // The next edit shows it again; a click applies a row.
        c.h.ui().key(Qt::Key_Backspace);
        c.h.ui().key(Qt::Key_Backspace);
        c.h.ui().key(Qt::Key_Backspace);
        c.h.ui().key(Qt::Key_Backspace);
        c.h.ui().key(Qt::Key_Backspace);
        QCOMPARE(c.composer().draft(), QString("/"));
        QVERIFY(c.popoverShown());
        c.h.ui().click(c.h.ui().find("chat.composer.autocomplete.row.new-group"));
        QCOMPARE(c.composer().draft(), QString("/new-group "));
        // With the popover hidden, Tab is a tab character and Up moves the caret.
        c.h.ui().key(Qt::Key_Escape);
        c.h.ui().key(Qt::Key_Tab);
        QCOMPARE(c.composer().draft(), QString("/new-group \t"));
    }

    void atCompletesABotNameInAGroup() {
        Composer c;
        QVERIFY(c.started);
        c.h.session().selectBot("g1");
        c.h.ui().settle();
        QVERIFY(c.h.session().roster()->isGroupChat());
        c.focus();
        c.type("hi @");
        QVERIFY(c.popoverShown());
        QCOMPARE(c.popoverRows("b1") + c.popoverRows("b2"), 2);
        QCOMPARE(c.popoverRows("g1"), 0);
        c.shoot("composer-popover-mentions");
        c.type("w");
        QCOMPARE(c.popoverRows("b1"), 0);
        c.h.ui().key(Qt::Key_Return);
        QCOMPARE(c.composer().draft(), QString("hi @Writer "));
        QCOMPARE(c.shown(), QString("hi @Writer "));
        QVERIFY(!c.popoverShown());
        // The caret is at the end: typing goes on after the name.
        c.type("ok");
        QCOMPARE(c.composer().draft(), QString("hi @Writer ok"));
    }

    void aDraftStaysWithItsBot() {
        Composer c;
        QVERIFY(c.started);
        c.focus();
        c.type("for alice");
        c.composer().setReplyQuote(ReplyQuote{"Alice", "earlier"});
        c.h.session().selectBot("b2");
        c.h.ui().settle();
        QCOMPARE(c.composer().draft(), QString());
        QCOMPARE(c.shown(), QString());
        QVERIFY(!c.composer().replyQuote());
        c.focus();
        c.type("for writer");
        c.h.session().selectBot("b1");
        c.h.ui().settle();
        QCOMPARE(c.composer().draft(), QString("for alice"));
        QCOMPARE(c.shown(), QString("for alice"));
        QCOMPARE(c.composer().replyQuote(), std::optional<ReplyQuote>(ReplyQuote{"Alice", "earlier"}));
        c.h.session().selectBot("b2");
        c.h.ui().settle();
        QCOMPARE(c.shown(), QString("for writer"));
    }

    // Placeholders in a name or an excerpt are text, never filled in turn.
    void theReplyBannerShowsNamesWithPlaceholdersAsTheyAre() {
        Composer c;
        QVERIFY(c.started);
        const struct {
            QString author, excerpt, shown;
        } cases[] = {
            {"B%1", "the excerpt", QString::fromUtf8("回复 B%1：the excerpt")},
            {"%2", "%1 and %2", QString::fromUtf8("回复 %2：%1 and %2")},
            {"<b>Al</b>", "x", QString::fromUtf8("回复 <b>Al</b>：x")},
        };
        for (const auto& k : cases) {
            c.composer().setReplyQuote(ReplyQuote{k.author, k.excerpt});
            c.h.ui().settle();
            QQuickItem* banner = c.h.ui().find("chat.composer.quote.text");
            QVERIFY(banner);
            QCOMPARE(banner->property("text").toString(), k.shown);
        }
    }

    void aCompositionIsNeitherSentByReturnNorLostOnABotSwitch() {
        Composer c;
        QVERIFY(c.started);
        c.focus();
        c.type("hi ");
        c.compose(QString::fromUtf8("nihao"));
        QVERIFY(c.view()->property("isComposing").toBool());
        // The marked text is not yet the draft; Return belongs to the input method.
        QCOMPARE(c.composer().draft(), QString("hi "));
        c.h.ui().key(Qt::Key_Return);
        QCOMPARE(c.composer().draft(), QString("hi "));
        QVERIFY(c.view()->property("isComposing").toBool());
        // The draft set from outside does not overwrite a composition.
        c.composer().setDraft("elsewhere");
        c.h.ui().settle();
        QCOMPARE(c.shown(), QString("hi "));
        c.composer().setDraft("hi ");
        c.h.ui().settle();
        // Away to another bot and back: the composition went with the draft.
        c.h.session().selectBot("b2");
        c.h.ui().settle();
        QCOMPARE(c.shown(), QString());
        QVERIFY(!c.view()->property("isComposing").toBool());
        c.h.session().selectBot("b1");
        c.h.ui().settle();
        QCOMPARE(c.composer().draft(), QString("hi nihao"));
        QCOMPARE(c.shown(), QString("hi nihao"));
        // A commit through the input method joins the draft.
        c.focus();
        QTest::keyClick(c.h.window(), Qt::Key_End);
        c.compose(QString::fromUtf8("ma"));
        c.compose(QString(), QString::fromUtf8("吗"));
        QVERIFY(!c.view()->property("isComposing").toBool());
        QCOMPARE(c.composer().draft(), QString::fromUtf8("hi nihao吗"));
    }

    void anEmptiedDraftDropsTheComposition() {
        Composer c;
        QVERIFY(c.started);
        c.focus();
        c.type("x");
        c.compose("abc");
        QVERIFY(!c.h.ui().find("chat.composer.placeholder"));
        c.composer().setDraft(QString());
        c.h.ui().settle();
        QCOMPARE(c.shown(), QString());
        QVERIFY(!c.view()->property("isComposing").toBool());
        QVERIFY(c.h.ui().find("chat.composer.placeholder"));
        // A composition started in an empty field does not clear it.
        c.compose("de");
        QVERIFY(c.view()->property("isComposing").toBool());
        QVERIFY(!c.h.ui().find("chat.composer.placeholder"));
    }

    // A long draft in the field: each keystroke lays out and draws only the
    // lines in the field's view (otherwise every line's drawing is rebuilt
    // at every key), and wherever the field is scrolled its view shows
    // every line there.
    void aLongDraftIsDrawnOnlyInView() {
        Composer c;
        QVERIFY(c.started);
        QString draft;
        for (int i = 0; draft.size() < 4000; ++i) {
            draft += QStringLiteral("line %1 of a long draft, with words enough to fill most of a row\n").arg(i);
        }
        auto drawsOnlyInView = [&] { return bool(c.field()->flags() & QQuickItem::ItemObservesViewport); };
        c.composer().setDraft(draft);
        c.h.ui().settle();
        QVERIFY(drawsOnlyInView());
        QQuickItem* input = c.input();
        const qreal bottom = input->property("contentHeight").toReal() - input->height();
        QVERIFY(bottom > 2 * input->height());
        const int lineHeight = qCeil(QFontMetricsF(c.field()->property("font").value<QFont>()).lineSpacing());
        for (const qreal y : {0.0, bottom / 2, bottom}) {
            input->setProperty("contentY", y);
            c.h.ui().settle();
            const QImage frame = c.h.ui().grab();
            const qreal ratio = frame.devicePixelRatio();
            const QRectF area = input->mapRectToScene(QRectF(0, 0, input->width(), input->height()));
            const QImage view = frame.copy(QRectF(area.topLeft() * ratio, area.size() * ratio).toRect());
            const QRgb background = view.pixel(view.width() - 1, 0);
            // Each band of a line's height, away from the edges, has ink.
            const int band = int(lineHeight * ratio);
            for (int top = band; top + band < view.height() - band; top += band) {
                bool ink = false;
                for (int py = top; py < top + band && !ink; ++py) {
                    for (int px = 0; px < view.width() / 2 && !ink; ++px) {
                        ink = view.pixel(px, py) != background;
                    }
                }
                QVERIFY2(ink, qPrintable(QStringLiteral("scrolled to %1, rows %2 to %3 blank").arg(y).arg(top).arg(top + band)));
            }
        }
        // Typing and another draft set from outside keep it so.
        c.composer().setDraft(draft + QStringLiteral("more"));
        c.h.ui().settle();
        QVERIFY(drawsOnlyInView());
        // The field is taller than its frame: the frame takes the click.
        c.h.ui().click(input);
        QVERIFY(c.field()->hasActiveFocus());
        QTest::keyClick(c.h.window(), Qt::Key_End, Qt::ControlModifier);
        c.type("abc");
        QCOMPARE(c.composer().draft(), draft + QStringLiteral("moreabc"));
        QVERIFY(drawsOnlyInView());
    }

    void aPastedPngIsStagedAndRemovable() {
        Composer c;
        QVERIFY(c.started);
        c.focus();
        auto* mime = new QMimeData;
        mime->setData("image/png", pngBytes());
        QGuiApplication::clipboard()->setMimeData(mime);
        c.h.ui().key(Qt::Key_V, Qt::ControlModifier);
        QTRY_COMPARE(c.composer().images()->pendingImages().size(), size_t(1));
        c.h.ui().settle();
        // Taken as an image: no text pasted.
        QCOMPARE(c.composer().draft(), QString());
        const ChatImageAttachment image = c.composer().images()->pendingImages()[0];
        QCOMPARE(image.fileName, QString("pasted-image.png"));
        QVERIFY(c.h.ui().find("chat.composer.staging.item." + image.id));
        // With an image pending, an empty draft can be sent.
        QVERIFY(c.h.ui().find("chat.composer.send")->isEnabled());
        c.h.ui().click(c.h.ui().find("chat.composer.staging.remove." + image.id));
        QVERIFY(c.composer().images()->pendingImages().empty());
        QVERIFY(QFileInfo::exists(image.path));
        QVERIFY(!c.h.ui().find("chat.composer.staging"));
        QVERIFY(!c.h.ui().find("chat.composer.send")->isEnabled());
        // Plain text pastes as text.
        QGuiApplication::clipboard()->setText("plain words");
        c.h.ui().key(Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(c.composer().draft(), QString("plain words"));
        QVERIFY(c.composer().images()->pendingImages().empty());
    }

    void aDroppedFileIsStagedAndPreviewed() {
        Composer c;
        QVERIFY(c.started);
        const QString folder = c.h.homePath() + "/Pictures";
        QDir().mkpath(folder);
        QFile file(folder + "/photo.png");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(pngBytes(Qt::blue));
        file.close();
        QFile text(folder + "/notes.txt");
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("no image");
        text.close();

        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(file.fileName()), QUrl::fromLocalFile(text.fileName())});
        const QPoint at = c.h.ui().centerOf(c.h.ui().find("chat.composer.card")).toPoint();
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(c.h.window(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(c.h.window(), &drop);
        QVERIFY(drop.isAccepted());
        QTRY_COMPARE(c.composer().images()->pendingImages().size(), size_t(1));
        c.h.ui().settle();
        const ChatImageAttachment image = c.composer().images()->pendingImages()[0];
        QCOMPARE(image.fileName, QString("photo.png"));
        QVERIFY(c.h.ui().find("chat.composer.staging"));
        c.h.ui().click(c.h.ui().find("chat.composer.staging.preview." + image.id));
        QCOMPARE(c.composer().lightbox()->state()->selectedIndex, 0);
        QCOMPARE(c.composer().lightbox()->state()->images.size(), size_t(1));
        c.composer().lightbox()->setState(std::nullopt);
        // Two more, and a quote over them.
        c.composer().images()->stageImages(
            {QUrl::fromLocalFile(file.fileName()), QUrl::fromLocalFile(file.fileName())});
        QTRY_COMPARE(c.composer().images()->pendingImages().size(), size_t(3));
        c.composer().setReplyQuote(
            ReplyQuote{"Alice", "上一条回复里提到的那张设计稿，请再对照一下配色和间距"});
        c.h.ui().settle();
        QCOMPARE(c.h.ui().find("chat.composer.placeholder")->property("text").toString(),
                 QString("回复 Alice…"));
        c.shoot("composer-staged");
    }

    void menusChangeTheDraftThePresetAndTheModel() {
        Composer c;
        QVERIFY(c.started);
        c.composer().setDraft("hi");
        c.h.ui().settle();
        c.h.ui().click(c.h.ui().find("chat.composer.attach"));
        c.h.ui().click(c.h.ui().find("chat.composer.attach.mention"));
        QCOMPARE(c.composer().draft(), QString("hi @"));
        c.h.ui().click(c.h.ui().find("chat.composer.attach"));
        c.h.ui().click(c.h.ui().find("chat.composer.attach.slash"));
        QCOMPARE(c.composer().draft(), QString("/hi @"));
        c.composer().setReplyQuote(ReplyQuote{"A", "b"});
        c.h.ui().click(c.h.ui().find("chat.composer.attach"));
        c.h.ui().click(c.h.ui().find("chat.composer.attach.clear"));
        QCOMPARE(c.composer().draft(), QString());
        QVERIFY(!c.composer().replyQuote());

        // "添加图片…" opens the image picker.
        QObject* picker = c.view()->findChild<QObject*>("chat.composer.imagePicker");
        QVERIFY(picker);
        QVERIFY(!picker->property("visible").toBool());
        c.h.ui().click(c.h.ui().find("chat.composer.attach"));
        c.h.ui().click(c.h.ui().find("chat.composer.attach.images"));
        QVERIFY(picker->property("visible").toBool());
        QMetaObject::invokeMethod(picker, "reject");
        c.h.ui().settle();
        QVERIFY(c.composer().images()->pendingImages().empty());

        c.h.ui().click(c.h.ui().find("chat.composer.permission"));
        c.h.ui().click(c.h.ui().find("chat.composer.permission.readOnly"));
        QCOMPARE(c.composer().permissionPreset(), ComposerPermissionPreset::readOnly);
        QVERIFY(c.h.ui().find("chat.composer.readOnlyNotice"));
        QCOMPARE(c.h.events("ui.composer", "permission_changed").size(), size_t(1));
        QCOMPARE(c.h.events("ui.composer", "permission_changed")[0].fields.at("preset"), QString("readOnly"));
        c.h.ui().click(c.h.ui().find("chat.composer.permission"));
        c.h.ui().click(c.h.ui().find("chat.composer.permission.readOnly"));
        QCOMPARE(c.h.events("ui.composer", "permission_changed").size(), size_t(2));

        c.h.ui().click(c.h.ui().find("chat.composer.model"));
        c.h.ui().click(c.h.ui().find("chat.composer.model.Tarnwell-M5-Pro"));
        QCOMPARE(c.composer().selectedModel(), QString("Tarnwell-M5-Pro"));
        QCOMPARE(c.h.events("ui.composer", "model_changed").size(), size_t(1));
        // No engine runs here.
        QCOMPARE(c.h.ui().find("chat.composer.model.label")->property("text").toString(),
                 QString("未能启动该引擎"));
    }
};

QTEST_MAIN(ComposerViewTest)
#include "tst_composer_view.moc"
