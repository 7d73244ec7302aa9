#pragma once

#include <QVariantList>

namespace platform
{

// A saved position: the identity of a row. An empty bookmark is no position.
struct Bookmark {
    QVariantList identity;
    bool isEmpty() const { return identity.isEmpty(); }
};

} // namespace platform
