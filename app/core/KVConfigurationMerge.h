#pragma once

// How central configuration is layered onto the user's settings.
//
// dictionaryByMergingDataFrom(base, incoming, override, topLevel): every key of
// incoming that base lacks is taken; a key both hold is replaced only when
// overriding, except that nested dictionaries are merged key by key and, at
// the top level, the "ConnectionDescription" lists are merged description by
// description. An array or dictionary in base is never replaced by a value of
// another kind.
//
// arrayByMergingConnectionDataFrom(existing, incoming, override): descriptions
// are matched by the "name" of their configuration; a new name is appended, a
// known name of the same plug-in gets its configuration merged, a known name
// of another plug-in is replaced only when overriding. Fails (no value) unless
// every description of both lists is a dictionary with a text
// "pluginIdentifier" and a "configuration" dictionary holding a text "name".

#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace KVConfigurationMerge {

inline constexpr const char* kConnectionDescriptionKey = "ConnectionDescription";

std::optional<QVariantMap> dictionaryByMergingDataFrom(
    const QVariantMap& base, const QVariantMap& incoming, bool overrideExistingData, bool isTopLevelDict);

std::optional<QVariantList> arrayByMergingConnectionDataFrom(
    const QVariantList& existing, const QVariantList& incoming, bool overrideExistingData);

} // namespace KVConfigurationMerge
