#pragma once

// Assertion reporting: writes "*** Assertion failure in ..." to the log and
// raises a KVException with the given name and the formatted description.
// Callers that must not unwind (library boundaries, start-up steps) catch
// KVException and log it.

#include <KVFoundation/KVFormat.h>

#include <QString>

#include <exception>

// The name raised when a subclass does not provide an operation it must.
inline constexpr const char* KVMustOverrideMethodException = "KVMustOverrideMethodException";

class KVFOUNDATION_EXPORT KVException : public std::exception
{
public:
    KVException(const QString& name, const QString& reason);
    const QString& name() const { return m_name; }
    const QString& reason() const { return m_reason; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_name;
    QString m_reason;
    QByteArray m_what;
};

class KVFOUNDATION_EXPORT KVAssertionHandler
{
public:
    // "*** Assertion failure in function(), file.cpp:42", then throws.
    [[noreturn]] static void handleFailureInFunction(const QString& functionName, const QString& file,
        qint64 line, const QString& exceptionName, const QString& format, const KVFormatArgs& arguments = {});
    // "*** Assertion failure in -[Class method], file.cpp:42" ("+" for a
    // class-level operation), then throws.
    [[noreturn]] static void handleFailureInMethod(const QString& method, const QString& className,
        bool classLevel, const QString& file, qint64 line, const QString& exceptionName,
        const QString& format, const KVFormatArgs& arguments = {});
};
