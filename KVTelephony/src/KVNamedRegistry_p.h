#pragma once

// Factories kept by class name, readable from any thread: the storage of the
// class registry and of the plug-ins' connection classes.

#include <QHash>
#include <QReadWriteLock>
#include <QString>
#include <QStringList>

template<typename Factory>
class KVNamedRegistry
{
public:
    // False (and the first one kept) when the name is already taken.
    bool insert(const QString& name, Factory factory)
    {
        QWriteLocker locker(&m_lock);
        if (m_factories.contains(name))
            return false;
        m_factories.insert(name, std::move(factory));
        return true;
    }
    bool contains(const QString& name) const
    {
        QReadLocker locker(&m_lock);
        return m_factories.contains(name);
    }
    // An empty factory for an unknown name.
    Factory value(const QString& name) const
    {
        QReadLocker locker(&m_lock);
        return m_factories.value(name);
    }
    QStringList sortedNames() const
    {
        QReadLocker locker(&m_lock);
        QStringList names = m_factories.keys();
        names.sort();
        return names;
    }

private:
    mutable QReadWriteLock m_lock;
    QHash<QString, Factory> m_factories;
};
