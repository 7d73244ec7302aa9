// The lookup dialogs on a real database: Find Staff on the shared staff cursor in name order,
// and Find Issued Card with its delete.
#include "app/uVar.h"
#include "data/BadgeSchema.h"
#include "lookup/uFindCard.h"
#include "lookup/uFindEmp.h"
#include "platform/ui/Application.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/DBNavigator.h"
#include "platform/ui/MessageDlg.h"
#include "support/GuiFixture.h"
#include "support/Modal.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using platform::MessageBoxes;

namespace
{

// Drives the lookup dialogs from inside, with key presses and clicks, while they run modally over
// real data. Each test builds a Lookup, whose constructor opens the data module, and hands
// findStaff or findCard an action to run in the open dialog. The action has to close the dialog,
// because ShowModal blocks until then; afterwards the test checks the result, the cursors and the
// index order. The cursors belong to the data module and not to the dialog, so what a dialog did
// to them can still be read once it is gone.
struct Lookup : GuiFixture {
    QWidget owner;

    Lookup() { openDataModule(); }
    TdmBadge& dm() { return *data->dm; }
    // Reads the row the shared staff cursor is on at the moment of the call, so calling it before
    // and after a key press shows whether the cursor moved.
    QString staffCode() { return dm().tbSEmploy.FieldByName(BadgeSchema::EmplyCD).AsString(); }
    // The card cursor holds the cards of the current staff member. With no card rows this gives an
    // empty string, which findCardWithoutRows and the "only row" delete case rely on.
    QString cardNo() { return dm().tbSWrkCrd.FieldByName(BadgeSchema::WrkCrdCD).AsString(); }

