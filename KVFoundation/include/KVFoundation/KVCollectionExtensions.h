#pragma once

// Helpers on lists: order-keeping de-duplication and the larger-first
// ordering by count. (Unique names: KVStringExtensions.h; condensed
// descriptions: KVValues.h.)

#include <QList>

namespace KV {

// Elements in their order, each equal element only at its first place.
template<typename T> QList<T> arrayByRemovingDuplicateObjects(const QList<T>& list)
{
    QList<T> result;
    result.reserve(list.size());
    for (const T& element : list)
        if (!result.contains(element))
            result.append(element);
    return result;
}

// Larger lists first: -1 when a has more elements, 1 when fewer, 0 when equal.
template<typename T> int compareCount(const QList<T>& a, const QList<T>& b)
{
    if (a.size() == b.size())
        return 0;
    return a.size() > b.size() ? -1 : 1;
}

} // namespace KV
