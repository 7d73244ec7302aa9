#pragma once

#include "BenchDatabase.h"

#include <QList>
#include <QStringList>

namespace bench
{

// The command line of a benchmark that runs on sample sizes: the target's options (takeTarget),
// then the numbers of staff to measure, 10,000 and 1,000,000 when none is given. False with a
// message on a bad option.
bool takeTargetAndSizes(QStringList args, Target& target, QList<int>& sizes);

} // namespace bench
