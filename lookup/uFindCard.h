#pragma once

#include "platform/ui/Form.h"

#include <QString>

class QFrame;
class QLabel;
class QPushButton;

namespace platform
{
class DBGrid;
class DBNavigator;
} // namespace platform

// Find Issued Card: the card rows of the staff member at the staff cursor, to browse, delete
// after a confirmation, and pick one.
class TfmFindCard : public platform::Form
{
    Q_OBJECT
public:
    explicit TfmFindCard(QWidget* owner);

    QFrame* Panel1;
    QLabel* Label1;
    QLabel* lbStaffInfo;
    QFrame* Panel2;
    platform::DBNavigator* DBNavigator1;
    QPushButton* bDelete;
    QLabel* Label2;
    platform::DBGrid* DBGrid1;
    QPushButton* bOK;
    QPushButton* bCancel;
    QString DeletePrompt;

    void FormCreate();
    void SetStaffInfo(const QString& name, const QString& staffCode);
    void ApplyLanguage();
    void bDeleteClick();
    void bOKClick();
    void bCancelClick();

protected:
    void FormShow() override;
};
