#pragma once

#include "data/BadgeCode.h"
#include "data/BadgeSchema.h"
#include "data/CardDecision.h"
#include "platform/db/Bookmark.h"
#include "platform/db/DataSource.h"
#include "platform/db/Database.h"
#include "platform/db/Session.h"
#include "platform/db/Table.h"

#include <QDate>
#include <QObject>
#include <QString>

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
    // As LocateStaff, but stays on the staff row the cursor stands on when it has the code: a
    // code that several rows carry still names the one chosen by name.
    bool LocateChosenStaff(const QString& staffCode);
    void LocateNearestStaff(const QString& name);
    QString GetStaffName();
    QString GetStaffCode(); // of the staff member at the staff cursor
    QString GetCardNoAtCursor();
    int GetCardCount(); // the rows the card cursor holds

    void SaveCardPosition();
    void RestoreCardPosition();
    void ReleaseCardPosition();

    // Where the staff and card cursors stand, to go back to after a dialog that moved them.
    struct Positions {
        platform::Bookmark staff;
        platform::Bookmark card;
    };
    Positions SavePositions() const;
    void RestorePositions(const Positions& positions);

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
    int runCardRule(CardRules::Rule rule, const QString& cardNo);
    int write(const CardRules::Decision& decision, const QList<platform::Table::Row>& stored,
              const QString& cardNo);
    void afterChangeRefused(const QList<platform::Table::Row>& stored, const QDate& day);
    void afterFailedWrite(const QList<platform::Table::Row>& stored,
                          const CardRules::Request& request);
    CardRules::Shown shownForStaffAtCursor();
    static QDate today() { return QDate::currentDate(); }

    // What this desk last showed of a staff member's cards, so that OK acts on what the operator
    // saw, not on what another desk has made of it since.
    struct {
        QVariant staff;
        CardRules::Shown shown;
    } m_shown;
};

// The staff cursor in name order (Find Staff) and back to the order it was in. restore()
// gives its errors to the caller; the destructor restores what is left and reports them.
class StaffOrderByName
{
public:
    explicit StaffOrderByName(TdmBadge& dm);
    ~StaffOrderByName();
    StaffOrderByName(const StaffOrderByName&) = delete;
    StaffOrderByName& operator=(const StaffOrderByName&) = delete;

    void switchToNames(); // on failure the order found is put back, and the error goes on
    void restore();       // once
    const QString& savedOrder() const { return m_saved; }

private:
    void apply(const QString& order);
    TdmBadge& m_dm;
    QString m_saved;
    bool m_restored = false;
};

// The card cursor's position, to go back to after a dialog that moved it or deleted rows.
class CardPositionKept
{
public:
    explicit CardPositionKept(TdmBadge& dm);
    ~CardPositionKept();
    CardPositionKept(const CardPositionKept&) = delete;
    CardPositionKept& operator=(const CardPositionKept&) = delete;

    // False when the remembered row is gone; the cursor then stays where it stands.
    bool restore();

private:
    TdmBadge& m_dm;
};

extern TdmBadge* dmBadge;