    // Opens Find Staff, runs the action inside it, and gives the result.
    platform::ModalResult findStaff(std::function<void(TfmFindEmp*)> action)
    {
        TfmFindEmp dialog(&owner);
        // The action must be registered before ShowModal, which does not return while the dialog
        // is open. Capturing by reference works because the dialog and the action both outlive
        // that call.
        whenNextModal([&](QWidget*) { action(&dialog); });
        return dialog.ShowModal();
    }
    platform::ModalResult findCard(std::function<void(TfmFindCard*)> action)
    {
        TfmFindCard dialog(&owner);
        // The dialog gets its staff line from the caller, so the staff cursor must already be on
        // the wanted row before findCard is called.
        dialog.SetStaffInfo(dm().GetStaffName(), staffCode());
        whenNextModal([&](QWidget*) { action(&dialog); });
        return dialog.ShowModal();
    }
};

// The grid's current row shows the cursor's current row.
void gridShowsCursor(platform::DBGrid* grid, const QString& code, int codeColumn)
{
    // Checks two separate things: the text in the code column of the grid's current row, and the
    // arrow mark in its row header. The code is in column 1 of the Find Staff grid and column 0 of
    // the Find Issued Card grid. A failed check returns from this helper only, and the caller goes
    // on.
    const QModelIndex current = grid->currentIndex();
    QVERIFY(current.isValid());
    QCOMPARE(grid->model()->index(current.row(), codeColumn).data().toString(), code);
    QCOMPARE(grid->model()->headerData(current.row(), Qt::Vertical).toString(), QString("\u25B6"));
}

// Where the two cursors and a grid stand.
struct Positions {
    QString staff;
    QString card;
    // Same value as the row of an invalid QModelIndex, so -1 means that the grid has no current
    // row.
    int gridRow = -1;
};

Positions positions(Lookup& l, platform::DBGrid* grid)
{
    // Takes all three readings together, so that a grid moving without its cursor, or a cursor
    // without its grid, shows up as a difference.
    return {l.staffCode(), l.cardNo(), grid->currentIndex().row()};
}

// Opens the dialog of the named grid on staff 1003 (two card rows) and runs the action on its
// grid, which has the focus.
void onGrid(Lookup& l, const QString& dialog, const std::function<void(platform::DBGrid*)>& action)
{
    // Two card rows are the least that let a key move the card grid; with one row a test for
    // movement could not tell anything.
    QVERIFY(l.dm().LocateStaff("1003"));
    // A failed check inside the action returns from the action only, so Cancel is still clicked
    // and ShowModal can return.
    const auto run = [&](platform::DBGrid* grid, QPushButton* cancel) {
        grid->setFocus();
        action(grid);
        cancel->click();
    };
    // Any name other than "Find Staff" opens the card dialog, so a misspelt name in a data table
    // would test the wrong grid without an error.
    if (dialog == "Find Staff")
        l.findStaff([&](TfmFindEmp* d) { run(d->DBGrid1, d->bCancel); });
    else
        l.findCard([&](TfmFindCard* d) { run(d->DBGrid1, d->bCancel); });
}

// One typed character, also one that no key of a Latin keyboard gives.
void typeCharacter(QWidget* widget, QChar c)
{
    // Qt's key codes for ASCII letters are the codes of the capitals: 'q' becomes 'Q', 0x51, which
    // is Qt::Key_Q. A Chinese character is above 0x7F and goes out as Key_unknown, with the
    // character itself only in the event's text, where type-ahead would read it.
    const QChar upper = c.toUpper();
    const Qt::Key key = upper.unicode() < 0x80 ? Qt::Key(upper.unicode()) : Qt::Key_unknown;
    QTest::sendKeyEvent(QTest::Click, widget, key, QString(c), Qt::NoModifier);
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills the table for
// the test of the same name, which then runs once for each row, with a new Lookup each time.
class TestLookup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void enterInEmptyNameFieldThenEnterAgainGivesTheOpeningRow()
    {
        Lookup l;
        QVERIFY(l.dm().LocateStaff("1010"));
        const auto result = l.findStaff([&](TfmFindEmp* d) {
            QCOMPARE(d->windowTitle(), QString("Find Staffs"));
            QCOMPARE(d->focusWidget(), d->edStaffName);
            // Opening the dialog switches the shared cursor to name order, and the next check
            // shows that the switch kept the row it was on.
            QCOMPARE(l.dm().tbSEmploy.IndexFieldNames(), BadgeSchema::StaffByName);
            gridShowsCursor(d->DBGrid1, "1010", 1);
            // With nothing typed, Enter does not search; it only passes the focus to OK. The row
            // must stay at 1010, and the second Enter then closes the dialog.
            QTest::keyClick(d->edStaffName, Qt::Key_Return);
            QCOMPARE(d->focusWidget(), d->bOK);
            QCOMPARE(l.staffCode(), QString("1010"));
            QTest::keyClick(d->bOK, Qt::Key_Return);
        });
        QCOMPARE(result, platform::mrOk);
        QCOMPARE(l.staffCode(), QString("1010"));
        // The order is put back on closing while the row is kept. Code that uses the staff cursor
        // after the dialog depends on finding it in code order.
        QCOMPARE(l.dm().tbSEmploy.IndexFieldNames(), BadgeSchema::StaffByCode);
    }

    void nearestNameJumps_data()
    {
        QTest::addColumn<QString>("typed");
        // Tells the test to build the search text at run time, since the last name depends on how
        // the server sorts.
        QTest::addColumn<bool>("pastEveryName");
        QTest::newRow("prefix") << "Wong" << false;
        QTest::newRow("past every name") << QString() << true; // made from the last name
    }
    void nearestNameJumps()
    {
        QFETCH(QString, typed);
        QFETCH(bool, pastEveryName);
        Lookup l;
        QString lastByName;
        l.findStaff([&](TfmFindEmp* d) {
            // In name order here, because the dialog is open. The code is remembered for
            // comparison after closing, when Last would mean the highest code instead.
            l.dm().tbSEmploy.Last();
            lastByName = l.staffCode();
            // After the last name in the server's own collation, whichever that is.
            if (pastEveryName)
                typed = l.dm().GetStaffName() + "z";
            // Starts from the first row so that the jump is visible. The row without a name, 1025,
            // sorts before the named ones.
            l.dm().tbSEmploy.First();
            // The text is made from a name in the database and may hold characters that keyClicks
            // cannot type, so insert puts it in the field directly.
            if (pastEveryName)
                d->edStaffName->insert(typed); // not a key on the keyboard
            else
                QTest::keyClicks(d->edStaffName, typed);
            QCOMPARE(l.staffCode(),
                     QString("1025")); // typing alone moves nothing (1025 has no name)
            // Enter starts the search. "Wong" must land on a name with that prefix, and a text
            // after all the names must land on the last row.
            QTest::keyClick(d->edStaffName, Qt::Key_Return);
            gridShowsCursor(d->DBGrid1, l.staffCode(), 1);
            QTest::keyClick(d, Qt::Key_Escape);
        });
        // Escape has closed the dialog by now, so these checks also show that cancelling does not
        // take the cursor back to where it was.
        if (pastEveryName)
            QCOMPARE(l.staffCode(), lastByName);
        else
            QVERIFY(l.dm().GetStaffName().startsWith(typed));
        QCOMPARE(l.dm().tbSEmploy.IndexFieldNames(), BadgeSchema::StaffByCode);
    }

    void closeBoxAfterMovingKeepsTheRowAndRestoresTheOrder()
    {
        Lookup l;
        QVERIFY(l.dm().LocateStaff("1003"));
        QString movedTo;
        const auto result = l.findStaff([&](TfmFindEmp* d) {
            d->DBGrid1->setFocus();
            // Two steps in name order, so the code reached need not be near 1003; the test only
            // asks that it is a different one.
            QTest::keyClick(d->DBGrid1, Qt::Key_Down);
            QTest::keyClick(d->DBGrid1, Qt::Key_Down);
            movedTo = l.staffCode();
            QVERIFY(movedTo != "1003");
            gridShowsCursor(d->DBGrid1, movedTo, 1);
            // The card cursor follows the staff member in the grid.
            const QString cardCursor = cardCursorMismatch(l.db(), l.dm());
            // The helper gives an empty string when the card cursor fits the staff row; otherwise
            // its text becomes the failure message.
            QVERIFY2(cardCursor.isEmpty(), qPrintable(cardCursor));
            d->close();
        });
        // The close box counts as Cancel, yet the row moved to stays current. Only the index order
        // goes back.
        QCOMPARE(result, platform::mrCancel);
        QCOMPARE(l.staffCode(), movedTo);
        QCOMPARE(l.dm().tbSEmploy.IndexFieldNames(), BadgeSchema::StaffByCode);
        // A disable of the controls that is not matched by an enable would leave grids on this
        // cursor frozen after the dialog has gone.
        QVERIFY(!l.dm().tbSEmploy.ControlsDisabled());
    }

    void failingIndexSwitchIsShownAndTheDialogStillWorks()
    {
        Lookup l;
        // Takes away a column that name order needs, so the switch on opening the dialog fails
        // with a real database error.
        l.db().exec("ALTER TABLE Semployd RENAME COLUMN MainName TO FullName");
        // Reopen so that the cursor sees the renamed column.
        l.data->dm.reset();
        // The old data module has to be gone before this creates a new one. Opening it works
        // because only name order needs the missing column.
        l.data->open();
        QVERIFY(l.dm().LocateStaff("1005"));
        // Set before the dialog opens, because the error box comes up during opening, before the
        // action can run.
        MessageBoxes::setNextAnswer(platform::mrOk); // the failed switch to name order
        const auto result = l.findStaff([&](TfmFindEmp* d) {
            // After the failed switch the cursor is still in code order, and the dialog opens all
            // the same.
            QCOMPARE(l.dm().tbSEmploy.IndexFieldNames(), BadgeSchema::StaffByCode);
            d->bOK->click();
        });
        QCOMPARE(result, platform::mrOk);
        // Exactly one message: closing, which restores the order, must not report a second error.
        QCOMPARE(MessageBoxes::shown().size(), 1);
        QVERIFY2(MessageBoxes::shown().first().text.contains("MainName"),
                 qPrintable(MessageBoxes::shown().first().text));
        QVERIFY(!l.dm().tbSEmploy.ControlsDisabled());
        // Moves the staff cursor once more after the failure, to show that the link from staff to
        // cards survived it. Code 1003 has the internal number 3.
        QVERIFY(l.dm().LocateStaff("1003"));
        QCOMPARE(l.dm().tbSWrkCrd.FieldByName(BadgeSchema::EmplyID).AsInteger(),
                 3); // the card cursor still follows
    }

    void stackedDialogsEachRestoreWhatTheyFound()
    {
        Lookup l;
        l.findStaff([&](TfmFindEmp* first) {
            // Built while the first dialog is open, so the order it finds and saves is name order,
            // not the code order from before both dialogs.
            TfmFindEmp second(first);
            QCOMPARE(second.SavedIndexFieldNames, BadgeSchema::StaffByName);
            // The outer action is already running, so the inner dialog needs an action of its own,
            // registered before its ShowModal.
            whenNextModal([&](QWidget*) { second.bCancel->click(); });
            QCOMPARE(second.ShowModal(), platform::mrCancel);
            // The inner dialog restores name order, which the outer one still needs. Code order
            // comes back only when the outer one closes.
            QCOMPARE(l.dm().tbSEmploy.IndexFieldNames(), BadgeSchema::StaffByName);
            first->bCancel->click();
        });
        QCOMPARE(l.dm().tbSEmploy.IndexFieldNames(), BadgeSchema::StaffByCode);
    }

    void findCardWithoutRows()
    {
        Lookup l;
        // Staff member 1008 has no cards at the start, which is why the tests that insert their
        // own rows use this code too.
        QVERIFY(l.dm().LocateStaff("1008"));
        const auto result = l.findCard([&](TfmFindCard* d) {
            QVERIFY(!d->bDelete->isEnabled());
            QCOMPARE(d->DBGrid1->model()->rowCount(), 0);
            QTest::keyClick(d->DBGrid1, Qt::Key_Return); // OK is the default button
        });
        // OK is accepted with an empty grid, so a caller that gets mrOk can still find no current
        // card.
        QCOMPARE(result, platform::mrOk);
        QCOMPARE(l.cardNo(), QString());
    }

    void deletingRows_data()
    {
        QTest::addColumn<int>("startAt"); // row of the cursor when Delete is pressed
        QTest::addColumn<int>("rowsBefore");
        QTest::addColumn<QString>("answer"); // yes, no, escape
        QTest::addColumn<int>("rowsAfter");
        // For "middle row", deleting index 1 of three leaves the cursor on old index 2, the row
        // that moved up. For "newest row" nothing follows index 2, so the cursor falls back to
        // index 1.
        QTest::addColumn<int>("currentAfter"); // index into the rows before the delete, -1 none
        QTest::addColumn<bool>("deleteEnabled");
        QTest::newRow("only row") << 0 << 1 << "yes" << 0 << -1 << false;
        QTest::newRow("middle row") << 1 << 3 << "yes" << 2 << 2 << true;
        QTest::newRow("newest row") << 2 << 3 << "yes" << 2 << 1 << true;
        QTest::newRow("answered No") << 1 << 3 << "no" << 3 << 1 << true;
        QTest::newRow("answered by Escape") << 1 << 3 << "escape" << 3 << 1 << true;
    }
    void deletingRows()
    {
        QFETCH(int, startAt);
        QFETCH(int, rowsBefore);
        QFETCH(QString, answer);
        QFETCH(int, rowsAfter);
        QFETCH(int, currentAfter);
        QFETCH(bool, deleteEnabled);
        Lookup l;
        QStringList cards;
        for (int i = 0; i < rowsBefore; ++i) {
            // Card numbers are padded to five digits: i = 0 gives DEL00000, i = 2 gives DEL00002.
            cards << QString("DEL%1").arg(i, 5, 10, QChar('0'));
            // The dates rise with i, from ten days ago for i = 0 to eight days ago for i = 2, so
            // cards lists the rows in the order the cursor shows them. Number 8 is the staff
            // member with code 1008.
            l.db().exec(
                QString("INSERT INTO Swrkcrdd (EmplyID, WrkCrdCD, TranType, DtCrdCrt) VALUES "
                        "(8, '%1', 'P', '%2')")
                    .arg(cards.last(), QDate::currentDate().addDays(i - 10).toString(Qt::ISODate)));
        }
        // Comes after the inserts, so that the card cursor reads the new rows when it follows the
        // staff cursor.
        QVERIFY(l.dm().LocateStaff("1008"));
        for (int i = 0; i < startAt; ++i)
            l.dm().tbSWrkCrd.Next();
        // The answer must be waiting before Delete is clicked, because the question is asked
        // inside that click. Escape reaches the dialog as mrCancel and has to count as No.
        if (answer == "yes")
            MessageBoxes::setNextAnswer(platform::mrYes);
        else
            MessageBoxes::setNextAnswer(answer == "no" ? platform::mrNo : platform::mrCancel);
        l.findCard([&](TfmFindCard* d) {
            QVERIFY(d->bDelete->isEnabled());
            gridShowsCursor(d->DBGrid1, cards.at(startAt), 0);
            d->bDelete->click();
            // Delete is switched off only when the last row has gone; after a refused delete it
            // stays available.
            QCOMPARE(d->bDelete->isEnabled(), deleteEnabled);
            QCOMPARE(d->DBGrid1->model()->rowCount(), rowsAfter);
            if (currentAfter >= 0)
                gridShowsCursor(d->DBGrid1, cards.at(currentAfter), 0);
            d->bCancel->click();
        });
        QCOMPARE(MessageBoxes::shown().size(), 1);
        QCOMPARE(MessageBoxes::shown().first().text,
                 QString("Do you want to delete issused card ?"));
        QCOMPARE(MessageBoxes::shown().first().caption, QString("Confirm"));
        // Asks the cursor itself after closing, so a grid that merely hid the row would not pass.
        QCOMPARE(l.dm().tbSWrkCrd.RecordCount(), rowsAfter);
        QCOMPARE(l.cardNo(), currentAfter >= 0 ? cards.at(currentAfter) : QString());
    }

    void refreshNeverEnablesDelete()
    {
        Lookup l;
        QVERIFY(l.dm().LocateStaff("1008"));
        l.findCard([&](TfmFindCard* d) {
            QVERIFY(!d->bDelete->isEnabled());
            // Written straight to the database, past the cursor, so the refresh is what brings the
            // row into the grid.
            l.db().exec("INSERT INTO Swrkcrdd (EmplyID, WrkCrdCD, TranType, DtCrdCrt) VALUES (8, "
                        "'NEW00001', 'P', '2020-01-01')");
            d->DBNavigator1->button(platform::DBNavigator::Refresh)->click();
            QCOMPARE(d->DBGrid1->model()->rowCount(), 1);
            // Delete keeps the state it got for the empty grid on opening, although there is now a
            // row.
            QVERIFY(!d->bDelete->isEnabled());
            d->bOK->click();
        });
        QCOMPARE(l.cardNo(), QString("NEW00001"));
    }

    void navigatorAndGridMoveTogether()
    {
        Lookup l;
        QVERIFY(l.dm().LocateStaff("1003")); // two rows
        l.findCard([&](TfmFindCard* d) {
            auto* nav = d->DBNavigator1;
            // The cursor starts on the first of two rows, so First has nowhere to go. After Last
            // the same holds for Next.
            QVERIFY(!nav->button(platform::DBNavigator::First)->isEnabled());
            nav->button(platform::DBNavigator::Last)->click();
            QVERIFY(!nav->button(platform::DBNavigator::Next)->isEnabled());
            QVERIFY(nav->button(platform::DBNavigator::Prior)->isEnabled());
            gridShowsCursor(d->DBGrid1, l.cardNo(), 0);
            QCOMPARE(d->DBGrid1->currentIndex().row(), 1);
            // Now the other direction: the grid moves and the cursor must follow, where before the
            // navigator moved the cursor and the grid followed.
            QTest::keyClick(d->DBGrid1, Qt::Key_Up);
            QCOMPARE(d->DBGrid1->currentIndex().row(), 0);
            gridShowsCursor(d->DBGrid1, l.cardNo(), 0);
            d->bOK->click();
        });
    }

    void typingInAGridMovesNothing_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::newRow("Find Staff") << "Find Staff";
        QTest::newRow("Find Issued Card") << "Find Issued Card";
    }
    void typingInAGridMovesNothing()
    {
        QFETCH(QString, dialog);
        Lookup l;
        onGrid(l, dialog, [&](platform::DBGrid* grid) {
            const Positions before = positions(l, grid);
            // Without a current row both readings would be -1 and the comparisons below would pass
            // without testing anything.
            QVERIFY(before.gridRow >= 0);
            // The first character of every other row's first column, as typed and in the other
            // case: each would find a row by type-ahead.
            const QAbstractItemModel* model = grid->model();
            QString typed;
            for (int row = 0; row < model->rowCount(); ++row) {
                const QString text = model->index(row, 0).data().toString();
                // The current row is left out, since finding it again would move nothing and prove
                // nothing. Characters already collected are skipped too.
                if (row == before.gridRow || text.isEmpty() || typed.contains(text.at(0)))
                    continue;
                typed += text.at(0);
                // A name starting with W adds both "W" and "w". A digit has no other case and is
                // added once.
                if (text.at(0).toLower() != text.at(0))
                    typed += text.at(0).toLower();
            }
            typed += u'q'; // and one that finds nothing, which must not read the whole table
            for (const QChar c : std::as_const(typed)) {
                typeCharacter(grid, c);
                const Positions after = positions(l, grid);
                QVERIFY2(after.staff == before.staff && after.card == before.card &&
                             after.gridRow == before.gridRow,
                         qPrintable(QString("typing '%1' moved staff %2 -> %3, card %4 -> %5")
                                        .arg(c)
                                        .arg(before.staff, after.staff, before.card, after.card)));
            }
        });
    }

