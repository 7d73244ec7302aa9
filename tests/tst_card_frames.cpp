// Card numbers from the reads of the reader's port: every 0x43 a marker, the last one decides,
// missing number bytes read as zero; a read without a complete frame, or cut while bytes were
// still arriving, waits for what follows within the window.
#include "reader/CardFrame.h"

#include <QRandomGenerator>
#include <QTest>

#include <vector>

namespace
{

constexpr int64_t kWindow = 100;

// The card field's text for a number: "%.8d", then its last 8 characters.
QString fieldText(std::optional<int32_t> number)
{
    if (!number)
        return {};
    return ("00000000" + QString::asprintf("%.8d", *number)).right(8);
}

// The rule on one read, written as a scan that lets each marker replace the result.
std::optional<int32_t> ruleOnRead(const QByteArray& bytes)
{
    bool complete = false;
    std::optional<int32_t> result;
    const auto at = [&](int p) -> uint32_t { return p < bytes.size() ? uint8_t(bytes[p]) : 0; };
    for (int p = 0; p < bytes.size(); ++p) {
        if (uint8_t(bytes[p]) != cardframe::kMarker)
            continue;
        complete = complete || p + 5 < bytes.size();
        result = int32_t(at(p + 2) << 24 | at(p + 3) << 16 | at(p + 4) << 8 | at(p + 5));
    }
    return complete ? result : std::nullopt;
}

struct Feed {
    cardframe::Reassembler frames;
    int64_t now = 0;
    // A read whose first byte comes gapMs after the previous read ended and which lasts 1 ms.
    QString read(const QByteArray& bytes, bool cut, int64_t gapMs = 1)
    {
        const int64_t first = now + gapMs;
        now = first + 1;
        const cardframe::Read r{reinterpret_cast<const uint8_t*>(bytes.constData()),
                                size_t(bytes.size()), cut, first, now};
        return fieldText(frames.take(r, kWindow));
    }
    QString silence()
    {
        now += kWindow;
        return read({}, false, 0);
    }
};

QByteArray randomBurst(QRandomGenerator& random)
{
    QByteArray burst(int(random.bounded(1, 25)), Qt::Uninitialized);
    for (char& b : burst) {
        const quint32 pick = random.bounded(10);
        b = pick < 3 ? char(cardframe::kMarker) : pick < 6 ? char(0) : char(random.bounded(256));
    }
    return burst;
}

} // namespace

