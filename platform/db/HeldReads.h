#pragma once

#include "db/Database.h"

namespace platform
{

// Holds a connection's reads together while it lives (Database::holdReads).
class HeldReads
{
public:
    explicit HeldReads(Database& db) : m_db(db) { m_db.holdReads(); }
    ~HeldReads() { m_db.releaseReads(); }
    HeldReads(const HeldReads&) = delete;
    HeldReads& operator=(const HeldReads&) = delete;

private:
    Database& m_db;
};

} // namespace platform
