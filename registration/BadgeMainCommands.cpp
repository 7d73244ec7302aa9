// The registration window's commands: showing a staff member, the lookup dialogs, and OK.
#include "registration/BadgeMain.h"

#include "data/udmBadge.h"
#include "lookup/uFindCard.h"
#include "lookup/uFindEmp.h"
#include "platform/core/UndoOnError.h"
#include "platform/ui/MessageDlg.h"

#include <QLabel>
#include <QLineEdit>

#include <memory>

void TfmBadgeMain::edStaffIDKeyUp(int key)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        ShowStaff(edStaffID->text());
}

void TfmBadgeMain::ShowStaff(const QString& staffCode, StaffLookup lookup)
{
    if (edStaffID->text().isEmpty()) {
        edStaffID->clear();
        lbStaffName->clear();
        edCardID->clear();
        return;
    }
    // A look-up that fails leaves no name beside the code typed: it was the staff member's shown
    // before. The card field keeps what it holds, a number typed or read included.
    auto clearOnError = platform::undoOnError([this] { lbStaffName->clear(); });
    const bool found = lookup == StaffLookup::Chosen ? dmBadge->LocateChosenStaff(staffCode)
                                                     : dmBadge->LocateStaff(staffCode);
    m_staffFieldFromCursor = found;
    if (found) {
        // Overwritten in every case: a number typed or read before is lost.
        edCardID->setText(dmBadge->GetCurrentCard());
        lbStaffName->setText(dmBadge->GetStaffName());
        lbStaffName->adjustSize();
        clearOnError.dismiss();
        if (edCardID->text().isEmpty())
            moveFocus(edCardID);
    } else {
        ShowError(BadgeCode::StaffNotFound);
        edStaffID->clear();
        lbStaffName->clear();
        edCardID->clear();
    }
}

void TfmBadgeMain::FindStaff()
{
    auto dialog = std::make_unique<TfmFindEmp>(this);
    if (dialog->ShowModal() == platform::mrOk) {
        edStaffID->setText(dmBadge->GetStaffCode());
        m_staffFieldFromCursor = true;
        lbStaffName->setText(dmBadge->GetStaffName());
        lbStaffName->adjustSize();
    } else {
        edStaffID->clear();
        moveFocus(edStaffID);
        edCardID->clear();
    }
}

void TfmBadgeMain::edStaffIDDblClick()
{
    auto dialog = std::make_unique<TfmFindEmp>(this);
    const QString typed = edStaffID->text();
    const TdmBadge::Positions shown = dmBadge->SavePositions();
    if (dialog->ShowModal() == platform::mrOk) {
        edStaffID->setText(dmBadge->GetStaffCode());
        ShowStaff(edStaffID->text(), StaffLookup::Chosen);
    } else {
        edStaffID->setText(typed);
        // The window still shows the staff member and card it showed: what OK, Find Card and
        // Delete act on goes back there too.
        dmBadge->RestorePositions(shown);
    }
}

void TfmBadgeMain::edCardIDDblClick()
{
    if (edStaffID->text().isEmpty()) {
        ShowError(BadgeCode::NoStaffSelected);
    } else {
        auto dialog = std::make_unique<TfmFindCard>(this);
        CardPositionKept position(*dmBadge);
        // The staff member whose rows the dialog lists and deletes, which a code typed without
        // Enter is not.
        dialog->SetStaffInfo(dmBadge->GetStaffName(), dmBadge->GetStaffCode());
        if (dialog->ShowModal() == platform::mrOk) {
            edCardID->setText(dmBadge->GetCardNoAtCursor());
        } else if (!position.restore()) {
            // The remembered row was deleted in the dialog: take the row left current.
            edCardID->setText(dmBadge->GetCardNoAtCursor());
        }
    }
    StaffFromSearch = false;
}

void TfmBadgeMain::bOKClick()
{
    if (edCardID->text().isEmpty()) {
        refuseEmptyCard();
        return;
    }
    if (edStaffID->text().isEmpty()) {
        FindStaff();
        StaffFromSearch = true;
    }
    const QString code = edStaffID->text();
    if (!(m_staffFieldFromCursor ? dmBadge->LocateChosenStaff(code) : dmBadge->LocateStaff(code))) {
        ShowError(BadgeCode::StaffNotFound);
        edCardID->clear();
        edStaffID->clear();
        lbStaffName->clear();
        StaffFromSearch = false;
        return;
    }
    // Find Staff cancelled empties the card field, and a staff row with an empty code is still
    // found by the empty staff field: no card rule ever runs on an empty card number.
    if (edCardID->text().isEmpty()) {
        refuseEmptyCard();
        return;
    }
    const int result = StaffFromSearch ? dmBadge->AssignCard(edCardID->text())
                                       : dmBadge->ReplaceCard(edCardID->text());
    // A card never issued or free again was written; the codes above are refusals.
    if (result <= BadgeCode::NeverIssued) {
        edCardID->clear();
        edStaffID->clear();
        lbStaffName->clear();
    } else {
        ShowError(result);
        edCardID->clear();
        if (result == BadgeCode::SwapFailed || result == BadgeCode::AddFailed)
            showCardsAsStored();
        presentAnotherCard();
    }
    StaffFromSearch = false;
}

// The cards were not as shown (another desk changed them) or could not be written: the staff
// member is shown as Enter shows them, so the next OK acts on a card the operator can see.
void TfmBadgeMain::showCardsAsStored()
{
    edCardID->setText(dmBadge->GetCurrentCard());
    lbStaffName->setText(dmBadge->GetStaffName());
    lbStaffName->adjustSize();
}

// After a refusal the operator presents another card for the same staff member. When the focus
// is in the card field already, moving it there enters nothing, yet the poll may have been
// stopped on the way (Find Staff ended with OK does so): enter the field again.
void TfmBadgeMain::presentAnotherCard()
{
    const bool wasInCardField = m_inCardField;
    moveFocus(edCardID);
    if (wasInCardField && m_inCardField)
        edCardIDEnter();
}

void TfmBadgeMain::refuseEmptyCard()
{
    ShowError(BadgeCode::EmptyCardNo);
    edCardID->clear();
    presentAnotherCard();
    StaffFromSearch = false;
}

void TfmBadgeMain::ShowError(int code)
{
    QString message;
    switch (code) {
    case BadgeCode::InUse:
        message = QStringLiteral("The card had been being in used NOW.");
        break;
    case BadgeCode::SwapFailed:
        message = QStringLiteral("Swap card Error !");
        break;
    case BadgeCode::AddFailed:
        message = QStringLiteral("Add card Error !");
        break;
    case BadgeCode::NoStaffSelected:
        message = QStringLiteral("No Staff Selected");
        break;
    case BadgeCode::StaffNotFound:
        message = QStringLiteral("Cannot found the Staff !");
        break;
    case BadgeCode::EmptyCardNo:
        message = QStringLiteral("System does not allow Empty Card No. !");
        break;
    default:
        return;
    }
    platform::MessageDlg(message, platform::MsgDlgType::Error, platform::mbOK, 0);
}
