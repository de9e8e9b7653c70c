// The code font's registration: which files are found where, what is logged,
// and that the registered faces are what the token fonts resolve to.
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QtTest>

#include "Logging/InMemoryLogSink.h"
#include "MirelTokens.h"
#include "TempDir.h"
#include "Views/VeveDozaFontRegistrar.h"

using mirel::InMemoryLogSink;
using mirel::LogEvent;
using mirel::app::VeveDozaFontRegistrar;
using mirel::testing::TempDir;

namespace {

const QString kRegular = QStringLiteral("VeveDoza-Regular.ttf");
const QString kSemiBold = QStringLiteral("VeveDoza-SemiBold.ttf");

// Places a real face (copied from the app's resources), or a file that is no
// font at all, at `relative` under `root`.
void place(const TempDir& root, const QString& relative, bool realFont = true) {
    const QString target = QString::fromStdString((root.path() / relative.toStdString()).string());
    QDir().mkpath(QFileInfo(target).absolutePath());
    if (realFont) {
        const QString source = QStringLiteral(":/Fonts/") + QFileInfo(relative).fileName();
        QVERIFY2(QFile::copy(source, target), qPrintable(source));
    } else {
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a font file");
    }
}

QString rootOf(const TempDir& dir) {
    return QString::fromStdString(dir.path().string());
}

QStringList summary(const std::vector<LogEvent>& events) {
    QStringList out;
    for (const LogEvent& e : events) {
        QStringList fields;
        for (const auto& [k, v] : e.fields) {
            fields << k + QLatin1Char('=') + v;
        }
        out << e.level + QLatin1Char(' ') + e.module + QLatin1Char(' ') + e.event + QLatin1Char(' ') +
                   fields.join(QLatin1Char(' '));
    }
    return out;
}

} // namespace

class FontRegistrarTest : public QObject {
    Q_OBJECT

    // Registered files must outlive the process's use of them: Qt reads
    // glyphs from the file on demand, so the folders stay until the end.
    std::vector<std::unique_ptr<TempDir>> roots_;
    const TempDir& newRoot() { return *roots_.emplace_back(std::make_unique<TempDir>("fonts")); }

private Q_SLOTS:
    void logsWhatWasFoundWhere_data() {
        QTest::addColumn<QStringList>("realFiles");
        QTest::addColumn<QStringList>("brokenFiles");
        QTest::addColumn<QStringList>("expected");
        const QString warnMissing =
            QStringLiteral("WARN font.registrar register_failed face=%1 reason=missing_resource");
        const QString warnRefused =
            QStringLiteral("WARN font.registrar register_failed face=%1 reason=register_false");
        const QString info = QStringLiteral("INFO font.registrar registered faces=%1 family=VeveDoza");
        QTest::newRow("both at the root")
            << QStringList{kRegular, kSemiBold} << QStringList{}
            << QStringList{info.arg(QStringLiteral("VeveDoza-Regular.ttf,VeveDoza-SemiBold.ttf"))};
        QTest::newRow("only semibold, in Fonts")
            << QStringList{QStringLiteral("Fonts/") + kSemiBold} << QStringList{}
            << QStringList{warnMissing.arg(kRegular), info.arg(kSemiBold)};
        QTest::newRow("both in Resources/Fonts")
            << QStringList{QStringLiteral("Resources/Fonts/") + kRegular,
                           QStringLiteral("Resources/Fonts/") + kSemiBold}
            << QStringList{}
            << QStringList{info.arg(QStringLiteral("VeveDoza-Regular.ttf,VeveDoza-SemiBold.ttf"))};
        QTest::newRow("neither") << QStringList{} << QStringList{}
                                 << QStringList{warnMissing.arg(kRegular), warnMissing.arg(kSemiBold)};
        // The root wins over Fonts, whether or not its file is usable.
        QTest::newRow("root real, Fonts broken")
            << QStringList{kRegular, kSemiBold}
            << QStringList{QStringLiteral("Fonts/") + kRegular, QStringLiteral("Fonts/") + kSemiBold}
            << QStringList{info.arg(QStringLiteral("VeveDoza-Regular.ttf,VeveDoza-SemiBold.ttf"))};
        QTest::newRow("root broken, Fonts real")
            << QStringList{QStringLiteral("Fonts/") + kRegular, QStringLiteral("Fonts/") + kSemiBold}
            << QStringList{kRegular, kSemiBold}
            << QStringList{warnRefused.arg(kRegular), warnRefused.arg(kSemiBold)};
        QTest::newRow("one broken, one real") << QStringList{kSemiBold} << QStringList{kRegular}
                                              << QStringList{warnRefused.arg(kRegular), info.arg(kSemiBold)};
    }
    void logsWhatWasFoundWhere() {
        QFETCH(QStringList, realFiles);
        QFETCH(QStringList, brokenFiles);
        QFETCH(QStringList, expected);
        const TempDir& root = newRoot();
        for (const QString& f : realFiles) {
            place(root, f, true);
        }
        for (const QString& f : brokenFiles) {
            place(root, f, false);
        }
        auto sink = std::make_shared<InMemoryLogSink>();
        VeveDozaFontRegistrar::registerFonts(sink, rootOf(root));
        QCOMPARE(summary(sink->events()), expected);
    }

