// The emulated screen without a process: bulk-scrolled runs give exactly
// what drawing every line gives, the scrollback gives back the cells that
// left the screen, pastes are sanitised and bracketed, and the model reads
// back text, columns and colours as drawn.
#include <random>

#include <QtTest>

#include "Terminal/TerminalScreen.h"
#include "Terminal/TerminalScrollback.h"

using mirel::app::TerminalCell;
using mirel::app::TerminalColor;
using mirel::app::TerminalLine;
using mirel::app::TerminalScreen;
using mirel::app::TerminalScrollback;

namespace {

struct Snapshot {
    std::vector<TerminalLine> lines;
    int cursorRow = 0;
    int cursorColumn = 0;
    uint64_t dropped = 0;
    int offset = 0;
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(const TerminalScreen& s) {
    Snapshot out;
    for (int i = 0; i < s.lineCount(); ++i) {
        TerminalLine line;
        s.line(i, line);
        out.lines.push_back(line);
    }
    out.cursorRow = s.cursorRow();
    out.cursorColumn = s.cursorColumn();
    out.dropped = s.droppedLines();
    out.offset = s.scrollOffset();
    return out;
}

// Feeds `bytes` in pieces of random size.
void feedInPieces(TerminalScreen& s, const QByteArray& bytes, std::mt19937& rng) {
    qsizetype at = 0;
    while (at < bytes.size()) {
        const qsizetype n = std::min<qsizetype>(bytes.size() - at, 1 + static_cast<qsizetype>(rng() % 9000));
        s.feed(bytes.constData() + at, static_cast<size_t>(n));
        at += n;
    }
}

QByteArray plainLines(int count, int seed, int maxLength, bool tabs = true) {
    std::mt19937 rng(static_cast<unsigned>(seed));
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        const int length = static_cast<int>(rng() % static_cast<unsigned>(maxLength + 1));
        for (int c = 0; c < length; ++c) {
            const unsigned pick = rng() % 20;
            out.append(pick == 0 && tabs ? '\t' : pick == 1 ? ' ' : static_cast<char>('!' + rng() % 94));
        }
        out.append("\r\n");
    }
    return out;
}

QString lineOf(const TerminalScreen& s, int index) {
    return s.lineText(index).value_or(QStringLiteral("<none>"));
}

} // namespace

class TerminalScreenTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void bulkRunsDrawWhatEveryLineWouldDraw_data() {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<bool>("bulk");
        const QByteArray lines = plainLines(400, 1, 30);
        QTest::newRow("plain lines") << lines << true;
        QTest::newRow("lines as wide as the screen") << plainLines(300, 2, 40, false) << true;
        QTest::newRow("coloured pen") << "\x1b[1;4;31;44mhead\r\n" + lines + "\x1b[0mtail" << true;
        QTest::newRow("true-colour and reverse pen") << "\x1b[7;38;2;10;20;30;48;5;200m" + lines << true;
        QTest::newRow("after a clear screen in colour") << "\x1b[42m\x1b[2J\x1b[H" + lines << true;
        QTest::newRow("prompt then output")
            << "\x1b[32m~\x1b[0m $ cat f\r\n" + lines + "\x1b[32m~\x1b[0m $ " << true;
        QTest::newRow("scroll region") << "\x1b[3;10r\x1b[10;1H" + lines << false;
        QTest::newRow("scroll region reset") << "\x1b[3;10r\x1b[r\x1b[24;1H" + lines << true;
        QTest::newRow("line-drawing characters") << "\x1b(0" + lines + "\x1b(B" + lines << true;
        QTest::newRow("shifted to G1") << "\x1b)0\x0e" + lines + "\x0f" + lines << true;
        QTest::newRow("single shift before a line break") << "x\x1bN\r\n" + lines << true;
        QTest::newRow("custom tab stops") << "\x1b[3g\x1b[1;5H\x1bH\r\n" + lines << false;
        QTest::newRow("left and right margins") << "\x1b[?69h\x1b[5;30s\x1b[24;5H" + lines << false;
        QTest::newRow("insert mode") << "\x1b[4h" + lines << true;
        QTest::newRow("no autowrap") << "\x1b[?7l" + plainLines(300, 3, 40, false) << true;
        QTest::newRow("alternate screen") << "\x1b[?1049h" + lines + "\x1b[?1049l" + lines << true;
        // The emulator keeps the line attribute on the rows a scroll brings in.
        QTest::newRow("double-width line") << "\x1b[24;1H\x1b#6" + lines << false;
        QTest::newRow("long lines wrap") << plainLines(300, 4, 95) << false;
        QTest::newRow("title with an escape inside") << "\x1b(0\x1b]0;t\x1b(B\x07" + lines << true;
        QTest::newRow("bare line feeds") << QByteArray(lines).replace("\r\n", "\n") << false;
        // More lines in one piece than the scrollback of 57 holds.
        QByteArray shortLines;
        for (int i = 0; i < 4000; ++i) {
            shortLines += i % 7 == 0 ? "yes\r\n" : "y\r\n";
        }
        QTest::newRow("a flood of short lines") << shortLines << true;
    }

    void bulkRunsDrawWhatEveryLineWouldDraw() {
        QFETCH(QByteArray, stream);
        QFETCH(bool, bulk);
        for (const int limit : {10000, 57}) {
            for (const int scrolledBack : {0, 3}) {
                TerminalScreen fast(24, 40, limit);
                TerminalScreen slow(24, 40, limit);
                slow.setBulkScrolling(false);
                const QByteArray warmUp = plainLines(30, 9, 20);
                for (TerminalScreen* s : {&fast, &slow}) {
                    s->feed(warmUp.constData(), static_cast<size_t>(warmUp.size()));
                    s->setScrollOffset(scrolledBack);
                }
                std::mt19937 rngA(5);
                std::mt19937 rngB(6);
                feedInPieces(fast, stream, rngA);
                feedInPieces(slow, stream, rngB);
                QVERIFY(snapshot(fast) == snapshot(slow));
                QCOMPARE(slow.linesTakenInBulk(), 0u);
                QCOMPARE(fast.linesTakenInBulk() > 0, bulk);
            }
        }
    }

    void bulkRunsOnScreensOfFewRows() {
        const QByteArray stream = plainLines(200, 11, 12) + "\x1b[44m" + plainLines(200, 12, 12);
        for (const int rows : {1, 2, 3}) {
            TerminalScreen fast(rows, 16, 100);
            TerminalScreen slow(rows, 16, 100);
            slow.setBulkScrolling(false);
            std::mt19937 a(1);
            std::mt19937 b(2);
            feedInPieces(fast, stream, a);
            feedInPieces(slow, stream, b);
            QVERIFY2(snapshot(fast) == snapshot(slow), qPrintable(QString::number(rows)));
            // A screen of one row scrolls by clearing it and keeps no
            // scrollback, so there is nothing to take in bulk.
            QCOMPARE(fast.linesTakenInBulk() > 0, rows > 1);
        }
    }

    void randomMixturesMatch() {
        static const QByteArrayList pieces = {
            "\x1b[31m",
            "\x1b[0m",
            "\x1b[1;44m",
            "\x1b(0",
            "\x1b(B",
            "\x1b[5;12r",
            "\x1b[r",
            "\x1b[?1049h",
            "\x1b[?1049l",
            "\x1b[2J",
            "\x1b[H",
            "\x1b[24;1H",
            "\x1b[K",
            "\x1b[3A",
            "\x1b[4h",
            "\x1b[4l",
            "\x1bH",
            "\x1b[g",
            "\x1b"
            "c",
            "\x1b]0;x\x07",
            "\x0e",
            "\x0f",
            "\x1bM",
            "\x1b[?7l",
            "\x1b[?7h",
            "\xe4\xb8\xad\xe6\x96\x87",
            "\r",
            "\n",
            "\x08",
            "\x1b[2P",
            "\x1b[3@",
            "\x1b#6",
            "\x1b[?6h",
        };
        uint64_t bulk = 0;
        for (int round = 0; round < 60; ++round) {
            std::mt19937 rng(static_cast<unsigned>(round));
            QByteArray stream;
            for (int part = 0; part < 30; ++part) {
                if (rng() % 2 == 0) {
                    stream += plainLines(static_cast<int>(rng() % 300), static_cast<int>(rng()),
                                         static_cast<int>(rng() % 50), rng() % 2 == 0);
                } else {
                    stream += pieces[static_cast<qsizetype>(rng() % pieces.size())];
                }
            }
            TerminalScreen fast(20, 40, 300);
            TerminalScreen slow(20, 40, 300);
            slow.setBulkScrolling(false);
            std::mt19937 a(static_cast<unsigned>(round) + 100);
            std::mt19937 b(static_cast<unsigned>(round) + 200);
            feedInPieces(fast, stream, a);
            feedInPieces(slow, stream, b);
            QVERIFY2(snapshot(fast) == snapshot(slow), qPrintable(QString::number(round)));
            bulk += fast.linesTakenInBulk();
        }
        QVERIFY(bulk > 0);
    }

    void scrollbackGivesBackWhatWasPushed() {
        auto cell = [](char32_t ch, uint32_t fg = 0, uint32_t bg = 0, uint16_t attrs = 0, uint8_t width = 1,
                       char32_t mark0 = 0, char32_t mark1 = 0) {
            TerminalCell c;
            c.ch = ch;
            c.fg.bits = fg;
            c.bg.bits = bg;
            c.attrs = attrs;
            c.width = width;
            c.combining[0] = mark0;
            c.combining[1] = mark1;
            return c;
        };
        const uint32_t red = TerminalColor::fromIndex(1).bits;
        const uint32_t rgb = TerminalColor::fromRgb(0x102030).bits;
        const std::vector<TerminalLine> lines = {
            {},
            {cell(U'a'), cell(U'b'), cell(U' '), cell(U'c')},
            // cells never written between written ones
            {cell(U'x'), cell(0), cell(0), cell(U'y', red)},
            // runs of colours and attributes, and back
            {cell(U'r', red, 0, TerminalCell::bold), cell(U's', red, rgb, TerminalCell::bold), cell(U't'),
             cell(U'u', 0, 0, TerminalCell::curlyUnderline | TerminalCell::reverse), cell(0, 0, rgb)},
            // wide characters and their right halves, one at the end
            {cell(U'中', rgb, 0, 0, 2), cell(0, rgb, 0, 0, 0), cell(U'-'), cell(U'😀', 0, 0, 0, 2),
             cell(0, 0, 0, 0, 0)},
            // combining marks, one and two, on narrow and wide characters
            {cell(U'e', 0, 0, 0, 1, 0x301), cell(U'o', 0, 0, 0, 1, 0x308, 0x304),
             cell(U'한', 0, 0, 0, 2, 0x302), cell(0, 0, 0, 0, 0)},
            // code points of every UTF-8 length, and one past Unicode's end
            {cell(0x7f), cell(0x80), cell(0x7ff), cell(0x800), cell(0xffff), cell(0x10000), cell(0x10ffff),
             cell(0x110000), cell(0x7fffffff)},
        };
        TerminalScrollback scrollback(4);
        for (size_t i = 0; i < lines.size(); ++i) {
            QCOMPARE(scrollback.push(lines[i].data(), lines[i].size()), i >= 4);
        }
        QCOMPARE(scrollback.size(), size_t(4));
        for (size_t i = 0; i < 4; ++i) {
            TerminalLine out;
            scrollback.read(i, out);
            QVERIFY2(out == lines[lines.size() - 4 + i], qPrintable(QString::number(i)));
        }
        TerminalLine out;
        QVERIFY(scrollback.popBack(out));
        QVERIFY(out == lines.back());
        QCOMPARE(scrollback.size(), size_t(3));
        // The room a taken line leaves is filled before the oldest goes.
        QVERIFY(!scrollback.push(lines[1].data(), lines[1].size()));
        QVERIFY(scrollback.push(lines[2].data(), lines[2].size()));
        const std::vector<TerminalLine> kept = {lines[4], lines[5], lines[1], lines[2]};
        for (size_t i = 0; i < kept.size(); ++i) {
            out.clear();
            scrollback.read(i, out);
            QVERIFY2(out == kept[i], qPrintable(QString::number(i)));
        }

        TerminalScrollback none(0);
        QVERIFY(!none.push(lines[1].data(), lines[1].size()));
        QVERIFY(none.empty());
    }

    // Lines scrolled off and brought back by a taller screen are what the
    // screen showed, cell for cell.
    void linesKeepTheirCellsThroughTheScrollback() {
        TerminalScreen s(5, 12, 100);
        const QByteArray bytes = "\x1b[1;31mred\x1b[0m plain\r\n"
                                 "\xe4\xb8\xad\xe6\x96\x87"
                                 "e\xcc\x81 o\xcc\x88\xcc\x84\r\n"
                                 "\x1b[4;38;2;1;2;3;48;5;17mtc\x1b[0m\tx\r\n"
                                 "\x1b[44mblue to end\r\n"
                                 "\x1b[0m\x1b[7mrev\x1b[0m";
        s.feed(bytes.constData(), static_cast<size_t>(bytes.size()));
        std::vector<TerminalLine> shown(5);
        for (int r = 0; r < 5; ++r) {
            s.line(s.scrollbackSize() + r, shown[static_cast<size_t>(r)]);
        }
        const int before = s.scrollbackSize();
        const QByteArray away = "\r\n\r\n\r\n\r\n\r\n";
        s.feed(away.constData(), static_cast<size_t>(away.size()));
        QCOMPARE(s.scrollbackSize(), before + 5);
        for (int r = 0; r < 5; ++r) {
            TerminalLine cells;
            QVERIFY(s.line(before + r, cells));
            QVERIFY2(cells == shown[static_cast<size_t>(r)], qPrintable(QString::number(r)));
        }
        QCOMPARE(lineOf(s, before + 1), QStringLiteral(u"中文e\u0301 o\u0308\u0304"));
        s.resize(12, 12);
        for (int r = 0; r < 5; ++r) {
            TerminalLine cells;
            QVERIFY(s.line(before + r, cells));
            QVERIFY2(cells == shown[static_cast<size_t>(r)], qPrintable(QString::number(r)));
        }
    }

    void oneHugeWriteIsTaken() {
        TerminalScreen s(24, 80);
        const QByteArray bytes(4 * 1024 * 1024, 'x');
        s.feed(bytes.constData(), static_cast<size_t>(bytes.size()));
        QCOMPARE(lineOf(s, s.lineCount() - 1).size(), (4 * 1024 * 1024) % 80);
    }

    void pasteIsSanitisedAndBracketedWhenAsked() {
        TerminalScreen s(24, 80);
        QByteArray sent;
        s.setOutputHandler([&](const char* b, size_t n) { sent.append(b, static_cast<qsizetype>(n)); });
        s.paste(QStringLiteral("a\x1b[201~b\r\nc\u009bd\te\n"));
        QCOMPARE(sent, QByteArray("a[201~b\rcd\te\r"));
        sent.clear();
        const QByteArray on = "\x1b[?2004h";
        s.feed(on.constData(), static_cast<size_t>(on.size()));
        s.paste(QStringLiteral("ls\n"));
        QCOMPARE(sent, QByteArray("\x1b[200~ls\r\x1b[201~"));
        sent.clear();
        s.paste(QStringLiteral("\x1b\x07"));
        QVERIFY(sent.isEmpty());
    }

    void textColumnsAndColoursReadBack() {
        TerminalScreen s(5, 6);
        const QByteArray bytes = "a\xe4\xb8\xad"
                                 "b\x1b[38;5;200;48;2;1;2;3mX\x1b[0m\r\nabcdefgh";
        s.feed(bytes.constData(), static_cast<size_t>(bytes.size()));
        int column = -1;
        QCOMPARE(s.lineText(0, 3, &column), std::optional<QString>(QStringLiteral("a中bX")));
        QCOMPARE(column, 2);
        s.lineText(0, 2, &column); // the right half of the wide character
        QCOMPARE(column, 1);
        TerminalLine cells;
        QVERIFY(s.line(0, cells));
        QCOMPARE(cells[1].width, uint8_t(2));
        QCOMPARE(cells[2].width, uint8_t(0));
        QCOMPARE(cells[4].fg, TerminalColor::fromIndex(200));
        QCOMPARE(cells[4].bg, TerminalColor::fromRgb(0x010203));
        QCOMPARE(cells[0].fg, TerminalColor{});
        // A line that ran on into the next is copied as one.
        QCOMPARE(s.text(1, 0, 2, 5), QStringLiteral("abcdefgh"));
        QCOMPARE(s.text(0, 0, 1, 2), QStringLiteral("a中bX\nabc"));
        QVERIFY(!s.lineText(99).has_value());
    }
};

QTEST_MAIN(TerminalScreenTest)
#include "tst_terminal_screen.moc"