    void keysThatMoveAGrid_data()
    {
        // Key and modifiers travel through the table as int and are cast back in the test.
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("to"); // next, previous, later, earlier, first, last
        const struct {
            const char* name;
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            const char* to;
        } keys[] = {
            {"Down", Qt::Key_Down, Qt::NoModifier, "next"},
            {"Up", Qt::Key_Up, Qt::NoModifier, "previous"},
            {"Page Down", Qt::Key_PageDown, Qt::NoModifier, "later"},
            {"Page Up", Qt::Key_PageUp, Qt::NoModifier, "earlier"},
            {"Ctrl+End", Qt::Key_End, Qt::ControlModifier, "last"},
            {"Ctrl+Home", Qt::Key_Home, Qt::ControlModifier, "first"},
        };
        for (const QString dialog : {"Find Staff", "Find Issued Card"}) {
            for (const auto& k : keys)
                QTest::newRow(qPrintable(dialog + ", " + k.name))
                    << dialog << int(k.key) << int(k.modifiers) << QString(k.to);
        }
    }
    void keysThatMoveAGrid()
    {
        QFETCH(QString, dialog);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, to);
        Lookup l;
        onGrid(l, dialog, [&](platform::DBGrid* grid) {
            const int last = grid->model()->rowCount() - 1;
            // At least two rows are needed, or no key could move the cursor.
            QVERIFY(last >= 1);
            // Forward keys start on the first row, backward ones on the last.
            const bool forward = to == "next" || to == "later" || to == "last";
            // Goes through the grid's own cursor model, so that cursor and grid start together;
            // the comparison below confirms it.
            grid->cursorModel().moveCursorTo(forward ? 0 : last);
            const int start = grid->currentIndex().row();
            QCOMPARE(start, forward ? 0 : last);
            const QString staffBefore = l.staffCode();
            const QString cardBefore = l.cardNo();

            QTest::keyClick(grid, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
            // Page keys are checked for direction only, because how far they go depends on the
            // height of the grid. The arrows must move exactly one row, and Ctrl+Home and Ctrl+End
            // must reach the ends.
            const int row = grid->currentIndex().row();
            if (to == "next")
                QCOMPARE(row, start + 1);
            else if (to == "previous")
                QCOMPARE(row, start - 1);
            else if (to == "later")
                QVERIFY2(row > start, qPrintable(QString::number(row)));
            else if (to == "earlier")
                QVERIFY2(row < start, qPrintable(QString::number(row)));
            else
                QCOMPARE(row, to == "last" ? last : 0);
            // The cursor of the grid moved with it; the card cursor followed the staff cursor.
            if (dialog == "Find Staff") {
                gridShowsCursor(grid, l.staffCode(), 1);
                QVERIFY(l.staffCode() != staffBefore);
                const QString cardCursor = cardCursorMismatch(l.db(), l.dm());
                QVERIFY2(cardCursor.isEmpty(), qPrintable(cardCursor));
            } else {
                gridShowsCursor(grid, l.cardNo(), 0);
                QVERIFY(l.cardNo() != cardBefore);
                // Moving among the cards must leave the staff cursor alone, since the card cursor
                // depends on it.
                QCOMPARE(l.staffCode(), staffBefore);
            }
        });
    }

