// The staff member and card the window shows are the ones OK, Find Card and Delete act on:
// driven with keys through the real dialogs and message boxes, checked in the stored rows.
#include "lookup/uFindCard.h"
#include "lookup/uFindEmp.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/DBNavigator.h"
#include "platform/ui/MessageDlg.h"
#include "registration/BadgeMain.h"
#include "support/GuiFixture.h"
#include "support/Modal.h"
#include "support/SettingsHome.h"

#include <QAbstractItemModel>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using platform::MessageBoxes;

namespace
{

constexpr int kStaff = 8; // code 1008, no cards in the sample

QString isoDay(int offset)
{
    return QDate::currentDate().addDays(offset).toString(Qt::ISODate);
}

// A card row of staff member 8: "card|type|issued|returned", days from today.
QString cardSql(const QString& row, int staffId = kStaff)
{
    const QStringList f = row.split(u'|');
    const QString returned = f[3].isEmpty() ? "NULL" : "'" + isoDay(f[3].toInt()) + "'";
    return QString("INSERT INTO Swrkcrdd (EmplyID, WrkCrdCD, TranType, DtCrdCrt, DtCrdTrm) "
                   "VALUES (%1, '%2', '%3', '%4', %5)")
        .arg(staffId)
        .arg(f[0], f[1], isoDay(f[2].toInt()), returned);
}

struct Desk : GuiFixture {
    explicit Desk(const QStringList& sampleRows)
    {
        writeStoredComport("NONE");
        for (const QString& sql : sampleRows)
            db().exec(sql);
        openDataModule();
        // Every box is a real one, answered with keys.
        MessageBoxes::setNeverBlock(false);
        showWindow();
        window->edStaffID->setFocus();
    }

    void typeStaff(const QString& code)
    {
        window->edStaffID->setFocus();
        window->edStaffID->clear();
        QTest::keyClicks(window->edStaffID, code);
        QTest::keyClick(window->edStaffID, Qt::Key_Return);
    }
    void typeCard(const QString& card)
    {
        window->edCardID->setFocus();
        window->edCardID->selectAll();
        QTest::keyClick(window->edCardID, Qt::Key_Delete);
        QTest::keyClicks(window->edCardID, card);
    }
    // Alt+O, as an operator reaches OK from the card field; the button clicks itself a moment
    // later, and the dialogs and boxes it opens are answered meanwhile.
    void pressOK()
    {
        // After a dialog or box the window makes itself active again, as the keys need.
        QTRY_COMPARE(QApplication::activeWindow(), window.get());
        QSignalSpy clicked(window->bOK, &QPushButton::clicked);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_O, Qt::AltModifier);
        QTRY_COMPARE(clicked.count(), 1);
    }
    QString fields() const
    {
        return window->edStaffID->text() + "|" + window->lbStaffName->text() + "|" +
               window->edCardID->text();
    }
    QString nameOf(int staffId)
    {
        return db().scalar(
            QString("SELECT MainName FROM Semployd WHERE EmplyID = %1").arg(staffId));
    }
};

// The next box is answered with Enter once it shows; its text is recorded by the wrapper.
void answerNextBoxWithEnter()
{
    whenNextModal([](QWidget* box) { QTest::keyClick(box, Qt::Key_Return); }, "QMessageBox");
}

// Another desk swaps staff member 8's card OLDCARD1 for DESKB001.
void otherDeskSwapsOldCard(Desk& d)
{
    d.db().exec(
        QString("UPDATE Swrkcrdd SET DtCrdTrm = '%1' WHERE WrkCrdCD = 'OLDCARD1'").arg(isoDay(-1)));
    d.db().exec(cardSql("DESKB001|P|0|"));
}

// The card typed and OK pressed, the box that answers it closed with Enter.
void presentCardAnsweredByABox(Desk& d, const QString& card)
{
    d.typeCard(card);
    answerNextBoxWithEnter();
    d.pressOK();
}

// In Find Staff: the name typed and confirmed, then Enter on OK, which has the focus then.
void chooseByName(const QString& name)
{
    whenNextModal(
        [name](QWidget* w) {
            auto* find = qobject_cast<TfmFindEmp*>(w);
            QTest::keyClicks(find->edStaffName, name);
            QTest::keyClick(find->edStaffName, Qt::Key_Return);
            QTest::keyClick(find, Qt::Key_Return);
        },
        "TfmFindEmp");
}

