// Time from a card frame written on the reader's pseudo-terminal to the number in the card
// field of the registration window, over 100 cards. The bound is one poll period (50 ms) plus
// the quiet interval that ends a read (10 ms).
#include "app/uVar.h"
#include "reader/uCom.h"
#include "registration/BadgeMain.h"
#include "settings/Registry.h"
#include "ui/Application.h"
#include "ui/MessageDlg.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>
#include <vector>

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    QApplication qt(argc, argv);
    platform::Application app;
    platform::MessageBoxes::setNeverBlock(true);

    int master = -1, slave = -1;
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0)
        return 1;
    {
        QFile conf(dir.path() + "/engine.conf");
        conf.open(QIODevice::WriteOnly);
        conf.write(QByteArray("[ports]\nCOM1 = ") + name + "\n");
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
        const char frame[] = {
            0x43, 0x00, char(number >> 24), char(number >> 16), char(number >> 8), char(number)};
        const QString expected = QString::number(number);
        // Present the card at a random moment of the poll period.
        QTest::qWait(card % 50);
        QElapsedTimer t;
        t.start();
        (void)!write(master, frame, sizeof frame);
        if (!QTest::qWaitFor([&] { return window.edCardID->text() == expected; }, 2000)) {
            std::printf("card %d: not read (field: '%s')\n", card,
                        qPrintable(window.edCardID->text()));
            return 1;
        }
        latencies.push_back(t.nsecsElapsed() / 1e6);
        window.edCardID->clear();
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf("frame on the line to number in the card field, 100 cards: median %.1f ms, "
                "worst %.1f ms (bound: 50 ms poll + 10 ms quiet = 60 ms)\n",
                latencies[50], latencies.back());
    window.close();
    delete fmPort;
    fmPort = nullptr;
    close(master);
    close(slave);
    return 0;
}