    // Tab order grid, OK, Cancel, navigator, Delete, with the navigator one stop; the arrow keys
    // move among its buttons, Space presses one, Enter still presses OK.
    void navigatorIsOneTabStop()
    {
        Lookup l;
        QVERIFY(l.dm().LocateStaff("1003")); // two rows, the cursor on the first
        const auto result = l.findCard([&](TfmFindCard* d) {
            auto* nav = d->DBNavigator1;
            // The grid stands at both ends of the list, so the loops also test that Tab wraps
            // round from Delete to the grid and Shift+Tab goes all the way back.
            const QList<QWidget*> order = {d->DBGrid1, d->bOK,     d->bCancel,
                                           nav,        d->bDelete, d->DBGrid1};
            // Waits, because a window may become active, and give its widget the focus, a little
            // after it is shown.
            QTRY_COMPARE(QApplication::focusWidget(), d->DBGrid1);
            for (int i = 1; i < order.size(); ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                QCOMPARE(QApplication::focusWidget(), order[i]);
            }
            for (int i = order.size() - 2; i >= 0; --i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
                QCOMPARE(QApplication::focusWidget(), order[i]);
            }
            nav->setFocus(Qt::TabFocusReason);
            QCOMPARE(nav->currentButton(), platform::DBNavigator::First);
            QTest::keyClick(nav, Qt::Key_Left); // stays at the first button
            QCOMPARE(nav->currentButton(), platform::DBNavigator::First);
            // First, Prior, Next, Last: three steps right. The arrows pass over unavailable
            // buttons without skipping them, as Prior is unavailable on the first row.
            for (int i = 0; i < 3; ++i)
                QTest::keyClick(nav, Qt::Key_Right);
            QCOMPARE(nav->currentButton(), platform::DBNavigator::Last);
            QTest::keyClick(nav, Qt::Key_Space);
            QCOMPARE(d->DBGrid1->currentIndex().row(), 1);
            QVERIFY(!nav->button(platform::DBNavigator::Last)->isEnabled());
            // Pressing Last makes that button unavailable, but the focus must stay on the
            // navigator or the following keys would go elsewhere.
            QCOMPARE(QApplication::focusWidget(), nav);
            QTest::keyClick(nav, Qt::Key_Right);
            QCOMPARE(nav->currentButton(), platform::DBNavigator::Refresh);
            QTest::keyClick(nav, Qt::Key_Right); // stays at the last button
            QCOMPARE(nav->currentButton(), platform::DBNavigator::Refresh);
            for (int i = 0; i < 3; ++i)
                QTest::keyClick(nav, Qt::Key_Left);
            QCOMPARE(nav->currentButton(), platform::DBNavigator::Prior);
            QTest::keyClick(nav, Qt::Key_Space);
            QCOMPARE(d->DBGrid1->currentIndex().row(), 0);
            QTest::keyClick(nav, Qt::Key_Space); // unavailable at the beginning: nothing
            QCOMPARE(d->DBGrid1->currentIndex().row(), 0);
            // Enter goes to the default button, OK, and not to the navigator button that is
            // current.
            QTest::keyClick(nav, Qt::Key_Return);
        });
        QCOMPARE(result, platform::mrOk);
        QCOMPARE(MessageBoxes::shown().size(), 0);
    }

