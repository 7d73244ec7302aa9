#pragma once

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
