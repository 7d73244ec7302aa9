// Time from a card frame written on the reader's pseudo-terminal to the number in the card
// field of the registration window, over 100 cards. The bound is one poll period (50 ms) plus
// the quiet interval that ends a read (10 ms).
// Then the reader unplugged and plugged back, 20 times: the time from its device being back
// (on the same path) to the first card read, the operator entering the card field at once and
// the reader answering the set-up command with a card.
#include "app/uVar.h"
#include "platform/settings/Registry.h"
#include "platform/ui/Application.h"
#include "platform/ui/MessageDlg.h"
#include "reader/CardFrame.h"
#include "reader/uCom.h"
#include "registration/BadgeMain.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>
#include <vector>

namespace
{

// The reader's end of a pseudo-terminal, reached by the program through a link that stays.
struct Reader {
    int master = -1;
    int slave = -1;
    QString link;

    bool plug()
    {
        char name[256] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0)
            return false;
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        QFile::remove(link);
        return QFile::link(QString::fromLocal8Bit(name), link);
    }
    void unplug()
    {
        QFile::remove(link);
        close(master);
        close(slave);
        master = slave = -1;
    }
    void present(quint32 number) const
    {
        const char frame[] = {char(cardframe::kMarker), 0x00,
                              char(number >> 24),       char(number >> 16),
                              char(number >> 8),        char(number)};
        (void)!write(master, frame, sizeof frame);
    }
    // Bytes the program sent to the reader so far.
    QByteArray received() const
    {
        QByteArray all;
        char buf[256];
        ssize_t n;
        while ((n = read(master, buf, sizeof buf)) > 0)
            all.append(buf, int(n));
        return all;
    }
};

// Runs the event loop (without the sleeps of QTest::qWait) until the card field shows the
// number; the time on the clock when it did, or -1 after two seconds.
double timeOfCard(QLineEdit* field, const QString& expected, const QElapsedTimer& clock)
{
    QEventLoop loop;
    double at = -1;
    QTimer::singleShot(2000, &loop, &QEventLoop::quit);
    const auto connection = QObject::connect(field, &QLineEdit::textChanged, [&] {
        if (field->text() == expected) {
            at = clock.nsecsElapsed() / 1e6;
            loop.quit();
        }
    });
    if (field->text() != expected)
        loop.exec();
    QObject::disconnect(connection);
    return at;
}

void report(const char* what, std::vector<double> ms, const char* bound)
{
    std::sort(ms.begin(), ms.end());
    std::printf("%s, %zu times: median %.1f ms, worst %.1f ms%s\n", what, ms.size(),
                ms[ms.size() / 2], ms.back(), bound);
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    QApplication qt(argc, argv);
    platform::Application app;
    platform::MessageBoxes::setNeverBlock(true);

    Reader reader;
    reader.link = dir.path() + "/reader";
    if (!reader.plug())
        return 1;
    {
        QFile conf(dir.path() + "/engine.conf");
        conf.open(QIODevice::WriteOnly);
        conf.write(("[ports]\nCOM1 = " + reader.link + "\n").toUtf8());
    }
    qputenv("BADGE_ENGINE_CONFIG", (dir.path() + "/engine.conf").toUtf8());
    const QString key = platform::Registry::fileForKey("\\Software\\VANTREL\\TOMLIX");
    QDir().mkpath(QFileInfo(key).absolutePath());
    {
        QFile settings(key);
        settings.open(QIODevice::WriteOnly);
        settings.write("COMPORT=sz:COM1\n");
    }

    TfmBadgeMain window;
    window.show();
    window.edStaffID->setText("1001"); // a staff member is given: no Find Staff
    QApplication::setActiveWindow(&window);
    if (!QTest::qWaitForWindowActive(&window)) {
        std::printf("the window did not become active\n");
        return 1;
    }
    window.edCardID->setFocus(Qt::MouseFocusReason); // as a click into the field
    QTest::qWait(100);

    std::vector<double> latencies;
    for (int card = 0; card < 100; ++card) {
        const quint32 number = 10000000 + quint32(card) * 7919;
        const QString expected = QString::number(number);
        // Present the card at a random moment of the poll period.
        QTest::qWait(card % 50);
        QElapsedTimer t;
        t.start();
        reader.present(number);
        const double ms = timeOfCard(window.edCardID, expected, t);
        if (ms < 0) {
            std::printf("card %d: not read (field: '%s')\n", card,
                        qPrintable(window.edCardID->text()));
            return 1;
        }
        latencies.push_back(ms);
        window.edCardID->clear();
    }
    report("frame on the line to number in the card field", latencies,
           " (bound: 50 ms poll + 10 ms quiet = 60 ms)");

    std::vector<double> replugs;
    for (int round = 0; round < 20; ++round) {
        window.edStaffID->setFocus(Qt::TabFocusReason);
        reader.unplug();
        if (!QTest::qWaitFor([] { return !fmPort->isOpen(); }, 2000)) {
            std::printf("replug %d: the dead device was not let go\n", round);
            return 1;
        }
        QTest::qWait(20);
        QElapsedTimer t;
        t.start();
        if (!reader.plug())
            return 1;
        const quint32 number = 20000000 + quint32(round);
        // The reader answers the set-up command with a card, as soon as it hears it.
        QSocketNotifier heard(reader.master, QSocketNotifier::Read);
        QObject::connect(&heard, &QSocketNotifier::activated, [&] {
            if (!reader.received().isEmpty()) {
                heard.setEnabled(false);
                reader.present(number);
            }
        });
        window.edCardID->setFocus(Qt::TabFocusReason);
        const double ms = timeOfCard(window.edCardID, QString::number(number), t);
        if (ms < 0) {
            std::printf("replug %d: no card read (field: '%s')\n", round,
                        qPrintable(window.edCardID->text()));
            return 1;
        }
        replugs.push_back(ms);
        window.edCardID->clear();
    }
    report("reader plugged back to first card read", replugs, "");
    window.close();
    releasePort();
    reader.unplug();
    return 0;
}
