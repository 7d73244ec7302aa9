/*
 * Takes the target's options out first, so that the arguments left over read as staff numbers.
 */
#include "BenchArguments.h"

namespace bench
{

bool takeTargetAndSizes(QStringList args, Target& target, QList<int>& sizes)
{
    if (!takeTarget(args, target))
        return false;
    sizes.clear();
    for (const QString& a : args)
        sizes << a.toInt();
    if (sizes.isEmpty())
        sizes = {10000, 1000000};
    return true;
}

} // namespace bench