class TestCardFrames : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Reads in turn: "q" a read that ended on a quiet line, "c" one cut while bytes were still
    // arriving, "late" a quiet read whose bytes came after the window, "-" silence for the
    // window. The card field's text after each.
    void reads_data()
    {
        QTest::addColumn<QStringList>("reads");
        QTest::addColumn<QStringList>("fields");
        const auto row = [](const char* name, QStringList reads, QStringList fields) {
            QTest::newRow(name) << reads << fields;
        };
        row("one frame", {"q 430000BC614E"}, {"12345678"});
        row("two frames: the second", {"q 430000BC614E430000000002"}, {"00000002"});
        row("100000000: its last 8 digits", {"q 430005F5E100"}, {"00000000"});
        row("305419896", {"q 430012345678"}, {"05419896"});
        row("top bit set", {"q 430080000000"}, {"47483648"});
        row("minus one", {"q 4300FFFFFFFF"}, {"00000001"});
        row("FF FF FF FE as 00 00 00 02", {"q 4300FFFFFFFE", "q 430000000002"},
            {"00000002", "00000002"});
        row("no marker", {"q 0102030405"}, {""});
        row("frame then a lone marker", {"q 430000BC614E43"}, {"00000000"});
        row("marker in the number, nothing after", {"q 430000000043"}, {"00000000"});
        row("marker in the number, bytes after it", {"q 4300000000430001020304"}, {"16909060"});
        row("marker in the unexamined byte", {"q 434300BC614E"}, {"34473728"});
        row("marker in the unexamined byte, a byte after", {"q 43430000000109"}, {"00000265"});
        row("frame over two quiet reads", {"q 430000BC", "q 614E"}, {"", "12345678"});
        row("fragment, then a whole frame", {"q 430000", "q 430000000002"}, {"", "00000002"});
        row("fragment, then silence", {"q 430000BC", "-", "q 614E"}, {"", "", ""});
        row("fragment completed too late", {"q 430000BC", "late 614E"}, {"", ""});
        row("cut inside the frame", {"c 430000", "q BC614E"}, {"", "12345678"});
        row("cut twice", {"c 43", "c 0000", "q BC614E"}, {"", "", "12345678"});
        row("cut in a second frame", {"c 430000BC614E4300", "q 00000007"}, {"", "00000007"});
        row("cut at the end of the burst, then silence", {"c 430000BC614E", "-"}, {"", "12345678"});
        row("cut in a second frame, then silence", {"c 430000BC614E4300", "-"}, {"", "00000000"});
        row("cut, the next bytes too late", {"c 430000BC614E", "late 0707"}, {"", "12345678"});
        row("cut, a new frame too late", {"c 430000BC614E", "late 430000000002"}, {"", "00000002"});
        row("no marker kept: the next read alone", {"c 0102", "q 430000000003"}, {"", "00000003"});
    }
    void reads()
    {
        QFETCH(QStringList, reads);
        QFETCH(QStringList, fields);
        Feed feed;
        for (int i = 0; i < reads.size(); ++i) {
            const QString kind = reads[i].section(' ', 0, 0);
            const QByteArray bytes = QByteArray::fromHex(reads[i].section(' ', 1).toLatin1());
            QString field;
            if (kind == "-")
                field = feed.silence();
            else
                field = feed.read(bytes, kind == "c", kind == "late" ? kWindow + 1 : 1);
            QCOMPARE(field, fields[i]);
        }
    }

    // Any cut of a burst into reads that follow each other gives what the whole burst gives
    // read at once; a fragment followed by silence gives nothing.
    void cutsAnywhereGiveTheWholeBurst()
    {
        QRandomGenerator random(20240611);
        QList<QByteArray> bursts = {
            QByteArray::fromHex("430000BC614E"), QByteArray::fromHex("430000000043"),
            QByteArray::fromHex("434300BC614E"), QByteArray::fromHex("430000BC614E43"),
            QByteArray::fromHex("430000BC614E430000000002")};
        for (int i = 0; i < 3000; ++i)
            bursts << randomBurst(random);
        for (const QByteArray& burst : bursts) {
            const QString whole = fieldText(ruleOnRead(burst));
            {
                Feed feed;
                QCOMPARE(feed.read(burst, false), whole);
            }
            for (int cut = 1; cut <= burst.size(); ++cut) {
                Feed feed;
                QCOMPARE(feed.read(burst.left(cut), true), QString());
                const QString rest =
                    cut < burst.size() ? feed.read(burst.mid(cut), false) : feed.silence();
                QVERIFY2(rest == whole, qPrintable(burst.toHex(' ') + " cut at " +
                                                   QString::number(cut) + ": " + rest));
            }
            // Several cuts.
            Feed feed;
            int from = 0;
            while (from < burst.size()) {
                const int size = int(random.bounded(1, 4));
                QCOMPARE(feed.read(burst.mid(from, size), true), QString());
                from += size;
            }
            QCOMPARE(feed.silence(), whole);
            if (!cardframe::holdsCompleteFrame(reinterpret_cast<const uint8_t*>(burst.constData()),
                                               size_t(burst.size()))) {
                Feed fragment;
                QCOMPARE(fragment.read(burst, false), QString());
                QCOMPARE(fragment.silence(), QString());
                QCOMPARE(fragment.read(QByteArray::fromHex("0102030405"), false), QString());
            }
        }
    }

    void dropForgetsWhatWasHeldBack()
    {
        Feed feed;
        QCOMPARE(feed.read(QByteArray::fromHex("430000BC"), true), QString());
        QVERIFY(feed.frames.holdsBytes());
        feed.frames.drop();
        QVERIFY(!feed.frames.holdsBytes());
        QCOMPARE(feed.read(QByteArray::fromHex("614E"), false), QString());
    }
};

QTEST_GUILESS_MAIN(TestCardFrames)
#include "tst_card_frames.moc"