    void recordsCarryLocalTimeWithFractionalSeconds() {
        const TempDir& root = newRoot();
        auto sink = std::make_shared<InMemoryLogSink>();
        VeveDozaFontRegistrar::registerFonts(sink, rootOf(root));
        QVERIFY(!sink->events().empty());
        static const QRegularExpression iso(
            QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d)$)"));
        for (const LogEvent& e : sink->events()) {
            QVERIFY2(iso.match(e.ts).hasMatch(), qPrintable(e.ts));
        }
    }

    void aSecondRegistrationOfTheSameFilesIsRefused() {
        const TempDir& root = newRoot();
        place(root, kRegular);
        place(root, kSemiBold);
        auto first = std::make_shared<InMemoryLogSink>();
        VeveDozaFontRegistrar::registerFonts(first, rootOf(root));
        QCOMPARE(first->events().size(), 1u);
        auto second = std::make_shared<InMemoryLogSink>();
        VeveDozaFontRegistrar::registerFonts(second, rootOf(root));
        QCOMPARE(summary(second->events()),
                 (QStringList{QStringLiteral("WARN font.registrar register_failed face=VeveDoza-Regular.ttf "
                                             "reason=already_registered"),
                              QStringLiteral("WARN font.registrar register_failed face=VeveDoza-SemiBold.ttf "
                                             "reason=already_registered")}));
    }

    // The app's own resources hold both faces, and the token fonts resolve to
    // them by their face names.
    void appResourcesRegisterTheFacesTheTokensAskFor() {
        auto sink = std::make_shared<InMemoryLogSink>();
        VeveDozaFontRegistrar::registerFonts(sink);
        QCOMPARE(
            summary(sink->events()),
            QStringList{QStringLiteral("INFO font.registrar registered "
                                       "faces=VeveDoza-Regular.ttf,VeveDoza-SemiBold.ttf family=VeveDoza")});

        using mirel::design::CodeFontChoice;
        using mirel::design::MirelTokens;
        const QFontInfo regular(MirelTokens::monoFont());
        QCOMPARE(regular.family(), QStringLiteral("JetBrains Mono"));
        QCOMPARE(regular.weight(), int(QFont::Normal));
        QVERIFY(regular.fixedPitch());
        const QFontInfo semibold(MirelTokens::monoFont(CodeFontChoice::veveDoza, 13, QFont::Bold));
        QCOMPARE(semibold.family(), QStringLiteral("JetBrains Mono"));
        QCOMPARE(semibold.weight(), int(QFont::DemiBold));
        const QFontInfo medium(MirelTokens::monoFont(CodeFontChoice::veveDoza, 13, QFont::Medium));
        QCOMPARE(medium.weight(), int(QFont::Normal));
    }
};

QTEST_MAIN(FontRegistrarTest)
#include "tst_font_registrar.moc"
