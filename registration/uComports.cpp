/*
 * Lets the operator pick the reader's port in a modal dialog and keeps the choice as text. The
 * constructor builds the controls and preselects an entry, showing the dialog fills in the
 * interface texts, and the two buttons set Comport before they end the dialog with their result.
 * The registration window stores the name only after OK.
 */
#include "registration/uComports.h"

#include "platform/ui/Application.h"
#include "platform/ui/ControlFactory.h"
#include "platform/ui/StandardIcon.h"
#include "registration/uComportsTexts.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

using platform::Application;

TfmSelectComPort::TfmSelectComPort(QWidget* owner) : Form(owner, Border::Dialog)
{
    setFont(platform::formFont(8));
    setClientSize(267, 105);

    Label1 = platform::makeLabel(this, {33, 13, 85, 13}, Qt::AlignRight);
    cbComports = new QComboBox(this);
    cbComports->setGeometry(129, 8, 105, 21);
    // Each entry has four characters, the length ReadSettings accepts as a configured port.
    cbComports->addItems({"NONE", "COM1", "COM2", "COM3", "COM4"});
    Label1->setBuddy(cbComports);

    bOK = platform::makeButton(this, {44, 56, 75, 25},
                               platform::standardIcon(QStyle::SP_DialogApplyButton));
    bCancel = platform::makeButton(this, {148, 56, 75, 25},
                                   platform::standardIcon(QStyle::SP_DialogCancelButton));
    setDefaultButton(bOK);
    setCancelButton(bCancel);
    QWidget::setTabOrder(cbComports, bOK);
    QWidget::setTabOrder(bOK, bCancel);
    cbComports->setFocus();

    platform::connectHandler(bOK, &QPushButton::clicked, this, &TfmSelectComPort::bOKClick);
    platform::connectHandler(bCancel, &QPushButton::clicked, this, &TfmSelectComPort::bCancelClick);
    Application::guard([this] { FormCreate(); });
}

void TfmSelectComPort::FormCreate()
{
    // Entry 1 is COM1, so OK without touching the list gives COM1 and not NONE.
    cbComports->setCurrentIndex(1);
}

void TfmSelectComPort::FormShow()
{
    ApplyLanguage();
    Comport = cbComports->currentText();
}

void TfmSelectComPort::ApplyLanguage()
{
    setWindowTitle(ComportsTexts::Caption.text());
    Label1->setText(ComportsTexts::Label1.text());
    platform::fitRightAlignedLabel(Label1);
    bOK->setText(ButtonTexts::OK.text());
    bCancel->setText(ButtonTexts::Cancel.text());
}

void TfmSelectComPort::bOKClick()
{
    Comport = cbComports->currentText();
    setModalResult(platform::mrOk);
}

void TfmSelectComPort::bCancelClick()
{
    // Drops the name FormShow took from the list, so a cancelled dialog holds no port.
    Comport.clear();
    setModalResult(platform::mrCancel);
}
