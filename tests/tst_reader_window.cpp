// The registration window with a card reader on a pseudo-terminal: the set-up command, cards
// presented into the card field, Find Staff for a card read first, and port changes.
#include "app/uVar.h"
#include "lookup/uFindEmp.h"
#include "platform/ui/Application.h"
#include "platform/ui/MessageDlg.h"
#include "reader/uCom.h"
#include "registration/BadgeMain.h"
#include "support/GuiFixture.h"
#include "support/Modal.h"
#include "support/PtyPort.h"
#include "support/ReaderSim.h"
#include "support/SettingsHome.h"
#include "support/StallProbe.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <atomic>
#include <thread>

using platform::MessageBoxes;

namespace
{

const QByteArray kSetup("gHrb\x02"
                        "AO",
                        7);

struct ReaderDesk : GuiFixture {
    std::unique_ptr<PtyPort> pty;
    QByteArray portBefore;

    // The reader on a pseudo-terminal of the test's own, or on the device given.
    explicit ReaderDesk(const QByteArray& comport = "COM1", const QString& readerDevice = {})
    {
        openDataModule();
        // The engine configuration of the fixture, with the reader's ports added.
        QFile conf(db().configFile());
        conf.open(QIODevice::ReadOnly);
        const QString engine = QString::fromUtf8(conf.readAll());
        conf.close();
        pty = std::make_unique<PtyPort>(engine);
        if (!readerDevice.isEmpty()) {
            pty->device = readerDevice;
            pty->writeConfig(engine);
        }
        portBefore = pty->termiosBytes();
        writeStoredComport(comport);
        showWindow();
    }
    // The port gives its settings back while the reader's end is still open.
    ~ReaderDesk() { closeWindowAndPort(); }
    void focusCardField()
    {
        window->edCardID->setFocus();
        QTRY_VERIFY(window->edCardID->hasFocus());
    }
    QString staffName(int staffId) const
    {
        return db().scalar(
            QString("SELECT MainName FROM Semployd WHERE EmplyID = %1").arg(staffId));
    }
    QString settingsText() const { return QString::fromUtf8(readSettingsKey()); }
};

} // namespace

class TestReaderWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void setUpCommandOncePerOpening()
    {
        ReaderDesk d;
        QVERIFY(d.window->ReaderOn);
        QCOMPARE(d.pty->received(), kSetup);
        QCOMPARE(d.pty->received(100), QByteArray());
        QCOMPARE(MessageBoxes::shown().size(), 0);
    }

    void presentedCardFillsTheEmptyCardField()
    {
        ReaderDesk d;
        d.pty->received();
        QTest::keyClicks(d.window->edStaffID, "1008");
        QTest::keyClick(d.window->edStaffID,
                        Qt::Key_Return); // no current card: the card field takes the focus
        QTRY_VERIFY(d.window->Timer1->isActive());
        d.pty->send(frame(12345678));
        QTRY_COMPARE(d.window->edCardID->text(), QString("12345678"));
        QTest::mouseClick(d.window->bOK, Qt::LeftButton);
        QCOMPARE(cardRows(d.db(), 8), QStringList{"12345678|P|0|"});
    }

    void negativeNumbersGiveTheirLastEightDigits()
    {
        ReaderDesk d;
        QTest::keyClicks(d.window->edStaffID, "1008");
        d.focusCardField();
        d.pty->send(QByteArray::fromHex("4300FFFFFFFE"));
        QTRY_COMPARE(d.window->edCardID->text(), QString("00000002"));
    }

    void cardReadFirstOpensFindStaff_data()
    {
        QTest::addColumn<bool>("choose");
        QTest::newRow("staff member chosen") << true;
        QTest::newRow("cancelled") << false;
    }
    void cardReadFirstOpensFindStaff()
    {
        QFETCH(bool, choose);
        ReaderDesk d;
        d.focusCardField();
        bool timerStopped = false;
        bool dialogClosed = false;
        whenNextModal([&](QWidget* w) {
            auto* find = qobject_cast<TfmFindEmp*>(w);
            timerStopped = !d.window->Timer1->isActive();
            QCOMPARE(d.window->edCardID->text(), QString("87654321"));
            dialogClosed = true;
            if (choose)
                find->bOK->click();
            else
                find->bCancel->click();
        });
        d.pty->send(frame(87654321));
        QTRY_VERIFY(dialogClosed);
        QTest::qWait(100); // a few ticks more: nothing polls after Find Staff
        QVERIFY(timerStopped);
        QVERIFY(!d.window->Timer1->isActive());
        if (choose) {
            QCOMPARE(d.window->edCardID->text(), QString("87654321"));
            QCOMPARE(d.window->edStaffID->text(), QString("1001")); // the row the dialog opened on
            QVERIFY(d.window->StaffFromSearch);
        } else {
            QCOMPARE(d.window->edStaffID->text(), QString());
            QCOMPARE(d.window->edCardID->text(), QString());
            QVERIFY(!d.window->StaffFromSearch);
        }
        QCOMPARE(MessageBoxes::shown().size(), 0);
    }

    // Real dialogs and message boxes, answered with keys: the card field is entered and left as
    // the focus goes, also when it is moved while the window is still inactive after the box.
    // Whether the reader is polled is seen from a card presented afterwards.
    void pollFollowsTheFocusAfterDialogsAndBoxes_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("polling");
        QTest::newRow("refusal by the OK button") << "refused, mouse" << true;
        QTest::newRow("refusal, OK reached by Tab") << "refused, Tab" << true;
        QTest::newRow("empty card field") << "empty card" << true;
        QTest::newRow("Find Staff command, no current card") << "find staff" << true;
        QTest::newRow("staff field double-clicked, no current card") << "double-click" << true;
        QTest::newRow("Find Staff at OK cancelled") << "cancelled at OK" << false;
        QTest::newRow("card first, refused after Find Staff") << "card first, refused" << true;
    }
    void pollFollowsTheFocusAfterDialogsAndBoxes()
    {
        QFETCH(QString, path);
        QFETCH(bool, polling);
        ReaderDesk d;
        MessageBoxes::setNeverBlock(false);
        const auto answerBox = [] {
            whenNextModal([](QWidget* box) { QTest::keyClick(box, Qt::Key_Return); },
                          "QMessageBox");
        };
        const auto chooseStaff = [&d](QWidget* w) {
            auto* find = qobject_cast<TfmFindEmp*>(w);
            QTest::keyClicks(find->edStaffName, d.staffName(8)); // 1008: no current card
            QTest::keyClick(find->edStaffName, Qt::Key_Return);
            QTest::keyClick(find, Qt::Key_Return); // OK has the focus now
        };
        if (path.startsWith("refused") || path == "empty card") {
            QTest::keyClicks(d.window->edStaffID, "1008");
            QTest::keyClick(d.window->edStaffID, Qt::Key_Return);
            QVERIFY(d.window->Timer1->isActive());
            if (path != "empty card")
                QTest::keyClicks(d.window->edCardID, "10000001"); // held by someone else
            answerBox();
            if (path == "refused, Tab") {
                QTest::keyClick(d.window->edCardID, Qt::Key_Tab);
                QVERIFY(!d.window->Timer1->isActive());
                QTest::keyClick(d.window->bOK, Qt::Key_Return);
            } else {
                QTest::mouseClick(d.window->bOK, Qt::LeftButton);
            }
            QCOMPARE(MessageBoxes::shown().size(), 1);
        } else if (path == "find staff" || path == "double-click") {
            QTest::keyClicks(d.window->edStaffID, "1001");
            QVERIFY(!d.window->Timer1->isActive());
            whenNextModal(chooseStaff, "TfmFindEmp");
            if (path == "find staff")
                QTest::mouseClick(d.window->SB1, Qt::LeftButton);
            else
                QTest::mouseDClick(d.window->edStaffID, Qt::LeftButton);
            QCOMPARE(d.window->edStaffID->text(), QString("1008"));
        } else if (path == "card first, refused") {
            // A card read with the staff field empty: Find Staff (whose OK stops the poll), then
            // OK by its access key with the focus still in the card field, and the card refused.
            d.focusCardField();
            QVERIFY(d.window->Timer1->isActive());
            whenNextModal(chooseStaff, "TfmFindEmp");
            d.pty->send(frame(10000001)); // held by someone else
            QTRY_COMPARE(d.window->edStaffID->text(), QString("1008"));
            QTRY_COMPARE(QApplication::activeModalWidget(), nullptr);
            QCOMPARE(d.window->edCardID->text(), QString("10000001"));
            // As a window manager does once the dialog is gone; the activation enters nothing.
            QApplication::setActiveWindow(d.window.get());
            QTRY_COMPARE(QApplication::activeWindow(), d.window.get());
            QCOMPARE(d.window->Timer1->isActive(), false); // Find Staff's OK stopped the poll
            answerBox();
            QTest::keyClick(d.window->focusWidget(), Qt::Key_O, Qt::AltModifier);
            QTRY_COMPARE(MessageBoxes::shown().size(), 1);
        } else {
            // A card typed into the polled card field, OK by its access key (the focus stays
            // in the card field), Find Staff cancelled with Escape, then 1003.
            d.focusCardField();
            QVERIFY(d.window->Timer1->isActive());
            QTest::keyClicks(d.window->edCardID, "55555555");
            whenNextModal(
                [&](QWidget* find) {
                    answerBox();
                    QTest::keyClick(find, Qt::Key_Escape);
                },
                "TfmFindEmp");
            QTest::keyClick(d.window->edCardID, Qt::Key_O, Qt::AltModifier);
            QTRY_COMPARE(MessageBoxes::shown().size(), 1);
            QCOMPARE(MessageBoxes::shown().first().text, QString("Cannot found the Staff !"));
        }
        QWidget* const expected = polling ? d.window->edCardID : d.window->edStaffID;
        QCOMPARE(d.window->focusWidget(), expected);
        QCOMPARE(d.window->Timer1->isActive(), polling);
        // The window manager gives the window the activation back: nothing changes.
        QApplication::setActiveWindow(d.window.get());
        QTRY_COMPARE(QApplication::focusWidget(), expected);
        QCOMPARE(d.window->Timer1->isActive(), polling);
        d.window->edCardID->clear();
        d.pty->send(frame(12345678));
        if (polling) {
            QTRY_COMPARE(d.window->edCardID->text(), QString("12345678"));
        } else {
            QTest::qWait(200); // several ticks, had the timer run
            QCOMPARE(d.window->edCardID->text(), QString());
            QCOMPARE(QApplication::activeModalWidget(), nullptr); // no Find Staff
        }
    }

    // Another program taking the window to the background and giving it back enters and leaves
    // nothing: the poll stopped after Find Staff stays stopped, and a running one keeps running.
    void activationFromAnotherProgramEntersNothing()
    {
        ReaderDesk d;
        d.focusCardField();
        whenNextModal(
            [](QWidget* w) {
                auto* find = qobject_cast<TfmFindEmp*>(w);
                QTest::keyClick(find->edStaffName, Qt::Key_Return); // to OK
                QTest::keyClick(find, Qt::Key_Return);
            },
            "TfmFindEmp");
        d.pty->send(frame(87654321)); // read with the staff field empty: Find Staff
        QTRY_VERIFY(!d.window->edStaffID->text().isEmpty());
        QVERIFY(!d.window->Timer1->isActive());
        QCOMPARE(d.window->focusWidget(), d.window->edCardID);
        QApplication::setActiveWindow(d.window.get()); // back after the dialog
        QTRY_COMPARE(QApplication::focusWidget(), d.window->edCardID);
        QVERIFY(!d.window->Timer1->isActive());
        QApplication::setActiveWindow(nullptr); // another program
        QTRY_COMPARE(QApplication::focusWidget(), nullptr);
        QApplication::setActiveWindow(d.window.get());
        QTRY_COMPARE(QApplication::focusWidget(), d.window->edCardID);
        QVERIFY(!d.window->Timer1->isActive());
        // Entered anew: the poll runs, and the background does not stop it.
        QTest::keyClick(d.window->edCardID, Qt::Key_Tab);
        QTest::keyClick(d.window->bOK, Qt::Key_Backtab);
        QVERIFY(d.window->Timer1->isActive());
        QApplication::setActiveWindow(nullptr);
        QTRY_COMPARE(QApplication::focusWidget(), nullptr);
        QVERIFY(d.window->Timer1->isActive());
        QApplication::setActiveWindow(d.window.get());
        QTRY_COMPARE(QApplication::focusWidget(), d.window->edCardID);
        QVERIFY(d.window->Timer1->isActive());
    }

    void fullCardFieldDiscardsWhatTheReaderSends()
    {
        ReaderDesk d;
        QTest::keyClicks(d.window->edStaffID, "1008");
        d.focusCardField();
        QTest::keyClicks(d.window->edCardID, "11111111");
        d.pty->send(frame(22222222));
        QTest::qWait(200); // several ticks purge it
        QCOMPARE(d.window->edCardID->text(), QString("11111111"));
        d.window->edCardID->clear();
        QTest::qWait(200);
        QCOMPARE(d.window->edCardID->text(), QString()); // nothing was left to read
    }

    void portChanges()
    {
        ReaderDesk d;
        QCOMPARE(d.pty->received(), kSetup);
        // The same port: nothing at all.
        d.window->cbComports->setCurrentIndex(1);
        d.window->cbComportsChange();
        QCOMPARE(d.pty->received(100), QByteArray());
        // NONE: the port gets its settings back and is closed; NONE is stored.
        d.window->cbComports->setCurrentIndex(0);
        d.window->cbComportsChange();
        QVERIFY(!d.window->ReaderOn);
        QVERIFY(!fmPort->isOpen());
        QCOMPARE(d.pty->termiosBytes(), d.portBefore);
        QVERIFY(d.settingsText().contains("COMPORT=sz:NONE"));
        // A port that is not there: no message, the reader counts as on, the name is stored.
        d.window->cbComports->setCurrentIndex(2);
        d.window->cbComportsChange();
        QVERIFY(d.window->ReaderOn);
        QVERIFY(!fmPort->isOpen());
        QVERIFY(d.settingsText().contains("COMPORT=sz:COM2"));
        QCOMPARE(MessageBoxes::shown().size(), 0);
        // Back to COM1: opened again with the set-up command.
        d.window->cbComports->setCurrentIndex(1);
        d.window->cbComportsChange();
        QCOMPARE(d.pty->received(), kSetup);
    }

    void lowerCaseStoredNameOpensAndPickingCountsAsAChange()
    {
        ReaderDesk d("com1");
        QCOMPARE(d.window->cbComports->currentIndex(), 1);
        QCOMPARE(d.pty->received(), kSetup);
        d.window->cbComportsChange(); // "COM1" differs from "com1"
        QCOMPARE(d.pty->received(), kSetup);
        QVERIFY(d.settingsText().contains("COMPORT=sz:COM1"));
    }

    void closingTheWindowGivesThePortItsSettingsBack()
    {
        ReaderDesk d;
        QVERIFY(d.pty->termiosBytes() != d.portBefore);
        d.window->close();
        QVERIFY(!fmPort->isOpen());
        QCOMPARE(d.pty->termiosBytes(), d.portBefore);
    }

    // The reader's adapter pulled out and plugged back: the dead device is let go at once, the
    // port stays selected, and entering the card field takes the reader up again.
    void readerUnpluggedAndPluggedBack()
    {
        QTemporaryDir dir;
        const QString link = dir.path() + "/reader";
        ReaderSim sim({"--link", link});
        const QString first = sim.device();
        QVERIFY(!first.isEmpty());
        ReaderDesk d("COM1", link);
        QCOMPARE(sim.nextLine("received:"), QString("received: 67 48 72 62 02 41 4f"));
        QTest::keyClicks(d.window->edStaffID, "1008");
        QTest::keyClick(d.window->edStaffID, Qt::Key_Return);
        QVERIFY(d.window->Timer1->isActive());
        sim.send("12345678");
        QTRY_COMPARE(d.window->edCardID->text(), QString("12345678"));
        d.window->edCardID->clear();

        sim.send("unplug");
        QVERIFY(!sim.nextLine("unplugged").isEmpty());
        QTRY_VERIFY(!fmPort->isOpen());
        QCOMPARE(openDescriptorsOn(first), 0);
        QCOMPARE(d.window->cbComports->currentText(), QString("COM1"));
        QVERIFY(d.window->ReaderOn);
        const auto enterCardFieldAgain = [&d] {
            QTest::keyClick(d.window->edCardID, Qt::Key_Tab);
            QTest::keyClick(d.window->bOK, Qt::Key_Backtab);
            QCOMPARE(d.window->focusWidget(), d.window->edCardID);
        };
        enterCardFieldAgain(); // the device is not back yet
        QVERIFY(!fmPort->isOpen());
        QVERIFY(d.window->Timer1->isActive());

        sim.send("plug");
        QVERIFY(!sim.device().isEmpty());
        QTest::qWait(100);
        QVERIFY(!fmPort->isOpen()); // taken up when the field is entered, not before
        enterCardFieldAgain();
        QVERIFY(fmPort->isOpen());
        QCOMPARE(sim.nextLine("received:"), QString("received: 67 48 72 62 02 41 4f"));
        sim.send("87654321");
        QTRY_COMPARE(d.window->edCardID->text(), QString("87654321"));
        QCOMPARE(MessageBoxes::shown().size(), 0);
    }

    void readerUnpluggedWhilePolling()
    {
        ReaderDesk d;
        QTest::keyClicks(d.window->edStaffID, "1008");
        d.focusCardField();
        QTRY_VERIFY(d.window->Timer1->isActive());
        d.pty->closeReaderEnd();
        QElapsedTimer timer;
        timer.start();
        QTest::qWait(300); // ticks go on
        QVERIFY(timer.elapsed() < 2000);
        QCOMPARE(d.window->edCardID->text(), QString());
        QTest::keyClicks(d.window->edCardID, "33333333"); // typing still works
        QTest::mouseClick(d.window->bOK, Qt::LeftButton);
        QCOMPARE(cardRows(d.db(), 8), QStringList{"33333333|P|0|"});
        d.window->close();
        QCOMPARE(MessageBoxes::shown().size(), 0);
    }

    // A reader that sends a byte every 5 ms never lets the line go quiet: its reads end at the
    // total time-out, and the window is never held waiting for them.
    void tricklingReaderNeverHoldsTheWindow()
    {
        ReaderDesk d;
        d.pty->received();
        QTest::keyClicks(d.window->edStaffID, "1008");
        QTest::keyClick(d.window->edStaffID, Qt::Key_Return);
        QTRY_VERIFY(d.window->Timer1->isActive());
        const qint64 readsBefore = fmPort->readsHandedOver();
        const qint64 bytesBefore = fmPort->bytesHandedOver();
        std::atomic<bool> stop{false};
        const int master = d.pty->master;
        std::thread reader([&stop, master] {
            while (!stop) {
                (void)!::write(master, "\x01", 1);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        StallProbe probe;
        QTest::qWait(1000);
        const qint64 stall = probe.worstMs();
        stop = true;
        reader.join();
        const qint64 reads = fmPort->readsHandedOver() - readsBefore;
        qInfo("a byte every 5 ms for 1 s: %lld reads, %lld bytes, the event loop held %lld ms",
              reads, fmPort->bytesHandedOver() - bytesBefore, stall);
        // A read that waited on the line held it until the 100 ms total time-out; a busy machine
        // alone holds it for a few tens of milliseconds.
        QVERIFY2(stall < 80, qPrintable(QString::number(stall)));
        // Read all along: a line that never goes quiet still gives a read at each total time-out
        // (how many more depends on how evenly this machine sends the bytes).
        QVERIFY2(reads >= 4, qPrintable(QString::number(reads)));
        QVERIFY(fmPort->bytesHandedOver() - bytesBefore >= 100);
        QCOMPARE(d.window->edCardID->text(), QString());
        // A card after the trickle is read as ever.
        QTest::qWait(150);
        d.pty->send(frame(12345678));
        QTRY_COMPARE(d.window->edCardID->text(), QString("12345678"));
    }

    // The channel's own messages come up in the program as plain boxes under its title.
    void channelMessagesShowUnderTheProgramTitle()
    {
        platform::Application app;
        app.setTitle("Badge Registration");
        MessageBoxes::clear();
        failOnUnansweredModals();
        const auto stop = qScopeGuard([] { stopFailingOnUnansweredModals(); });
        MessageBoxes::setNextAnswer(platform::mrOk);
        TfmPort port(nullptr);
        port.Button9Click(); // no port open
        QCOMPARE(MessageBoxes::shown().size(), 1);
        QCOMPARE(MessageBoxes::shown().first().text, QString("ComPort Params Setup Error"));
        QCOMPARE(MessageBoxes::shown().first().caption, QString("Badge Registration"));
        QVERIFY(MessageBoxes::shown().first().type == platform::MsgDlgType::Plain);
        MessageBoxes::clear();
    }
};

QTEST_MAIN(TestReaderWindow)
#include "tst_reader_window.moc"
