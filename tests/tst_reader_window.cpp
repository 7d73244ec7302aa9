// The registration window with a card reader on a pseudo-terminal: the set-up command, cards
// presented into the card field, Find Staff for a card read first, and port changes.
#include "app/uVar.h"
#include "core/AppHooks.h"
#include "lookup/uFindEmp.h"
#include "reader/uCom.h"
#include "registration/BadgeMain.h"
#include "settings/Registry.h"
#include "support/DataModuleFixture.h"
#include "support/Modal.h"
#include "support/PtyPort.h"
#include "ui/Application.h"
#include "ui/MessageDlg.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using platform::MessageBoxes;

namespace
{

const QByteArray kSetup("gHrb\x02"
                        "AO",
                        7);

struct ReaderDesk {
    DataModuleFixture f;
    std::unique_ptr<PtyPort> pty;
    std::unique_ptr<platform::Application> app = std::make_unique<platform::Application>();
    std::unique_ptr<TfmBadgeMain> window;
    QByteArray portBefore;

    explicit ReaderDesk(const QByteArray& comport = "COM1")
    {
        UILanguage = 0;
        MessageBoxes::clear();
        MessageBoxes::setNeverBlock(true);
        f.open();
        // The engine configuration of the fixture, with the reader's ports added.
        QFile conf(f.db.configFile());
        conf.open(QIODevice::ReadOnly);
        const QString engine = QString::fromUtf8(conf.readAll());
        conf.close();
        pty = std::make_unique<PtyPort>(engine);
        portBefore = pty->termiosBytes();
        const QString key = platform::Registry::fileForKey("\\Software\\VANTREL\\TOMLIX");
        QDir().mkpath(QFileInfo(key).absolutePath());
        QFile settings(key);
        settings.open(QIODevice::WriteOnly | QIODevice::Truncate);
        settings.write("COMPORT=sz:" + comport + "\n");
        settings.close();
        f.showErrorsInBoxes();
        window = std::make_unique<TfmBadgeMain>();
        fmBadgeMain = window.get();
        window->show();
        QApplication::setActiveWindow(window.get());
    }
    ~ReaderDesk()
    {
        window.reset();
        delete fmPort;
        fmPort = nullptr;
        MessageBoxes::clear();
    }
    void focusCardField()
    {
        window->edCardID->setFocus();
        QTRY_VERIFY(window->edCardID->hasFocus());
    }
    QString settingsText() const
    {
        QFile f(platform::Registry::fileForKey("\\Software\\VANTREL\\TOMLIX"));
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll());
    }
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
        QCOMPARE(cardRows(d.f.db, 8), QStringList{"12345678|P|0|"});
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

    // A window coming back or a box opening over it neither enters nor leaves the card field.
    void onlyFocusMovesInsideTheWindowStartAndStopThePoll()
    {
        ReaderDesk d;
        d.focusCardField();
        QTRY_VERIFY(d.window->Timer1->isActive());
        QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
        QApplication::sendEvent(d.window->edCardID, &away);
        QVERIFY(d.window->Timer1->isActive());
        d.window->Timer1->stop(); // as after Find Staff
        QFocusEvent back(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
        QApplication::sendEvent(d.window->edCardID, &back);
        QVERIFY(!d.window->Timer1->isActive());
        QFocusEvent entered(QEvent::FocusIn, Qt::TabFocusReason);
        QApplication::sendEvent(d.window->edCardID, &entered);
        QVERIFY(d.window->Timer1->isActive());
        QFocusEvent left(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(d.window->edCardID, &left);
        QVERIFY(!d.window->Timer1->isActive());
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
        QCOMPARE(cardRows(d.f.db, 8), QStringList{"33333333|P|0|"});
        d.window->close();
        QCOMPARE(MessageBoxes::shown().size(), 0);
    }
};

QTEST_MAIN(TestReaderWindow)
#include "tst_reader_window.moc"
