/*
 * Builds the dialog that lists card rows from the shared badge data module and lets the operator
 * delete one or settle on one. The constructor lays out the controls, binds grid and navigator to
 * the same data source and connects the buttons; FormShow later fills in the texts and decides
 * whether Delete is usable. The dialog hands back no row itself: OK and Cancel just set the modal
 * result, and the choice is the row on which the shared data stands.
 */
#include "lookup/uFindCard.h"

#include "data/BadgeSchema.h"
#include "data/udmBadge.h"
#include "lookup/uFindCardTexts.h"
#include "platform/ui/Application.h"
#include "platform/ui/ControlFactory.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/DBNavigator.h"
#include "platform/ui/MessageDlg.h"
#include "platform/ui/StandardIcon.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

using platform::Application;

TfmFindCard::TfmFindCard(QWidget* owner) : Form(owner, Border::Dialog)
{
    setFont(platform::formFont(8));
    setFixedSize(261, 370);
    move(514, 138);

    Panel1 = platform::makePanel(this, {0, 0, 261, 41});
    Label1 = platform::makeLabel(Panel1, {20, 16, 28, 13}, Qt::AlignRight);
    // The access key is drawn, but the label has nothing to focus: its own buddy takes no focus.
    Label1->setBuddy(Label1);
    lbStaffInfo = new QLabel(Panel1);
    lbStaffInfo->move(56, 16);
    lbStaffInfo->setStyleSheet(QStringLiteral("color: blue"));

    Panel2 = platform::makePanel(this, {0, 41, 261, 329});
    DBNavigator1 = new platform::DBNavigator(Panel2);
    DBNavigator1->setGeometry(8, 8, 125, 25);
    bDelete = platform::makeButton(Panel2, {176, 8, 75, 25},
                                   platform::standardIcon(QStyle::SP_TrashIcon));
    bDelete->setEnabled(false);
    Label2 = new QLabel(Panel2);
    Label2->move(8, 40);
    Label2->setStyleSheet(QStringLiteral("color: blue"));
    DBGrid1 = new platform::DBGrid(Panel2);
    DBGrid1->setGeometry(1, 56, 259, 225);
    bOK = platform::makeButton(Panel2, {41, 292, 75, 25},
                               platform::standardIcon(QStyle::SP_DialogApplyButton));
    bCancel = platform::makeButton(Panel2, {145, 292, 75, 25},
                                   platform::standardIcon(QStyle::SP_DialogCancelButton));
    setDefaultButton(bOK);
    setCancelButton(bCancel);
    // The focus chain runs grid, OK, Cancel, navigator, Delete, so Tab from the grid reaches
    // Delete last.
    QWidget::setTabOrder(DBGrid1, bOK);
    QWidget::setTabOrder(bOK, bCancel);
    QWidget::setTabOrder(bCancel, DBNavigator1);
    QWidget::setTabOrder(DBNavigator1, bDelete);
    DBGrid1->setFocus();

    // The order matters: ApplyLanguage replaces these English titles by column index, 0 for Card
    // No up to 3 for Returned.
    DBGrid1->setColumns({{BadgeSchema::WrkCrdCD, 60, "Card No"},
                         {BadgeSchema::TranType, 30, "Type"},
                         {BadgeSchema::DtCrdCrt, 66, "Issued", true},
                         {BadgeSchema::DtCrdTrm, 66, "Returned", true}});
    // Without the data module the form is still built, with grid and navigator left unbound.
    if (dmBadge) {
        DBGrid1->setDataSource(&dmBadge->dsSWrkCrd);
        DBNavigator1->setDataSource(&dmBadge->dsSWrkCrd);
    }
    platform::connectHandler(bDelete, &QPushButton::clicked, this, &TfmFindCard::bDeleteClick);
    platform::connectHandler(bOK, &QPushButton::clicked, this, &TfmFindCard::bOKClick);
    platform::connectHandler(bCancel, &QPushButton::clicked, this, &TfmFindCard::bCancelClick);
    Application::guard([this] { FormCreate(); });
}

void TfmFindCard::FormCreate()
{
    lbStaffInfo->clear();
}

void TfmFindCard::SetStaffInfo(const QString& name, const QString& staffCode)
{
    lbStaffInfo->setText(name + u' ' + staffCode);
    // The label sits in no layout, so it must be resized by hand or a longer name would be cut
    // off. Name "Lee" with code "0042" shows "Lee 0042".
    lbStaffInfo->adjustSize();
}

void TfmFindCard::FormShow()
{
    ApplyLanguage();
    if (dmBadge && dmBadge->GetCardCount() > 0)
        bDelete->setEnabled(true);
}

void TfmFindCard::ApplyLanguage()
{
    using namespace FindCardTexts;
    setWindowTitle(Caption.text());
    // Inside this method the plain name Label1 means the member, so the text of the same name has
    // to be qualified.
    Label1->setText(FindCardTexts::Label1.text());
    platform::fitRightAlignedLabel(Label1);
    DBGrid1->setColumnTitle(0, CardNoTitle.text());
    DBGrid1->setColumnTitle(1, TypeTitle.text());
    DBGrid1->setColumnTitle(2, IssuedTitle.text());
    DBGrid1->setColumnTitle(3, ReturnedTitle.text());
    bDelete->setText(Delete.text());
    bOK->setText(ButtonTexts::OK.text());
    bCancel->setText(ButtonTexts::Cancel.text());
    Label2->setText(Legend.text());
    Label2->adjustSize();
    // Kept for bDeleteClick, which would ask with an empty text if ApplyLanguage had not run
    // first.
    DeletePrompt = FindCardTexts::DeletePrompt.text();
}

void TfmFindCard::bDeleteClick()
{
    // An answer other than Yes leaves the card alone.
    if (platform::MessageDlg(DeletePrompt, platform::MsgDlgType::Confirmation,
                             platform::mbYes | platform::mbNo, 0,
                             platform::mbYes) != platform::mrYes)
        return;
    // A zero result turns the button off; after any other result it stays usable for the next row.
    if (dmBadge->DeleteCard() == 0)
        bDelete->setEnabled(false);
}

void TfmFindCard::bOKClick()
{
    setModalResult(platform::mrOk);
}

void TfmFindCard::bCancelClick()
{
    setModalResult(platform::mrCancel);
}
