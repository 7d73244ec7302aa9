/*
 * Lets the operator choose a staff member on the shared staff dataset itself: the grid shows
 * dmBadge's staff source, and Enter in the name field moves that source's position. The modal
 * result says only whether the choice was confirmed. The constructor builds the controls, switches
 * the dataset to name order through FormCreate, and then attaches the grid. OK, Cancel, closing
 * and destruction all go through RestoreStaffIndex, because other users of the dataset rely on its
 * former order.
 */
#include "lookup/uFindEmp.h"

#include "data/BadgeSchema.h"
#include "data/udmBadge.h"
#include "lookup/uFindEmpTexts.h"
#include "platform/ui/Application.h"
#include "platform/ui/ControlFactory.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/StandardIcon.h"

#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

using platform::Application;

TfmFindEmp::TfmFindEmp(QWidget* owner) : Form(owner, Border::Dialog)
{
    setFont(platform::formFont(8));
    setFixedSize(267, 404);
    move(516, 110);

    Panel1 = platform::makePanel(this, {0, 0, 267, 49});
    Label1 = platform::makeLabel(Panel1, {24, 19, 59, 13}, Qt::AlignRight);
    edStaffName = new QLineEdit(Panel1);
    edStaffName->setGeometry(96, 16, 113, 21);
    Label1->setBuddy(edStaffName);

    Panel2 = platform::makePanel(this, {0, 49, 267, 355});
    DBGrid1 = new platform::DBGrid(Panel2);
    DBGrid1->setGeometry(1, 1, 265, 312);
    bOK = platform::makeButton(Panel2, {40, 320, 75, 25},
                               platform::standardIcon(QStyle::SP_DialogApplyButton));
    bCancel = platform::makeButton(Panel2, {160, 320, 75, 25},
                                   platform::standardIcon(QStyle::SP_DialogCancelButton));
    setCancelButton(bCancel);
    QWidget::setTabOrder(edStaffName, DBGrid1);
    QWidget::setTabOrder(DBGrid1, bOK);
    QWidget::setTabOrder(bOK, bCancel);
    edStaffName->setFocus();
    // The filter sees the field's events before the field does, which lets eventFilter act on the
    // release of Enter.
    edStaffName->installEventFilter(this);

    platform::connectHandler(bOK, &QPushButton::clicked, this, &TfmFindEmp::bOKClick);
    platform::connectHandler(bCancel, &QPushButton::clicked, this, &TfmFindEmp::bCancelClick);
    Application::guard([this] { FormCreate(); });
    DBGrid1->setColumns(
        {{BadgeSchema::MainName, 170, "Name"}, {BadgeSchema::EmplyCD, 62, "Staff ID"}});
    // Attached after FormCreate, so the grid meets the rows when the order has already been
    // switched. Without dmBadge it stays without a source.
    if (dmBadge)
        DBGrid1->setDataSource(&dmBadge->dsSEmploy);
}

TfmFindEmp::~TfmFindEmp()
{
    // Also when the dialog is destroyed without having been closed.
    Application::guard([this] { RestoreStaffIndex(); });
}

// The former order is read before switchToNames changes it. Without dmBadge, m_staffOrder stays
// null, which RestoreStaffIndex tests for.
void TfmFindEmp::FormCreate()
{
    if (!dmBadge)
        return;
    m_staffOrder = std::make_unique<StaffOrderByName>(*dmBadge);
    SavedIndexFieldNames = m_staffOrder->savedOrder();
    m_staffOrder->switchToNames();
}

void TfmFindEmp::FormShow()
{
    ApplyLanguage();
}

void TfmFindEmp::ApplyLanguage()
{
    setWindowTitle(FindEmpTexts::Caption.text());
    Label1->setText(FindEmpTexts::Label1.text());
    platform::fitRightAlignedLabel(Label1);
    // Indexes 0 and 1 follow the column order given to setColumns in the constructor.
    DBGrid1->setColumnTitle(0, FindEmpTexts::NameTitle.text());
    DBGrid1->setColumnTitle(1, FindEmpTexts::StaffIdTitle.text());
    bOK->setText(ButtonTexts::OK.text());
    bCancel->setText(ButtonTexts::Cancel.text());
}

bool TfmFindEmp::eventFilter(QObject* watched, QEvent* event)
{
    // Only the release of a key pressed here: not the Enter that closed an error box, nor the
    // one that pressed the window's OK and so opened this dialog.
    if (watched == edStaffName && m_nameFieldKeys.releasedHere(event)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        Application::guard([&] { edStaffNameKeyUp(key); });
    }
    // The event is passed on even after a search, so the field still handles its own key release.
    return Form::eventFilter(watched, event);
}

void TfmFindEmp::edStaffNameKeyUp(int key)
{
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return;
    dmBadge->LocateNearestStaff(edStaffName->text());
    bOK->setFocus();
}

// Can run more than once for one dialog, for example on OK and again in the destructor, so
// restore() must tolerate repeated calls.
void TfmFindEmp::RestoreStaffIndex()
{
    if (m_staffOrder)
        m_staffOrder->restore();
}

void TfmFindEmp::bOKClick()
{
    RestoreStaffIndex();
    setModalResult(platform::mrOk);
}

void TfmFindEmp::bCancelClick()
{
    RestoreStaffIndex();
    setModalResult(platform::mrCancel);
}

void TfmFindEmp::FormClose()
{
    RestoreStaffIndex();
}
