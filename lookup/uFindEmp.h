#pragma once

#include "platform/ui/Form.h"
#include "platform/ui/PressedKeys.h"

#include <QString>

#include <memory>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class StaffOrderByName;

namespace platform
{
class DBGrid;
}

// Find Staff: the operator chooses a staff member by name on the shared staff cursor, which
// runs in name order while the dialog is open.
class TfmFindEmp : public platform::Form
{
    Q_OBJECT
public:
    explicit TfmFindEmp(QWidget* owner);
    ~TfmFindEmp() override;

    QFrame* Panel1;
    QLabel* Label1;
    QLineEdit* edStaffName;
    QFrame* Panel2;
    platform::DBGrid* DBGrid1;
    QPushButton* bOK;
    QPushButton* bCancel;
    QString SavedIndexFieldNames;

    void FormCreate();
    void ApplyLanguage();
    void edStaffNameKeyUp(int key);
    void bOKClick();
    void bCancelClick();
    void RestoreStaffIndex();

protected:
    void FormShow() override;
    void FormClose() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<StaffOrderByName> m_staffOrder;
    platform::PressedKeys m_nameFieldKeys;
};
