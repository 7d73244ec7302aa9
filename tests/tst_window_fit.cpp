// Every text of the registration window and the two lookup dialogs fits its control in each
// interface language: captions, buttons, grid titles, the staff lines, and every day of a year
// in the form the card grid shows days in, under several locales. With BADGE_SCREENSHOT_DIR
// set, each window is saved there as the screen shows it, for a reviewer to look at.
#include "app/uVar.h"
#include "data/BadgeSchema.h"
#include "lookup/uFindCard.h"
#include "lookup/uFindEmp.h"
#include "platform/ui/DBGrid.h"
#include "registration/BadgeMain.h"
#include "registration/uComports.h"
#include "support/GuiFixture.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QStyleOptionButton>
#include <QTest>

namespace
{

// The text as drawn: the access key's ampersand is not.
QString drawn(QString text)
{
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(u'&');
    text.replace(u'\x01', u'&');
    return text;
}

QString where(const QWidget* w)
{
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                     : w->objectName();
}

// A control must lie inside its window, and its text inside the control.
void checkLabel(const QLabel* label, QStringList& faults)
{
    if (!label->isVisibleTo(label->window()) || label->text().isEmpty())
        return;
    const int need = label->fontMetrics().horizontalAdvance(drawn(label->text()));
    const int room = label->contentsRect().width() - 2 * label->margin();
    if (need > room)
        faults << QString("label %1 \"%2\": needs %3 px, has %4")
                      .arg(where(label), label->text())
                      .arg(need)
                      .arg(room);
    const QRect inWindow(label->mapTo(label->window(), QPoint(0, 0)), label->size());
    if (!label->window()->rect().contains(inWindow))
        faults << QString("label %1 \"%2\" at %3,%4 %5 wide leaves the window")
                      .arg(where(label), label->text())
                      .arg(inWindow.left())
                      .arg(inWindow.top())
                      .arg(inWindow.width());
}

void checkButton(const QPushButton* button, QStringList& faults)
{
    if (button->text().isEmpty())
        return;
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    const int room =
        button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
    int need = button->fontMetrics().horizontalAdvance(drawn(button->text()));
    if (!button->icon().isNull())
        need += button->iconSize().width() + 4; // the gap the style leaves after the picture
    if (need > room)
        faults << QString("button \"%1\": needs %2 px, has %3")
                      .arg(button->text())
                      .arg(need)
                      .arg(room);
}

void checkGrid(platform::DBGrid* grid, QStringList& faults)
{
    QAbstractItemModel* model = grid->model();
    QHeaderView* header = grid->horizontalHeader();
    const int textMargin =
        grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1;
    for (int column = 0; column < model->columnCount(); ++column) {
        const QString title = model->headerData(column, Qt::Horizontal).toString();
        // The title row's padding and border (2 px and 1 px a side).
        const int need = header->fontMetrics().horizontalAdvance(title) + 6;
        if (need > header->sectionSize(column))
            faults << QString("title \"%1\": needs %2 px, has %3")
                          .arg(title)
                          .arg(need)
                          .arg(header->sectionSize(column));
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, column);
            const QString text = index.data().toString();
            const int room = grid->visualRect(index).width() - 2 * textMargin;
            const int width = grid->fontMetrics().horizontalAdvance(text);
            if (width > room)
                faults << QString("cell %1,%2 \"%3\": needs %4 px, has %5")
                              .arg(row)
                              .arg(column)
                              .arg(text)
                              .arg(width)
                              .arg(room);
        }
    }
}

QStringList faultsOf(QWidget* window)
{
    QStringList faults;
    for (const QLabel* label : window->findChildren<QLabel*>())
        checkLabel(label, faults);
    for (const QPushButton* button : window->findChildren<QPushButton*>())
        checkButton(button, faults);
    for (platform::DBGrid* grid : window->findChildren<platform::DBGrid*>())
        checkGrid(grid, faults);
    return faults;
}

