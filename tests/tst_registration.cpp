// The registration window driven as an operator drives it, on a real SQLite database with the
// real lookup dialogs: the screen and the rows of the work-card table afterwards.
#include "app/uVar.h"
#include "lookup/uFindCard.h"
#include "lookup/uFindEmp.h"
#include "platform/ui/Application.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/Form.h"
#include "platform/ui/MessageDlg.h"
#include "registration/BadgeMain.h"
#include "support/GuiFixture.h"
#include "support/Modal.h"
#include "support/SettingsHome.h"

#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using platform::MessageBoxes;

namespace
{

// A started program: data module, settings without a reader, the window shown.
struct Desk : GuiFixture {
    // Statements run on the sample database before the program opens it.
    explicit Desk(const QStringList& sampleRows = {})
    {
        // The port choice is stored before showWindow(), because the window takes its port from
        // the stored settings. With NONE no reader is opened, so the card field changes only
        // through the keys and dialogs of a test.
        writeStoredComport("NONE");
        for (const QString& sql : sampleRows)
            db().exec(sql);
        openDataModule();
        showWindow();
        // Every test starts from the staff field, as an operator would, whatever had the focus
        // when the window came up.
        window->edStaffID->setFocus();
    }

    // Enter is what makes the window look the code up. With enter set to false the code merely
    // stands in the field, and the name, card and listed rows remain those of the staff member
    // looked up before.
    void typeStaff(const QString& code, bool enter = true)
    {
        window->edStaffID->setFocus();
        window->edStaffID->clear();
        QTest::keyClicks(window->edStaffID, code);
        if (enter)
            QTest::keyClick(window->edStaffID, Qt::Key_Return);
    }
    // The old text has to go first: the field accepts no typing beyond 8 characters, so digits
    // typed behind an 8-digit card number would be dropped. Nothing is looked up or written here;
    // the card counts once OK is pressed.
    void typeCard(const QString& card)
    {
        window->edCardID->setFocus();
        window->edCardID->clear();
        QTest::keyClicks(window->edCardID, card);
    }
    void pressOK() { QTest::mouseClick(window->bOK, Qt::LeftButton); }
    // Joins staff code, staff name and card number with bars, so one comparison covers the whole
    // screen. A window emptied after OK reads "||", and staff 1008 with no card reads
    // "1008|name|".
    QString fields() const
    {
        return window->edStaffID->text() + "|" + window->lbStaffName->text() + "|" +
               window->edCardID->text();
    }
    // Asks the window, not the application, for its focus widget. The answer therefore holds while
    // the window is inactive, for example just after a dialog has closed.
    QWidget* focus() const { return window->focusWidget(); }
    // A card is current while its DtCrdTrm is NULL. Should several be open, the one created last
    // is returned.
    QString currentCardOf(int staffId)
    {
        return db().scalar(
            QString("SELECT WrkCrdCD FROM Swrkcrdd WHERE EmplyID = %1 AND DtCrdTrm IS NULL "
                    "ORDER BY DtCrdCrt DESC LIMIT 1")
                .arg(staffId));
    }
    // Takes the EmplyID key, not the code an operator types. In the sample data code 1008 belongs
    // to id 8, so a test types "1008" and asks for nameOf(8).
    QString nameOf(int staffId)
    {
        return db().scalar(
            QString("SELECT MainName FROM Semployd WHERE EmplyID = %1").arg(staffId));
    }
};

} // namespace