    void staffLineAndChineseTexts()
    {
        Lookup l;
        // Set before the dialogs are built. Value 1 gives the traditional Chinese texts and 2 the
        // simplified ones.
        UILanguage = 1;
        QVERIFY(l.dm().LocateStaff("1025")); // no name
        l.findCard([&](TfmFindCard* d) {
            // The line is name, space, code. With an empty name only the leading space and the
            // code remain.
            QCOMPARE(d->lbStaffInfo->text(), QString(" 1025"));
            QCOMPARE(d->windowTitle(), QString::fromUtf8("員工工咭尋找"));
            QCOMPARE(d->bDelete->text(), QString::fromUtf8("刪除(&D)"));
            QCOMPARE(d->DBGrid1->model()->headerData(2, Qt::Horizontal).toString(),
                     QString::fromUtf8("發出日期"));
            QCOMPARE(d->DeletePrompt, QString::fromUtf8("是否刪除工咭 ?"));
            d->bCancel->click();
        });
        UILanguage = 2;
        l.findStaff([&](TfmFindEmp* d) {
            QCOMPARE(d->windowTitle(), QString::fromUtf8("员工寻找"));
            QCOMPARE(d->Label1->text(), QString::fromUtf8("员工姓名(&N) : "));
            QCOMPARE(d->DBGrid1->model()->headerData(1, Qt::Horizontal).toString(),
                     QString::fromUtf8("工号"));
            d->bCancel->click();
        });
        // Back to the English texts that other tests compare with, such as "Find Staffs".
        UILanguage = 0;
    }
};

// Creates the QApplication that the widgets need. The moc file is included below because the
// Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestLookup)
#include "tst_lookup.moc"