// The window as the screen shows it, with the frame a window manager gives it.
void saveScreenshot(QWidget* window, const QString& name)
{
    const QString folder = qEnvironmentVariable("BADGE_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    QTest::qWait(200); // the window manager's frame and the first paint
    QPixmap shot;
    if (QScreen* screen = window->screen(); screen && QGuiApplication::platformName() == u"xcb") {
        const QRect frame = window->frameGeometry();
        shot = screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    }
    if (shot.isNull())
        shot = window->grab();
    QVERIFY2(shot.save(QDir(folder).filePath(name + ".png")), qPrintable(name));
}

const char* const kLanguageNames[] = {"english", "traditional", "simplified"};
const char* const kLanguageSettings[] = {"ENGLISH", "TRADITIONAL CHINESE", "SIMPLIFIED CHINESE"};

struct Fit : GuiFixture {
    QLocale localeBefore;

    Fit(int language, const QString& locale)
    {
        openDataModule();
        // The language as a desk keeps it: the window reads it when it is made.
        writeSettingsKey(QByteArray("COMPORT=sz:NONE\nLANGUAGE=sz:") + kLanguageSettings[language] +
                         "\n");
        if (!locale.isEmpty())
            QLocale::setDefault(QLocale(locale));
        // The widest name of the sample, on staff 1008 (no cards of its own), with a card
        // issued on every day of a leap year.
        db().exec(QString("UPDATE Semployd SET MainName = (SELECT MainName FROM Semployd "
                          "ORDER BY LENGTH(MainName) DESC, MainName LIMIT 1) WHERE EmplyID = 8"));
        QStringList values;
        for (QDate day(2088, 1, 1); day.year() == 2088; day = day.addDays(1))
            values << QString("(8, 'FIT%1', 'P', '%2', '%3')")
                          .arg(day.dayOfYear(), 5, 10, QChar('0'))
                          .arg(day.toString(Qt::ISODate), day.addDays(-1).toString(Qt::ISODate));
        db().exec("INSERT INTO Swrkcrdd (EmplyID, WrkCrdCD, TranType, DtCrdCrt, DtCrdTrm) VALUES " +
                  values.join(u','));
    }
    ~Fit() { QLocale::setDefault(localeBefore); }
};

} // namespace

class TestWindowFit : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void textsFitTheirControls_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("locale"); // empty: the locale the test runs in
        for (const char* window : {"main", "find staff", "find card", "port"}) {
            for (int language = 0; language < 3; ++language)
                QTest::addRow("%s, %s", window, kLanguageNames[language])
                    << QString(window) << language << QString();
        }
        // Days in the short forms of the locales a desk may run in.
        for (const char* locale : {"C", "en_US", "en_GB", "de_DE", "zh_TW", "zh_HK", "zh_CN"})
            QTest::addRow("find card, english, %s", locale)
                << QString("find card") << 0 << QString(locale);
    }
    void textsFitTheirControls()
    {
        QFETCH(QString, window);
        QFETCH(int, language);
        QFETCH(QString, locale);
        Fit f(language, locale);
        f.showWindow();
        QVERIFY(f.window->isVisible());
        QCOMPARE(UILanguage, language);
        f.window->edStaffID->setText("1008");
        f.window->ShowStaff("1008");
        QVERIFY(!f.window->lbStaffName->text().isEmpty());

        std::unique_ptr<QWidget> dialog;
        if (window == u"find staff") {
            dialog = std::make_unique<TfmFindEmp>(f.window.get());
        } else if (window == u"find card") {
            auto* card = new TfmFindCard(f.window.get());
            card->SetStaffInfo(f.window->lbStaffName->text(), f.window->edStaffID->text());
            dialog.reset(card);
        } else if (window == u"port") {
            dialog = std::make_unique<TfmSelectComPort>(f.window.get());
        }
        QWidget* shown = dialog ? dialog.get() : f.window.get();
        shown->show();
        QVERIFY(QTest::qWaitForWindowExposed(shown));
        if (auto* card = qobject_cast<TfmFindCard*>(shown))
            QCOMPARE(card->DBGrid1->model()->rowCount(), 366);

        const QStringList faults = faultsOf(shown);
        if (locale.isEmpty())
            saveScreenshot(
                shown, QString("%1-%2").arg(window, kLanguageNames[language]).replace(u' ', u'-'));
        UILanguage = 0;
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }
};

QTEST_MAIN(TestWindowFit)
#include "tst_window_fit.moc"