// Each test builds its own Desk and so its own window and data. Answers to boxes and dialogs are
// set up before the action that raises them, because that action does not return until the box or
// dialog is closed.
class TestRegistration : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The window suites' seam: a box or modal window nobody answers fails the test where it
    // comes up, not shown. Each check after the expected failure passes unexpectedly, and so
    // fails, when the seam let the box or window go by.
    void unansweredBoxOrWindowFailsTheTest()
    {
        // The seam is tested alone: neither the data module nor the registration window is opened.
        GuiFixture f(GuiFixture::Data::None);
        // An expected failure covers just the next check, which is the one the seam fails inside
        // MessageDlg. The form below therefore needs an expectation of its own. Continue lets the
        // test go on to look at the result.
        QEXPECT_FAIL("", "a message box nobody answered", Continue);
        const platform::ModalResult boxResult = platform::MessageDlg(
            "Nobody answers this", platform::MsgDlgType::Error, platform::mbOK);
        // An unanswered box still returns, with mrCancel, so the code that called it runs on
        // instead of hanging the suite.
        QCOMPARE(int(boxResult), int(platform::mrCancel));

        platform::Form form(nullptr, platform::Form::Border::Dialog);
        QEXPECT_FAIL("", "a modal window nobody answered", Continue);
        const platform::ModalResult formResult = form.ShowModal();
        QCOMPARE(int(formResult), int(platform::mrCancel));
        QVERIFY(!form.isVisible());

        // An answer queued for each: neither fails.
        MessageBoxes::setNextAnswer(platform::mrOk);
        QCOMPARE(int(platform::MessageDlg("Answered", platform::MsgDlgType::Error, platform::mbOK)),
                 int(platform::mrOk));
        // Must be armed before ShowModal(), which blocks until the form is closed. Setting the
        // modal result ends that loop, and ShowModal() hands the same value back.
        whenNextModal(
            [](QWidget* w) { static_cast<platform::Form*>(w)->setModalResult(platform::mrOk); },
            "platform::Form");
        // The form that was cancelled above is shown a second time, so a stale mrCancel left in it
        // would show up here.
        QCOMPARE(int(form.ShowModal()), int(platform::mrOk));
    }

    // The frames as Windows draws them: fixed, the window with a minimise box and no maximise
    // box, a dialog with a close box alone.
    void framesAreFixedOnWindows()
    {
#ifndef Q_OS_WIN
        QSKIP("the frame styles are Windows' own");
#else
        Desk d;
        TfmFindEmp find(d.window.get());
        find.show();
        // The styles are read only once the dialog is really on the screen, with its native window
        // in its final state.
        QVERIFY(QTest::qWaitForWindowExposed(&find));
        const auto style = [](QWidget* w) {
            return GetWindowLongPtrW(reinterpret_cast<HWND>(w->winId()), GWL_STYLE);
        };
        const LONG_PTR window = style(d.window.get());
        const LONG_PTR dialog = style(&find);
        // The mask picks out four style bits, so the comparison proves absence as well as
        // presence: the sizing border and maximise box must be clear, the minimise box and system
        // menu set. Other style bits are ignored.
        QCOMPARE(window & (WS_THICKFRAME | WS_MAXIMIZEBOX | WS_MINIMIZEBOX | WS_SYSMENU),
                 LONG_PTR(WS_MINIMIZEBOX | WS_SYSMENU));
        QCOMPARE(dialog & (WS_THICKFRAME | WS_MAXIMIZEBOX | WS_MINIMIZEBOX | WS_SYSMENU),
                 LONG_PTR(WS_SYSMENU));
        find.close();
#endif
    }

    void staffFirstWithACurrentCardSwapsItForTheNewCard()
    {
        Desk d;
        // Read before anything is typed, since the swap ends this card and the query would then
        // return the new one.
        const QString old = d.currentCardOf(1);
        d.typeStaff("1001");
        QCOMPARE(d.fields(), "1001|" + d.nameOf(1) + "|" + old);
        QCOMPARE(d.focus(), d.window->edStaffID);
        d.typeCard("12345678");
        d.pressOK();
        QCOMPARE(d.boxTexts(), QStringList());
        QCOMPARE(d.fields(), QString("||"));
        const QStringList rows = cardRows(d.db(), 1);
        QCOMPARE(rows.last(), QString("12345678|P|0|"));
        // The old row must still be there with its number and type P, and with -1 in the last
        // field, which is empty on the new row. The third field is taken from the first row
        // listed, so its value is not fixed by this test.
        QVERIFY(rows.contains(old + "|P|" + rows.first().section('|', 2, 2) + "|-1"));
    }

    void staffWithoutCurrentCardEmptiesAndFocusesTheCardField()
    {
        Desk d;
        // Puts a number in the card field first, so that the empty field checked below shows that
        // the lookup cleared it, not that it had been empty all along.
        d.typeCard("99999999");
        d.typeStaff("1008");
        QCOMPARE(d.fields(), "1008|" + d.nameOf(8) + "|");
        QCOMPARE(d.focus(), d.window->edCardID);
        d.typeCard("88888888");
        QTest::keyClick(d.window->edCardID, Qt::Key_Tab); // to OK
        QCOMPARE(d.focus(), d.window->bOK);
        QTest::keyClick(d.window->bOK, Qt::Key_Return); // Enter presses the focused OK
        // The list holds this single row because staff 8 starts without any card rows; the refusal
        // tests rely on the same.
        QCOMPARE(cardRows(d.db(), 8), QStringList{"88888888|P|0|"});
    }

    void okWithTheCurrentCardStillInTheFieldWritesNothing()
    {
        Desk d;
        // A snapshot of every row of the staff member. Comparing the whole list at the end catches
        // a changed type or end mark as well as an added row.
        const QStringList before = cardRows(d.db(), 1);
        d.typeStaff("1001");
        d.pressOK();
        QCOMPARE(d.boxTexts(), QStringList());
        QCOMPARE(d.fields(), QString("||"));
        QCOMPARE(cardRows(d.db(), 1), before);
    }

    // The star in fieldsAfter stands for the name of staff 8, which is not known here because the
    // database is opened by the Desk in the test itself. Both refusals at OK keep the staff member
    // and empty the card field; an unknown code empties everything.
    void refusals_data()
    {
        QTest::addColumn<QString>("staff");
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("fieldsAfter");
        QTest::addColumn<QString>("focusAfter");
        QTest::newRow("empty card field") << "1008"
                                          << ""
                                          << "System does not allow Empty Card No. !"
                                          << "1008|*|"
                                          << "card";
        QTest::newRow("card held by someone else") << "1008"
                                                   << "10000001"
                                                   << "The card had been being in used NOW."
                                                   << "1008|*|"
                                                   << "card";
        QTest::newRow("unknown staff code") << "77777"
                                            << ""
                                            << "Cannot found the Staff !"
                                            << "||"
                                            << "staff";
    }
    void refusals()
    {
        QFETCH(QString, staff);
        QFETCH(QString, card);
        QFETCH(QString, message);
        QFETCH(QString, fieldsAfter);
        QFETCH(QString, focusAfter);
        Desk d;
        // Queued before the code is typed, because the unknown staff code is refused as soon as
        // Enter is pressed, while the other two cases are refused at OK.
        MessageBoxes::setNextAnswer(platform::mrOk); // the refusal
        d.typeStaff(staff);
        if (staff == "77777") {
            QCOMPARE(d.boxTexts(), QStringList{message});
        } else {
            d.typeCard(card);
            d.pressOK();
            QCOMPARE(d.boxTexts(), QStringList{message});
            QCOMPARE(cardRows(d.db(), 8), QStringList());
        }
        // For example "1008|*|" becomes "1008|", the name of staff 8 and "|". The text "||" has no
        // star and is compared as it stands.
        QCOMPARE(d.fields(), QString(fieldsAfter).replace("*", d.nameOf(8)));
        QCOMPARE(d.focus(), focusAfter == "card" ? static_cast<QWidget*>(d.window->edCardID)
                                                 : static_cast<QWidget*>(d.window->edStaffID));
        QCOMPARE(MessageBoxes::shown().first().caption, QString("Error"));
        QCOMPARE(MessageBoxes::shown().first().buttons, platform::mbOK);
    }

    void cardFirstWithAStaffMemberChosenAssignsTheCard()
    {
        Desk d;
        // Staff 1003 holds a permanent card: the new card is added beside it as temporary.
        d.typeCard("55555555");
        // Find Staff opens from inside the click on OK, so its answer must be waiting beforehand.
        // A QVERIFY in this lambda leaves just the lambda when it fails; the test function itself
        // continues.
        whenNextModal([&](QWidget* w) {
            auto* find = qobject_cast<TfmFindEmp*>(w);
            QVERIFY(find);
            find->edStaffName->setText(d.nameOf(3));
            QTest::keyClick(find->edStaffName, Qt::Key_Return);
            QTest::keyClick(find->bOK, Qt::Key_Return);
        });
        d.pressOK();
        QCOMPARE(d.boxTexts(), QStringList());
        QCOMPARE(d.fields(), QString("||"));
        QCOMPARE(cardRows(d.db(), 3).last(), QString("55555555|T|0|"));
        // Staff 1003 has two rows in the sample data, so three means exactly one was added and
        // none removed.
        QCOMPARE(cardRows(d.db(), 3).size(), 3);
        QVERIFY(!d.window->StaffFromSearch);
    }

    void cardFirstCancelledEndsInStaffNotFound()
    {
        Desk d;
        d.typeCard("55555555");
        // Escape leaves the staff field empty. The lookup at OK then finds nobody, which is why
        // the operator sees a staff message although a card was typed.
        whenNextModal([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
        MessageBoxes::setNextAnswer(platform::mrOk);
        d.pressOK();
        QCOMPARE(d.boxTexts(), QStringList{"Cannot found the Staff !"});
        QCOMPARE(d.fields(), QString("||"));
        QCOMPARE(d.db().scalar("SELECT COUNT(*) FROM Swrkcrdd WHERE WrkCrdCD = '55555555'"),
                 QString("0"));
    }

    void findCardWithAnEmptyStaffField()
    {
        Desk d;
        // Set by hand to show that the Find Card command drops the mark of an earlier search even
        // when it stops at its message box.
        d.window->StaffFromSearch = true;
        MessageBoxes::setNextAnswer(platform::mrOk);
        QTest::mouseClick(d.window->SB2, Qt::LeftButton);
        QCOMPARE(d.boxTexts(), QStringList{"No Staff Selected"});
        QVERIFY(!d.window->StaffFromSearch);
    }

    void findCardOnAnOlderRowThenANewNumber()
    {
        Desk d;
        // Staff 1004 has only ended cards: a P card, then a T card.
        d.typeStaff("1004");
        QCOMPARE(d.window->edCardID->text(), QString());
        // Both cards have ended, so the card field stayed empty after the lookup, yet Find Card
        // still lists the two rows.
        const QStringList before = cardRows(d.db(), 4);
        whenNextModal([](QWidget* w) {
            auto* find = qobject_cast<TfmFindCard*>(w);
            find->DBGrid1->setFocus();
            // Moves from the P card to the T card below it. This choice decides the outcome, as
            // the new card further down is registered with type T.
            QTest::keyClick(find->DBGrid1, Qt::Key_Down);
            QTest::keyClick(find->DBGrid1, Qt::Key_Return); // OK is the default button
        });
        QTest::mouseDClick(d.window->edCardID, Qt::LeftButton);
        // The first section of a row is the card number: from "44444444|T|0|" it would give
        // "44444444".
        const QString newest = before.last().section('|', 0, 0);
        QCOMPARE(d.window->edCardID->text(), newest);
        d.typeCard("44444444");
        d.pressOK();
        // The row at the card cursor had ended already: it keeps its date; the new card takes its
        // type.
        QCOMPARE(cardRows(d.db(), 4), before + QStringList{"44444444|T|0|"});
    }

    void findCardCancelledAfterDeletingTheCurrentRow()
    {
        Desk d;
        d.typeStaff("1003"); // P card, then current T card (at the cursor)
        const QStringList before = cardRows(d.db(), 3);
        // This answers the confirmation that the Delete button asks for while the dialog is open,
        // so it has to be queued before the dialog appears.
        MessageBoxes::setNextAnswer(platform::mrYes);
        whenNextModal([](QWidget* w) {
            auto* find = qobject_cast<TfmFindCard*>(w);
            find->bDelete->click();
            find->bCancel->click();
        });
        QTest::mouseClick(d.window->SB2, Qt::LeftButton);
        // Cancel does not bring the deleted row back: of the two rows only the first is left. The
        // card field then follows the cursor to that remaining row, although its card is not the
        // one shown before.
        QCOMPARE(cardRows(d.db(), 3), before.mid(0, 1));
        QCOMPARE(d.window->edCardID->text(), before.first().section('|', 0, 0));
    }

    void codeTypedWithoutEnterThenFindCard()
    {
        Desk d;
        d.typeStaff("1003");
        d.typeStaff("1011", false);
        QString staffLine;
        // Starts at -1, which no row count can be, so a dialog that never came up fails the
        // comparison instead of passing by chance.
        int rows = -1;
        whenNextModal([&](QWidget* w) {
            auto* find = qobject_cast<TfmFindCard*>(w);
            staffLine = find->lbStaffInfo->text();
            rows = find->DBGrid1->model()->rowCount();
            find->bCancel->click();
        });
        QTest::mouseDClick(d.window->edCardID, Qt::LeftButton);
        // The staff line names the staff member whose rows are listed: still 1003.
        QCOMPARE(staffLine, d.nameOf(3) + " 1003");
        QCOMPARE(rows, 2);
        // OK now looks 1011 up: the name label still shows the former name, and the new card
        // is swapped in against 1011's oldest row (its only, current, permanent card).
        const QStringList before = cardRows(d.db(), 11);
        d.typeCard("66666666");
        d.pressOK();
        QCOMPARE(d.boxTexts(), QStringList());
        // One row more for 1011, with the old one ended, shows that OK worked on the code in the
        // field. The unchanged count for 1003 shows that the staff member looked up earlier was
        // left alone.
        QCOMPARE(cardRows(d.db(), 11).size(), before.size() + 1);
        QCOMPARE(cardRows(d.db(), 11).last(), QString("66666666|P|0|"));
        QVERIFY(cardRows(d.db(), 11).first().endsWith("|-1"));
        QCOMPARE(cardRows(d.db(), 3).size(), 2);
    }

    void findStaffCommandShowsTheChosenStaff()
    {
        Desk d;
        d.typeStaff("1001");
        // Staff 8 has no current card, so choosing that name also shows that the card of 1001 is
        // cleared and the focus moves on to the card field.
        whenNextModal([&](QWidget* w) {
            auto* find = qobject_cast<TfmFindEmp*>(w);
            find->edStaffName->setText(d.nameOf(8));
            QTest::keyClick(find->edStaffName, Qt::Key_Return);
            find->bOK->click();
        });
        QTest::mouseDClick(d.window->edStaffID, Qt::LeftButton);
        QCOMPARE(d.fields(), "1008|" + d.nameOf(8) + "|");
        QCOMPARE(d.focus(), d.window->edCardID);
        // Cancelled: the typed text comes back.
        d.typeStaff("1001");
        whenNextModal([](QWidget* w) { qobject_cast<TfmFindEmp*>(w)->bCancel->click(); });
        QTest::mouseClick(d.window->SB1, Qt::LeftButton);
        QCOMPARE(d.window->edStaffID->text(), QString("1001"));
    }

    // The fields limit what the operator types, not the texts the window puts in.
    void typingLimits_data()
    {
        // The set text goes in through setText(), the typed text through the keyboard. Two values
        // of typed are special: "\b" presses Backspace, and a "paste " prefix sends the rest
        // through the clipboard.
        QTest::addColumn<bool>("cardField");
        QTest::addColumn<QString>("set");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("result");
        QTest::newRow("card field, 9 typed") << true << ""
                                             << "123456789"
                                             << "12345678";
        QTest::newRow("staff field, 9 typed") << false << ""
                                              << "ABCDEFGHI"
                                              << "ABCDEFGH";
        QTest::newRow("longer text set, one more typed") << true << "123456789"
                                                         << "0"
                                                         << "123456789";
        // Ten characters less one leaves nine, still over the limit of 8. Deleting must work all
        // the same and must not cut the rest down to 8.
        QTest::newRow("longer text set, one deleted") << false << "ABCDEFGHIJ"
                                                      << "\b"
                                                      << "ABCDEFGHI";
        QTest::newRow("10 pasted") << true << ""
                                   << "paste 0123456789"
                                   << "01234567";
        // A text already over the limit has no room left, so the paste adds nothing, but it does
        // not shorten what is there either.
        QTest::newRow("pasted into a longer text") << false << "ABCDEFGHI"
                                                   << "paste XY"
                                                   << "ABCDEFGHI";
    }
    void typingLimits()
    {
        QFETCH(bool, cardField);
        QFETCH(QString, set);
        QFETCH(QString, typed);
        QFETCH(QString, result);
        Desk d;
        QLineEdit* field = cardField ? d.window->edCardID : d.window->edStaffID;
        field->setFocus();
        field->setText(set);
        // The limit must not touch texts set by the program. A plain QLineEdit maximum length
        // would cut them here, turning "123456789" into "12345678".
        QCOMPARE(field->text(), set);
        if (typed == "\b") {
            QTest::keyClick(field, Qt::Key_Backspace);
        } else if (typed.startsWith("paste ")) {
            // Drops the 6 characters of "paste ", so "paste XY" puts "XY" on the clipboard.
            QApplication::clipboard()->setText(typed.mid(6));
            QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        } else {
            QTest::keyClicks(field, typed);
        }
        QCOMPARE(field->text(), result);
    }

    // A staff code longer than the typing limit, chosen in Find Staff, is that staff member's,
    // not the code cut to 8 characters, which here belongs to someone else.
    void longStaffCodeChosenInFindStaff_data()
    {
        QTest::addColumn<bool>("cardFirst");
        QTest::newRow("Find Staff command") << false;
        QTest::newRow("card first, Find Staff at OK") << true;
    }
    void longStaffCodeChosenInFindStaff()
    {
        QFETCH(bool, cardFirst);
        // The first code is exactly the second cut to 8 characters. If the chosen code were
        // shortened anywhere on its way to the lookup, the card would quietly go to 9901 instead
        // of 9902.
        Desk d({"INSERT INTO Semployd (EmplyID, EmplyCD, MainName, DeptCD) "
                "VALUES (9901, '12345678', 'Aaron Eightchar', 'D1')",
                "INSERT INTO Semployd (EmplyID, EmplyCD, MainName, DeptCD) "
                "VALUES (9902, '123456789', 'Aaron Ninechar', 'D1')"});
        // One answer serves both cases: Find Staff opens from the OK button when the card came
        // first, and from the command button otherwise. Enter in the name field searches and moves
        // to OK, and the second Enter presses it.
        whenNextModal([](QWidget* w) {
            auto* find = qobject_cast<TfmFindEmp*>(w);
            QTest::keyClicks(find->edStaffName, "Aaron Ninechar");
            QTest::keyClick(find->edStaffName, Qt::Key_Return);
            QTest::keyClick(find, Qt::Key_Return);
        });
        if (cardFirst) {
            d.typeCard("77777777");
            d.pressOK();
        } else {
            d.typeStaff("1001", false); // typed before: the field's text is the operator's
            QTest::mouseClick(d.window->SB1, Qt::LeftButton);
            QCOMPARE(d.fields(), QString("123456789|Aaron Ninechar|"));
            d.typeCard("77777777");
            d.pressOK();
        }
        QCOMPARE(d.boxTexts(), QStringList());
        QCOMPARE(cardRows(d.db(), 9902), QStringList{"77777777|P|0|"});
        // The half that matters most: the staff member with the shortened code must have received
        // nothing.
        QCOMPARE(cardRows(d.db(), 9901), QStringList());
    }

    // A staff row whose code is empty, a card typed first, Find Staff cancelled at OK: the
    // empty staff field finds that row, but the card field was emptied with the cancel, and
    // no empty card number is ever registered.
    void cancelledFindStaffNeverRegistersAnEmptyCard()
    {
        Desk d({"INSERT INTO Semployd (EmplyID, EmplyCD, MainName, DeptCD) "
                "VALUES (9903, '', 'Aaron Nocode', 'D1')"});
        d.typeCard("55555555");
        whenNextModal([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
        MessageBoxes::setNextAnswer(platform::mrOk);
        d.pressOK();
        // The message tells the two cancelled cases apart. Without the row added above, the same
        // steps end in "Cannot found the Staff !"; here the lookup succeeds and the check for an
        // empty card is what stops the registration.
        QCOMPARE(d.boxTexts(), QStringList{"System does not allow Empty Card No. !"});
        QCOMPARE(d.db().scalar("SELECT COUNT(*) FROM Swrkcrdd WHERE WrkCrdCD = ''"), QString("0"));
        QCOMPARE(cardRows(d.db(), 9903), QStringList());
        QCOMPARE(d.fields(), QString("||"));
        QCOMPARE(d.focus(), d.window->edCardID);
        QVERIFY(!d.window->StaffFromSearch);
    }

    void escapeEndsTheProgram()
    {
        Desk d;
        // Run() does not return until the program ends, so the key press is queued first and
        // delivered once the event loop is running.
        QTimer::singleShot(0, [&] { QTest::keyClick(d.window->edStaffID, Qt::Key_Escape); });
        d.app->Run(d.window.get());
        QVERIFY(platform::Application::Terminated());
        QVERIFY(!d.window->isVisible());
    }

    void chineseInterfaceKeepsMessagesInEnglish()
    {
        Desk d;
        // Changing the variable alone does not alter a window already shown; ApplyLanguage() puts
        // the new texts on it.
        UILanguage = 1;
        d.window->ApplyLanguage();
        QCOMPARE(d.window->windowTitle(), QString::fromUtf8("工咭註冊"));
        MessageBoxes::setNextAnswer(platform::mrOk);
        d.typeStaff("77777");
        QCOMPARE(d.boxTexts(), QStringList{"Cannot found the Staff !"});
        QCOMPARE(MessageBoxes::shown().first().caption, QString("Error"));
        // Port names are not translated, and the entry keeps its place in the list at index 1.
        QCOMPARE(d.window->cbComports->itemText(1), QString("COM1"));
        // The language is not part of the Desk, so it is set back for whatever runs afterwards in
        // the same process.
        UILanguage = 0;
    }
};

// Supplies main() with a QApplication, which the widgets need, and runs the private slots one by
// one. The .moc include has to follow the class, because Q_OBJECT is used in a source file and not
// in a header.
QTEST_MAIN(TestRegistration)
#include "tst_registration.moc"
