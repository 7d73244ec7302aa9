#pragma once

#include "data/BadgeSchema.h"
#include "platform/db/Bookmark.h"
#include "platform/db/DataSource.h"
#include "platform/db/Database.h"
#include "platform/db/Session.h"
#include "platform/db/Table.h"

#include <QDate>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// The program's only door to the human-resources database: the session, the three cursors
// (staff, the staff member's cards, and cards by number), and the card rules.
class TdmBadge : public QObject
{
    Q_OBJECT
public:
    // Creating the data module opens the database; its errors go to the program-wide handler.
    explicit TdmBadge(QObject* owner = nullptr);
    ~TdmBadge() override;

    void DataModuleCreate();
    void DataModuleDestroy();
    void OpenTables();
    void ShowDataError(int code);

    bool LocateStaff(const QString& staffCode);
    void LocateNearestStaff(const QString& name);
    QString GetStaffName();

    void SaveCardPosition();
    void RestoreCardPosition();
    void ReleaseCardPosition();

    // Card rules
    bool AddCard(const QString& cardNo, const QString& cardType);
    QString GetCurrentCard();
    int CheckCardInUse(const QString& cardNo);
    bool SwapCard(const QString& cardNo);
    int AssignCard(const QString& cardNo);
    int ReplaceCard(const QString& cardNo);
    int DeleteCard();

    // Members, in the order the rest of the program knows them.
    platform::Session BadgeSes{QStringLiteral("BadgeSesName")};
    platform::Database BadgeDB{&BadgeSes};
    platform::Table tbSEmploy;
    platform::DataSource dsSEmploy;
    platform::Table tbSWrkCrd;
    platform::DataSource dsSWrkCrd;
    platform::Table tbSearchCard;
    platform::Bookmark CardPosition;

private:
    // rows: every card row of the staff member, as read for the choice
    bool goToCurrentCard(QList<platform::Table::Row>* rows = nullptr);
    bool goToOlderTemporaryCard();
    void rememberCurrentCard(bool found);
    bool currentCardChangedSinceShown(bool foundNow, bool shownIsCurrent);
    bool swapShownCard(const QString& cardNo);
    bool shownRowUnchanged();
    bool swapRows(const QString& cardNo, bool endOldCard);
    int runCardWrite(const QString& cardNo, const std::function<int()>& write);
    void afterFailedWrite();
    static QDate today() { return QDate::currentDate(); }

    // The current card this desk last saw for a staff member (none: no current card), so that
    // OK acts on what the operator saw, not on what another desk has made of it since.
    struct {
        bool known = false;
        QVariant staff;
        std::optional<platform::Table::Row> card;
    } m_seenCurrentCard;
};

extern TdmBadge* dmBadge;

// Result codes of the card rules and of the data module.
namespace BadgeCode
{
// CheckCardInUse: held by someone now (InUse), never issued, or issued before and free again.
constexpr int InUse = 1;
constexpr int NeverIssued = 0;
constexpr int FreeAgain = -1;
constexpr int SwapFailed = 1000;
constexpr int AddFailed = 1001;
constexpr int NoStaffSelected = 1002;
constexpr int StaffNotFound = 1003;
constexpr int EmptyCardNo = 1004;
constexpr int NoPersonnelAlias = 2001;
} // namespace BadgeCode