// In Find Staff: into the grid, two rows down, and Escape.
void moveAndCancel()
{
    whenNextModal(
        [](QWidget* w) {
            auto* find = qobject_cast<TfmFindEmp*>(w);
            QTest::keyClick(find->edStaffName, Qt::Key_Tab);
            QTest::keyClick(find->DBGrid1, Qt::Key_Down);
            QTest::keyClick(find->DBGrid1, Qt::Key_Down);
            QTest::keyClick(find->DBGrid1, Qt::Key_Escape);
        },
        "TfmFindEmp");
}

} // namespace

class TestShownStaff : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A staff code that two rows carry: the one chosen by name is the one served.
    void secondHolderOfACodeChosenByName()
    {
        Desk d({"INSERT INTO Semployd (EmplyID, EmplyCD, MainName) "
                "VALUES (9001, '1008', 'Zz Second Holder')"});
        // Card first.
        d.typeCard("55555555");
        chooseByName("Zz Second Holder");
        d.pressOK();
        QCOMPARE(MessageBoxes::shown().size(), 0);
        QCOMPARE(cardRows(d.db(), 9001), QStringList{"55555555|P|0|"});
        QCOMPARE(cardRows(d.db(), kStaff), QStringList());
        // The Find Staff command shows the second holder and their card.
        chooseByName("Zz Second Holder");
        QTest::mouseClick(d.window->SB1, Qt::LeftButton);
        QCOMPARE(d.fields(), QString("1008|Zz Second Holder|55555555"));
        // Staff first after it: a new card swaps the second holder's card.
        d.typeCard("55555556");
        d.pressOK();
        QCOMPARE(MessageBoxes::shown().size(), 0);
        QCOMPARE(cardRows(d.db(), 9001), (QStringList{"55555555|P|0|-1", "55555556|P|0|"}));
        QCOMPARE(cardRows(d.db(), kStaff), QStringList());
        // The code typed and confirmed is the first row with it.
        d.typeStaff("1008");
        QCOMPARE(d.fields(), "1008|" + d.nameOf(kStaff) + "|");
    }

    // A code typed without Enter names the first row with it, whatever row was served before.
    void codeTypedAfterTheSecondHolderWasServed()
    {
        Desk d({"INSERT INTO Semployd (EmplyID, EmplyCD, MainName) "
                "VALUES (9001, '1008', 'Zz Second Holder')"});
        chooseByName("Zz Second Holder");
        QTest::mouseClick(d.window->SB1, Qt::LeftButton);
        d.typeCard("55555555");
        d.pressOK();
        QCOMPARE(d.fields(), QString("||"));
        d.window->edStaffID->setFocus();
        QTest::keyClicks(d.window->edStaffID, "1008");
        d.typeCard("55555556");
        d.pressOK();
        QCOMPARE(MessageBoxes::shown().size(), 0);
        QCOMPARE(cardRows(d.db(), 9001), QStringList{"55555555|P|0|"});
        QCOMPARE(cardRows(d.db(), kStaff), QStringList{"55555556|P|0|"});
    }

    // The staff row shown is deleted by another program before OK: the program's own message,
    // and no card for another row that carries the code.
    void staffRowGoneBeforeOK()
    {
        Desk d({"INSERT INTO Semployd (EmplyID, EmplyCD, MainName) "
                "VALUES (9001, '1008', 'Zz Second Holder')"});
        chooseByName("Zz Second Holder");
        QTest::mouseClick(d.window->SB1, Qt::LeftButton);
        QCOMPARE(d.fields(), QString("1008|Zz Second Holder|"));
        d.db().exec("DELETE FROM Semployd WHERE EmplyID = 9001");
        d.typeCard("44444444");
        answerNextBoxWithEnter();
        d.pressOK();
        QCOMPARE(MessageBoxes::shown().size(), 1);
        QCOMPARE(MessageBoxes::shown().first().text, QString("Cannot found the Staff !"));
        QCOMPARE(d.fields(), QString("||"));
        QCOMPARE(cardRows(d.db(), kStaff), QStringList());
        QCOMPARE(cardRows(d.db(), 9001), QStringList());
    }

    // Find Staff cancelled after moving in its grid: OK and Find Card still act on the staff
    // member and card the window shows.
    void findStaffCancelledAfterMoving()
    {
        Desk d({cardSql("PERM0001|P|-100|"), cardSql("TEMP0001|T|-5|")});
        d.typeStaff("1008");
        QCOMPARE(d.fields(), "1008|" + d.nameOf(kStaff) + "|TEMP0001");
        moveAndCancel();
        QTest::mouseClick(d.window->SB1, Qt::LeftButton);
        QCOMPARE(d.fields(), "1008|" + d.nameOf(kStaff) + "|TEMP0001");

        // Find Card lists this staff member's rows under their own staff line.
        QString staffLine;
        int listed = -1;
        whenNextModal(
            [&](QWidget* w) {
                auto* find = qobject_cast<TfmFindCard*>(w);
                staffLine = find->lbStaffInfo->text();
                listed = find->DBGrid1->model()->rowCount();
                QTest::keyClick(find, Qt::Key_Escape);
            },
            "TfmFindCard");
        QTest::mouseClick(d.window->SB2, Qt::LeftButton);
        QCOMPARE(staffLine, d.nameOf(kStaff) + " 1008");
        QCOMPARE(listed, 2);

        d.typeCard("66666666");
        d.pressOK();
        QCOMPARE(MessageBoxes::shown().size(), 0);
        QCOMPARE(cardRows(d.db(), kStaff),
                 (QStringList{"PERM0001|P|-100|", "TEMP0001|T|-5|-1", "66666666|T|0|"}));
    }

    void deleteAfterACancelledFindStaffDeletesTheShownStaffsRow()
    {
        Desk d({cardSql("PERM0001|P|-100|"), cardSql("TEMP0001|T|-5|")});
        const QStringList othersBefore = cardRows(d.db(), 1);
        d.typeStaff("1008");
        moveAndCancel();
        QTest::mouseClick(d.window->SB1, Qt::LeftButton);
        whenNextModal(
            [](QWidget* w) {
                auto* find = qobject_cast<TfmFindCard*>(w);
                answerNextBoxWithEnter(); // "Yes" is the default answer
                QTRY_COMPARE(QApplication::activeWindow(), find);
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_D, Qt::AltModifier);
                QTRY_COMPARE(MessageBoxes::shown().size(), 1);
                QTRY_VERIFY(QApplication::activeModalWidget() == find);
                QTest::keyClick(find, Qt::Key_Escape);
            },
            "TfmFindCard");
        QTest::mouseClick(d.window->SB2, Qt::LeftButton);
        QCOMPARE(MessageBoxes::shown().size(), 1);
        QCOMPARE(cardRows(d.db(), kStaff), QStringList{"PERM0001|P|-100|"});
        QCOMPARE(cardRows(d.db(), 1), othersBefore);
    }

    // Another desk swaps the card this desk shows: OK is refused, the window then shows the card
    // as stored, and the next OK acts on that card, the one the operator sees.
    void refusalAfterAnotherDesksSwapShowsTheCardAsStored()
    {
        Desk d({cardSql("OLDCARD1|P|-100|")});
        d.typeStaff("1008");
        QCOMPARE(d.fields(), "1008|" + d.nameOf(kStaff) + "|OLDCARD1");
        otherDeskSwapsOldCard(d);

        presentCardAnsweredByABox(d, "77777777");
        QCOMPARE(MessageBoxes::shown().size(), 1);
        QCOMPARE(MessageBoxes::shown().first().text, QString("Swap card Error !"));
        QCOMPARE(d.fields(), "1008|" + d.nameOf(kStaff) + "|DESKB001");
        QCOMPARE(QApplication::focusWidget(), d.window->edCardID);
        QCOMPARE(cardRows(d.db(), kStaff), (QStringList{"OLDCARD1|P|-100|-1", "DESKB001|P|0|"}));

        // The operator presents the new card again: the card shown is the one swapped.
        d.typeCard("77777777");
        d.pressOK();
        QCOMPARE(MessageBoxes::shown().size(), 1);
        QCOMPARE(d.fields(), QString("||"));
        QCOMPARE(cardRows(d.db(), kStaff),
                 (QStringList{"OLDCARD1|P|-100|-1", "DESKB001|P|0|-1", "77777777|P|0|"}));
    }
    // A staff member whose cards cannot be read (a day stored in a form that is not one): the
    // error is shown, and the window shows no name of the staff member shown before; the card
    // field keeps the number typed.
    void unreadableCardsLeaveNoNameOfTheStaffShownBefore()
    {
        if (TestDatabase::engineUnderTest() == TestDatabase::Engine::Postgres)
            QSKIP("a day column of PostgreSQL holds only days");
        Desk d({cardSql("CARDA001|P|-10|"),
                "INSERT INTO Swrkcrdd (EmplyID, WrkCrdCD, TranType, DtCrdCrt) "
                "VALUES (9, 'CARDS009', 'P', '2026/01/05')"});
        d.typeStaff("1008");
        QCOMPARE(d.fields(), "1008|" + d.nameOf(kStaff) + "|CARDA001");
        d.typeCard("12345678");
        answerNextBoxWithEnter();
        d.typeStaff("1009");
        QCOMPARE(MessageBoxes::shown().size(), 1);
        QVERIFY2(MessageBoxes::shown().first().text.contains("2026/01/05"),
                 qPrintable(MessageBoxes::shown().first().text));
        QCOMPARE(d.fields(), QString("1009||12345678"));
        QCOMPARE(cardRows(d.db(), kStaff), QStringList{"CARDA001|P|-10|"});

        // A row of it chosen in Find Issued Card: the card number taken, and no other box.
        MessageBoxes::setNeverBlock(true);
        whenNextModal(
            [](QWidget* w) {
                QTest::keyClick(qobject_cast<TfmFindCard*>(w)->DBGrid1, Qt::Key_Return);
            },
            "TfmFindCard");
        QTest::mouseClick(d.window->SB2, Qt::LeftButton);
        QCOMPARE(MessageBoxes::shown().size(), 1);
        QCOMPARE(d.fields(), QString("1009||10000011")); // its oldest row, where the cursor stands
    }

    // Another desk swaps the card shown while this desk looks at the staff member's rows in Find
    // Issued Card: whether its list showed the change (opened after it, or refreshed) or not, and
    // whatever row is chosen there, the first OK is refused and shows the cards as stored; OK
    // again acts on those.
    void findCardAfterAnotherDesksSwap_data()
    {
        QTest::addColumn<QString>("oldType"); // of the card shown; the other desk's is "P"
        QTest::addColumn<bool>("swapBeforeOpening");
        QTest::addColumn<bool>("refresh");
        QTest::addColumn<int>("rowsDown");
        QTest::addColumn<int>("closingKey");
        QTest::addColumn<QString>("chosen");
        const int enter = Qt::Key_Return;
        const int escape = Qt::Key_Escape;
        QTest::newRow("opened after the swap")
            << QString("P") << true << false << 1 << enter << "DESKB001";
        QTest::newRow("refreshed after the swap")
            << QString("P") << false << true << 1 << enter << "DESKB001";
        QTest::newRow("swap not shown")
            << QString("P") << false << false << 0 << enter << "OLDCARD1";
        // Chosen, the temporary card ended by the other desk would be swapped beside its card.
        QTest::newRow("swap shown, ended row chosen")
            << QString("T") << true << false << 0 << enter << "OLDCARD1";
        QTest::newRow("swap shown, cancelled")
            << QString("T") << true << false << 1 << escape << "OLDCARD1";
    }
    void findCardAfterAnotherDesksSwap()
    {
        QFETCH(QString, oldType);
        QFETCH(bool, swapBeforeOpening);
        QFETCH(bool, refresh);
        QFETCH(int, rowsDown);
        QFETCH(int, closingKey);
        QFETCH(QString, chosen);
        Desk d({cardSql("OLDCARD1|" + oldType + "|-100|")});
        d.typeStaff("1008");
        if (swapBeforeOpening)
            otherDeskSwapsOldCard(d);
        int listed = -1;
        whenNextModal(
            [&](QWidget* w) {
                auto* find = qobject_cast<TfmFindCard*>(w);
                QTRY_COMPARE(QApplication::focusWidget(), find->DBGrid1);
                if (!swapBeforeOpening)
                    otherDeskSwapsOldCard(d);
                if (refresh) { // Tab to the navigator, right to Refresh, Space, back to the grid
                    for (int i = 0; i < 3; ++i)
                        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                    QCOMPARE(QApplication::focusWidget(), find->DBNavigator1);
                    for (int i = 0; i < 4; ++i)
                        QTest::keyClick(find->DBNavigator1, Qt::Key_Right);
                    QTest::keyClick(find->DBNavigator1, Qt::Key_Space);
                    for (int i = 0; i < 3; ++i)
                        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
                    QCOMPARE(QApplication::focusWidget(), find->DBGrid1);
                }
                listed = find->DBGrid1->model()->rowCount();
                for (int i = 0; i < rowsDown; ++i)
                    QTest::keyClick(find->DBGrid1, Qt::Key_Down);
                QTest::keyClick(find->DBGrid1, Qt::Key(closingKey));
            },
            "TfmFindCard");
        QTest::mouseClick(d.window->SB2, Qt::LeftButton);
        QCOMPARE(listed, swapBeforeOpening || refresh ? 2 : 1);
        QCOMPARE(d.fields(), "1008|" + d.nameOf(kStaff) + "|" + chosen);

        const QString ended = "OLDCARD1|" + oldType + "|-100|-1";
        presentCardAnsweredByABox(d, "77777777");
        QCOMPARE(MessageBoxes::shown().size(), 1);
        QCOMPARE(MessageBoxes::shown().first().text, QString("Swap card Error !"));
        QCOMPARE(d.fields(), "1008|" + d.nameOf(kStaff) + "|DESKB001");
        QCOMPARE(cardRows(d.db(), kStaff), (QStringList{ended, "DESKB001|P|0|"}));

        MessageBoxes::setNeverBlock(true); // a second refusal's box fails here
        d.typeCard("77777777");
        d.pressOK();
        QCOMPARE(MessageBoxes::shown().size(), 1);
        QCOMPARE(d.fields(), QString("||"));
        QCOMPARE(cardRows(d.db(), kStaff),
                 (QStringList{ended, "DESKB001|P|0|-1", "77777777|P|0|"}));
    }

    // The Enter that closes a message box is released in the staff field once the window
    // system has given the focus back: that release looks nothing up. Before, the box of a
    // database error came back at every Enter.
    void enterThatClosedABoxLooksNothingUp()
    {
        Desk d({});
        d.db().exec("ALTER TABLE Semployd RENAME TO SemploydAway");
        // The box closes on the key's press; the release comes after the box has gone.
        whenNextModal([](QWidget* box) { QTest::keyPress(box, Qt::Key_Return); }, "QMessageBox");
        d.typeStaff("1008");
        QCOMPARE(MessageBoxes::shown().size(), 1);
        QTRY_COMPARE(QApplication::focusWidget(), d.window->edStaffID);
        QCOMPARE(d.window->edStaffID->text(), QString("1008"));
        MessageBoxes::setNeverBlock(true); // a box again fails here rather than waiting
        QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(MessageBoxes::shown().size(), 1);

        MessageBoxes::setNeverBlock(false);
        d.db().exec("ALTER TABLE SemploydAway RENAME TO Semployd");
        d.typeStaff("1008"); // pressed and released in the field: looked up
        QCOMPARE(d.fields(), "1008|" + d.nameOf(kStaff) + "|");
    }

    // The same for the Enter that confirms Find Issued Card opened while the staff field has
    // the focus: before, its release looked the staff member up again, which put the current
    // card in the card field over the card row chosen.
    void enterThatConfirmedFindCardLooksNothingUp()
    {
        Desk d({cardSql("CARDA001|P|-10|-5"), cardSql("CARDB002|P|-4|")});
        d.typeStaff("1008");
        QCOMPARE(d.fields(), "1008|" + d.nameOf(kStaff) + "|CARDB002");

        whenNextModal(
            [](QWidget* w) {
                auto* find = qobject_cast<TfmFindCard*>(w);
                QTest::keyClick(find->DBGrid1, Qt::Key_Up);
                QTest::keyPress(find->DBGrid1, Qt::Key_Return); // OK is the default button
            },
            "TfmFindCard");
        QTest::mouseClick(d.window->SB2, Qt::LeftButton);
        QTRY_COMPARE(QApplication::focusWidget(), d.window->edStaffID);
        QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(d.fields(), "1008|" + d.nameOf(kStaff) + "|CARDA001");
        QCOMPARE(MessageBoxes::shown().size(), 0);
    }
    // In Find Staff's name field too: the Enter that closed the box of a database error there
    // looks nothing up again, and the Enter that pressed the window's OK and so opened the
    // dialog, released in the name field, jumps nowhere and leaves the focus there, so that the
    // name typed next chooses the staff member who gets the card.
    void enterPressedElsewhereIsNotFindStaffsJump()
    {
        Desk d({});
        const QString name = d.nameOf(kStaff);
        whenNextModal(
            [&d](QWidget* w) {
                auto* find = qobject_cast<TfmFindEmp*>(w);
                d.db().exec("ALTER TABLE Semployd RENAME TO SemploydAway");
                QTest::keyClicks(find->edStaffName, "Tam");
                whenNextModal([](QWidget* box) { QTest::keyPress(box, Qt::Key_Return); },
                              "QMessageBox");
                QTest::keyClick(find->edStaffName, Qt::Key_Return);
                QCOMPARE(MessageBoxes::shown().size(), 1);
                QTRY_COMPARE(QApplication::focusWidget(), find->edStaffName);
                MessageBoxes::setNeverBlock(true); // a box again fails here rather than waiting
                QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Return);
                QCOMPARE(MessageBoxes::shown().size(), 1);
                MessageBoxes::setNeverBlock(false);
                d.db().exec("ALTER TABLE SemploydAway RENAME TO Semployd");
                QTest::keyClick(find, Qt::Key_Escape);
            },
            "TfmFindEmp");
        QTest::mouseClick(d.window->SB1, Qt::LeftButton);
        QCOMPARE(MessageBoxes::shown().size(), 1);
        MessageBoxes::clear();

        // Card first, Enter on the window's OK: the dialog opens while the key is still down.
        d.typeCard("87654321");
        d.window->bOK->setFocus();
        whenNextModal(
            [name](QWidget* w) {
                auto* find = qobject_cast<TfmFindEmp*>(w);
                QTRY_COMPARE(QApplication::focusWidget(), find->edStaffName);
                QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Return);
                QCOMPARE(QApplication::focusWidget(), find->edStaffName);
                QTest::keyClicks(QApplication::focusWidget(), name);
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            },
            "TfmFindEmp");
        QTest::keyPress(d.window->bOK, Qt::Key_Return);
        QTRY_VERIFY(QApplication::focusWidget());
        QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(MessageBoxes::shown().size(), 0);
        QCOMPARE(cardRows(d.db(), kStaff), QStringList{"87654321|P|0|"});
    }
    // Enter typed in the staff field looks the code up whatever modifier is held, from the
    // keypad too; a held Enter (the window system repeats it) looks it up once, at its release;
    // one held since it was pressed elsewhere (it closed a box) looks nothing up.
    void enterTypedInTheStaffFieldLooksUpOnce_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("pressedHere");
        QTest::addColumn<int>("repeats");
        const int enter = Qt::Key_Return;
        QTest::newRow("Enter") << enter << int(Qt::NoModifier) << true << 0;
        QTest::newRow("Shift+Enter") << enter << int(Qt::ShiftModifier) << true << 0;
        QTest::newRow("Ctrl+Enter") << enter << int(Qt::ControlModifier) << true << 0;
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true << 0;
        QTest::newRow("Enter held") << enter << int(Qt::NoModifier) << true << 3;
        QTest::newRow("held from elsewhere") << enter << int(Qt::NoModifier) << false << 3;
    }
    void enterTypedInTheStaffFieldLooksUpOnce()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, pressedHere);
        QFETCH(int, repeats);
        Desk d({cardSql("CARDB002|P|-4|")}); // a current card: the focus stays in the field
        d.window->edStaffID->setFocus();
        QTest::keyClicks(d.window->edStaffID, "1008");
        const auto send = [&](QEvent::Type type, bool repeated) {
            QKeyEvent event(type, key, Qt::KeyboardModifiers(modifiers), QString(), repeated);
            QApplication::sendEvent(d.window->edStaffID, &event);
        };
        if (pressedHere)
            send(QEvent::KeyPress, false);
        for (int i = 0; i < repeats; ++i) {
            send(QEvent::KeyRelease, true);
            send(QEvent::KeyPress, true);
        }
        QCOMPARE(d.fields(), QString("1008||")); // nothing looked up before the key's release
        d.window->edCardID->setText("TYPED001"); // a look-up overwrites it
        send(QEvent::KeyRelease, false);
        if (!pressedHere) {
            QCOMPARE(d.fields(), QString("1008||TYPED001"));
            return;
        }
        QCOMPARE(d.fields(), "1008|" + d.nameOf(kStaff) + "|CARDB002");
        QCOMPARE(QApplication::focusWidget(), d.window->edStaffID);
        d.window->edCardID->setText("TYPED002");
        send(QEvent::KeyRelease, false); // a second release without a press: nothing
        QCOMPARE(d.window->edCardID->text(), QString("TYPED002"));
        QCOMPARE(MessageBoxes::shown().size(), 0);
    }
};

QTEST_MAIN(TestShownStaff)

#include "tst_shown_staff.moc"
