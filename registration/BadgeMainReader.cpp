// The registration window's side of the card reader: opening it, polling it while the card
// field has the focus, and changing its port.
#include "registration/BadgeMain.h"

#include "platform/db/CallWaiter.h"
#include "reader/uCom.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QTimer>

namespace
{
const QByteArray kReaderSetup = "gHrbx02AO";
}

void TfmBadgeMain::OpenReader()
{
    if (!fmPort->OpenPort(Comport))
        return;
    fmPort->Button9Click();
    fmPort->SendText(kReaderSetup);
}

void TfmBadgeMain::ReadCardFromReader()
{
    const QString number = fmPort->ReadCardNumber();
    if (!number.isEmpty())
        edCardID->setText((QStringLiteral("00000000") + number).right(8));
    if (edStaffID->text().isEmpty() && !edCardID->text().isEmpty()) {
        Timer1->stop();
        FindStaff();
        if (!edStaffID->text().isEmpty())
            StaffFromSearch = true;
    }
}

void TfmBadgeMain::Timer1Timer()
{
    // The card is read once the action that waits for the database server is over.
    if (platform::CallWaiter::waiting())
        return;
    if (!edCardID->text().isEmpty())
        fmPort->PurgeInput();
    else
        ReadCardFromReader();
}

void TfmBadgeMain::edCardIDEnter()
{
    if (ReaderOn) {
        // A reader whose line hung up (its adapter pulled out) is taken up again once its
        // device is back, as at start-up.
        if (fmPort->lineHungUp() && QFileInfo::exists(TfmPort::devicePathFor(Comport)))
            OpenReader();
        fmPort->PurgeInput();
        Timer1->start();
    } else {
        Timer1->stop();
    }
}

void TfmBadgeMain::edCardIDExit()
{
    Timer1->stop();
}

void TfmBadgeMain::FormClose()
{
    // Nothing is shown, also when giving the port its settings back fails.
    if (fmPort)
        fmPort->ClosePort();
}

void TfmBadgeMain::cbComportsChange()
{
    const QString picked = cbComports->currentText();
    if (picked == Comport)
        return;
    Comport = picked;
    fmPort->ClosePort();
    if (cbComports->currentIndex() > 0) {
        OpenReader();
        ReaderOn = true;
    } else {
        ReaderOn = false;
    }
    SaveComport();
}
