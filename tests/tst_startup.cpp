// Start-up of the registration window: the settings, the first-run question, the port dialog
// and the end request.
#include "app/uVar.h"
#include "platform/ui/Application.h"
#include "platform/ui/MessageDlg.h"
#include "reader/uCom.h"
#include "registration/BadgeMain.h"
#include "registration/uComports.h"
#include "support/GuiFixture.h"
#include "support/HostileFile.h"
#include "support/Modal.h"
#include "support/SettingsHome.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using platform::MessageBoxes;

namespace
{

// One start of the window, with its own settings home and application object.
struct Start : GuiFixture {
    // An empty key and no key are different starts: by default a key file without values is
    // written, while withKey false leaves the key missing altogether.
    explicit Start(const QByteArray& settings = {}, bool withKey = true) : GuiFixture(Data::None)
    {
        if (withKey)
            writeSettingsKey(settings);
    }
};

// Also the text expected when no language is stored, because English is the fallback.
const QString kQuestion = "Comport is not defined, Create it ?";

} // namespace

// Starts the registration window on prepared settings and checks what the user is asked, what is
// stored and whether the application goes on. The question and the port dialog run inside
// createWindow, so answers and modal handlers are queued before that call and results are checked
// after it. Queued box answers are used in the order in which the boxes appear. A non-null fmPort
// is checked in several tests, including ones where the start is refused or cancelled, as a sign
// that window creation ran through.
class TestStartup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void noKeyAsksInEnglishAndYesStoresCom1()
    {
        Start s({}, false);
        MessageBoxes::setNextAnswer(platform::mrYes);
        QString selected;
        whenNextModal([&](QWidget* w) {
            auto* dialog = qobject_cast<TfmSelectComPort*>(w);
            QVERIFY(dialog);
            // COM1 is preselected although nothing is stored. The value is copied out here because
            // the dialog is handled only while createWindow is running.
            selected = dialog->cbComports->currentText();
            QCOMPARE(dialog->windowTitle(), QString("Reader connection setup"));
            QCOMPARE(dialog->focusWidget(), dialog->cbComports);
            QTest::keyClick(dialog, Qt::Key_Return); // OK is the default button
        });
        s.createWindow();
        QCOMPARE(selected, QString("COM1"));
        QCOMPARE(MessageBoxes::shown().size(), 1);
        const auto& box = MessageBoxes::shown().first();
        QCOMPARE(box.text, kQuestion);
        QCOMPARE(box.caption, QString("Error"));
        QCOMPARE(box.buttons, platform::mbYes | platform::mbNo);
        // Saving creates the missing key and writes the port alone; the English fallback is not
        // stored as a LANGUAGE value.
        QCOMPARE(s.home->read(), QByteArray("COMPORT=sz:COM1\n"));
        QCOMPARE(s.window->Comport, QString("COM1"));
        // The list starts with NONE at index 0, so COM1 is 1 and COM2 is 2.
        QCOMPARE(s.window->cbComports->currentIndex(), 1);
        QVERIFY(s.window->ReaderOn);
        QVERIFY(!platform::Application::Terminated());
        QVERIFY(fmPort);
    }

    void languageValues_data()
    {
        QTest::addColumn<QByteArray>("language");
        QTest::addColumn<int>("expected");
        QTest::newRow("english lower case") << QByteArray("LANGUAGE=sz:english") << 0;
        QTest::newRow("English mixed case") << QByteArray("LANGUAGE=sz:EnGlIsH") << 0;
        QTest::newRow("traditional mixed case")
            << QByteArray("LANGUAGE=sz:Traditional Chinese") << 1;
        QTest::newRow("simplified") << QByteArray("LANGUAGE=sz:SIMPLIFIED CHINESE") << 2;
        // Case is ignored but blanks count, so the leading blank makes this an unknown name and
        // the language falls back to 0.
        QTest::newRow("leading blank") << QByteArray("LANGUAGE=sz: TRADITIONAL CHINESE") << 0;
        // Reading this value as text is a type error, yet the start falls back to English without
        // a box. A COMPORT of the wrong type is shown to the user instead.
        QTest::newRow("stored as a number") << QByteArray("LANGUAGE=dword:00000001") << 0;
        QTest::newRow("empty") << QByteArray("LANGUAGE=sz:") << 0;
        QTest::newRow("missing") << QByteArray() << 0;
    }
    void languageValues()
    {
        QFETCH(QByteArray, language);
        QFETCH(int, expected);
        // The stored NONE keeps the port question away, so any box seen here would come from the
        // language value.
        Start s(language + "\nCOMPORT=sz:NONE\n");
        s.createWindow();
        QCOMPARE(UILanguage, expected);
        QVERIFY(MessageBoxes::shown().isEmpty()); // NONE is configured: no question
        s.window->show();
        // Indexed by UILanguage, so the order must stay English, traditional, simplified.
        const QString titles[] = {"Staff Badges Registration", QString::fromUtf8("工咭註冊"),
                                  QString::fromUtf8("工咭注册")};
        QCOMPARE(s.window->windowTitle(), titles[expected]);
    }

    void simplifiedChineseQuestionAndDialog()
    {
        // The language is stored but no port is, so the question and the dialog both appear in
        // simplified Chinese.
        Start s("LANGUAGE=sz:SIMPLIFIED CHINESE\n");
        MessageBoxes::setNextAnswer(platform::mrYes);
        QString caption, label, ok;
        whenNextModal([&](QWidget* w) {
            auto* dialog = qobject_cast<TfmSelectComPort*>(w);
            caption = dialog->windowTitle();
            label = dialog->Label1->text();
            ok = dialog->bOK->text();
            QTest::keyClick(dialog, Qt::Key_Escape);
        });
        s.createWindow();
        QCOMPARE(s.boxTexts(), QStringList{QString::fromUtf8("连接埠并未设置, 立即设置 ?")});
        // The caption stays English even when the question itself is translated.
        QCOMPARE(MessageBoxes::shown().first().caption, QString("Error"));
        QCOMPARE(caption, QString::fromUtf8("连接埠设定"));
        // The ampersand marks the access key and is part of what text() returns, so it belongs in
        // the expected string.
        QCOMPARE(label, QString::fromUtf8("连接埠(&p) : "));
        QCOMPARE(ok, QString::fromUtf8("确定(&O)"));
        QCOMPARE(s.home->read(), QByteArray("LANGUAGE=sz:SIMPLIFIED CHINESE\n")); // nothing stored
    }

    void storedPorts_data()
    {
        QTest::addColumn<QByteArray>("comport");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("readerOn");
        QTest::newRow("NONE") << QByteArray("COMPORT=sz:NONE") << false << 0 << false;
        // COM5 counts as configured, so nothing is asked, but the list has no entry for it: the
        // index is -1 and the reader stays off.
        QTest::newRow("COM5") << QByteArray("COMPORT=sz:COM5") << false << -1 << false;
        QTest::newRow("com2 lower case") << QByteArray("COMPORT=sz:com2") << false << 2 << true;
        // COM10 is treated like an empty value: the question is asked, and the No given below ends
        // the application.
        QTest::newRow("COM10") << QByteArray("COMPORT=sz:COM10") << true << -1 << false;
        QTest::newRow("empty") << QByteArray("COMPORT=sz:") << true << -1 << false;
    }
    void storedPorts()
    {
        QFETCH(QByteArray, comport);
        QFETCH(bool, asked);
        QFETCH(int, index);
        QFETCH(bool, readerOn);
        Start s(comport + "\n");
        // Queued only for rows that ask, so no unused answer is left behind by the others.
        if (asked)
            MessageBoxes::setNextAnswer(platform::mrNo);
        s.createWindow();
        QCOMPARE(MessageBoxes::shown().size(), asked ? 1 : 0);
        QCOMPARE(s.window->cbComports->currentIndex(), index);
        QCOMPARE(s.window->ReaderOn, readerOn);
        // Only the rows that ask are answered with No, so the end request must match asked
        // exactly.
        QCOMPARE(platform::Application::Terminated(), asked);
    }

    void dialogEndings_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("comport");
        QTest::newRow("OK with NONE") << "ok-none" << QByteArray("COMPORT=sz:NONE\n") << "NONE";
        QTest::newRow("OK with COM3 by Alt+O")
            << "alt-o" << QByteArray("COMPORT=sz:COM3\n") << "COM3";
        QTest::newRow("Cancel") << "cancel" << QByteArray("COMPORT=sz:COM10\n") << "COM10";
        QTest::newRow("close box") << "close" << QByteArray("COMPORT=sz:COM10\n") << "COM10";
    }
    void dialogEndings()
    {
        QFETCH(QString, ending);
        QFETCH(QByteArray, stored);
        QFETCH(QString, comport);
        // COM10 brings up the question while leaving a stored value, so an ending that saves can
        // be told from one that keeps the old port.
        Start s("COMPORT=sz:COM10\n");
        MessageBoxes::setNextAnswer(platform::mrYes);
        // A value the dialog would not produce, so a handler that never ran cannot pass for an
        // empty Comport.
        QString afterCancel = "unset";
        whenNextModal([&](QWidget* w) {
            auto* dialog = qobject_cast<TfmSelectComPort*>(w);
            if (ending == "ok-none") {
                // Index 0 is NONE, a real choice that is stored like a port.
                dialog->cbComports->setCurrentIndex(0);
                dialog->bOK->click();
            } else if (ending == "alt-o") {
                QTest::keyClick(dialog->cbComports, Qt::Key_Down); // COM1 -> COM2
                // The second step goes from COM2 to COM3, the port this row expects to be stored.
                QTest::keyClick(dialog->cbComports, Qt::Key_Down);
                // Access keys reach the active window only.
                QApplication::setActiveWindow(dialog);
                QVERIFY(QTest::qWaitForWindowActive(dialog));
                QTest::keyClick(dialog, Qt::Key_O, Qt::AltModifier);
            } else if (ending == "cancel") {
                dialog->bCancel->click();
                // Read inside the handler, while the dialog still exists.
                afterCancel = dialog->Comport;
            } else {
                dialog->close();
                afterCancel = dialog->Comport;
            }
        });
        s.createWindow();
        QCOMPARE(s.home->read(), stored);
        QCOMPARE(s.window->Comport, comport);
        if (ending == "cancel")
            QCOMPARE(afterCancel, QString());
        // The close box leaves the preselected COM1 in the dialog's field, whereas Cancel empties
        // it. The window keeps COM10 in both cases, so that field alone does not tell whether a
        // port was accepted.
        if (ending == "close")
            QCOMPARE(afterCancel, QString("COM1"));
    }

    void answeringNoEndsAfterTheWindowWasShownOnce()
    {
        Start s({}, false);
        MessageBoxes::setNextAnswer(platform::mrNo);
        s.createWindow();
        QVERIFY(platform::Application::Terminated());
        // Even after No the window is built to the end, because Run below still needs to show it.
        QVERIFY(fmPort);
        s.app->Run(s.window.get()); // returns: the request is taken after the window was shown
        QVERIFY(s.window->isVisible());
        QVERIFY(!s.home->read().contains("COMPORT"));
    }

    void endRequestClosesTheDueQuestion()
    {
        Start s({}, false);
        // The request comes before the window exists, so it is already pending when the question
        // is due.
        s.app->Terminate(); // as after the data module's refusal
        s.createWindow();
        QCOMPARE(s.boxTexts(), QStringList{kQuestion});
        // No answer was queued. The box is still recorded with its text, but the pending end
        // request closes it as cancelled.
        QCOMPARE(MessageBoxes::shown().first().result, platform::mrCancel);
        QVERIFY(QFile::exists(s.home->keyFile()) == false);
        QVERIFY(fmPort);
        // Run has to return by itself here; if the request were lost, the test would hang at this
        // call.
        s.app->Run(s.window.get());
    }

    void comportOfAnotherTypeIsShownAndAskedAgain()
    {
        Start s("COMPORT=dword:00000001\n");
        // The first answer closes the type error box, the second declines the question that
        // follows.
        MessageBoxes::setNextAnswer(platform::mrOk);
        MessageBoxes::setNextAnswer(platform::mrNo);
        s.createWindow();
        QCOMPARE(s.boxTexts(), (QStringList{"Invalid data type for 'COMPORT'", kQuestion}));
        // The unreadable port selects nothing in the list, not even NONE.
        QCOMPARE(s.window->cbComports->currentIndex(), -1);
        QVERIFY(fmPort);
    }

    void unwritableSettingsAreShownAndTheWindowCompletes()
    {
        // Starting without a key leaves the name registry free, so that the blocking file can be
        // created there.
        Start s({}, false);
        // A file where the key's folder belongs: the key cannot be created.
        QFile blocker(s.home->dir.path() + "/registry");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // Yes opens the port dialog, its OK starts the save, and the second answer closes the box
        // reporting that the save failed.
        MessageBoxes::setNextAnswer(platform::mrYes);
        MessageBoxes::setNextAnswer(platform::mrOk);
        whenNextModal([](QWidget* w) { qobject_cast<TfmSelectComPort*>(w)->bOK->click(); });
        s.createWindow();
        QCOMPARE(MessageBoxes::shown().size(), 2);
        QVERIFY2(MessageBoxes::shown().at(1).text.startsWith("Failed to create key"),
                 qPrintable(MessageBoxes::shown().at(1).text));
        QVERIFY(fmPort);
        // A failed save is reported but does not end the program, unlike answering No.
        QVERIFY(!platform::Application::Terminated());
    }

    // A settings file saved by a Windows editor: the language and the port are read, and a
    // save keeps the line ends and the bytes of every other line.
    void windowsLineEndsAreReadAndKept()
    {
        // The comment line holds bytes that are not valid UTF-8, so the comparison below also
        // shows that they pass through the save undecoded.
        Start s("; \xB3]\xA9w\r\nLANGUAGE=sz:TRADITIONAL CHINESE\r\nCOMPORT=sz:NONE\r\n");
        s.createWindow();
        QCOMPARE(UILanguage, 1);
        QVERIFY(MessageBoxes::shown().isEmpty());
        QCOMPARE(s.window->cbComports->currentIndex(), 0);
        // Sets the field and saves directly, without the dialog, so only the COMPORT line may
        // differ afterwards.
        s.window->Comport = "COM5";
        s.window->SaveComport();
        QCOMPARE(
            s.home->read(),
            QByteArray("; \xB3]\xA9w\r\nLANGUAGE=sz:TRADITIONAL CHINESE\r\nCOMPORT=sz:COM5\r\n"));
    }

    // A settings file that cannot be used is named, then the start goes on as without one.
    void unusableSettingsFileIsNamedAndCountsAsMissing()
    {
        Start s({}, false);
        // The pipe takes the place of the key file itself, so only the folder above it is created.
        QDir().mkpath(QFileInfo(s.home->keyFile()).absolutePath());
        const HostileFile fifo = makeHostileFile(s.home->keyFile(), "fifo");
        MessageBoxes::setNextAnswer(platform::mrOk);
        MessageBoxes::setNextAnswer(platform::mrNo);
        s.createWindow();
        // The exact list also shows that the file is named only once, though both the language and
        // the port are looked up during the start.
        QCOMPARE(s.boxTexts(),
                 (QStringList{"The settings file " + fifo.path +
                                  " cannot be used: it is a named pipe (FIFO), not a regular file.",
                              kQuestion}));
        // With the file counted as missing, the language is the English fallback and the port
        // question follows as on a first run.
        QCOMPARE(UILanguage, 0);
        QVERIFY(platform::Application::Terminated());
        QVERIFY(fmPort);
    }

    void endRequestCancelsAnOpenDialog()
    {
        Start s({}, false);
        MessageBoxes::setNextAnswer(platform::mrYes);
        // The end request arrives while the dialog is open and nobody presses a button;
        // createWindow can return only if the request closes the dialog.
        whenNextModal([&](QWidget*) { s.app->Terminate(); });
        s.createWindow();
        // Closing this way counts as cancelling: the preselected COM1 is neither stored nor handed
        // to the window.
        QVERIFY(!QFile::exists(s.home->keyFile()));
        QVERIFY(s.window->Comport.isEmpty());
        QVERIFY(!QApplication::activeModalWidget());
    }
};

// The window and its dialogs are widgets and need a QApplication, which this macro creates.
QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
