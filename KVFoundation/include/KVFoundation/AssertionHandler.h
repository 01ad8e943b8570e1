#pragma once

// Assertion reporting. A failed KV_ASSERT (in a member function) or
// KV_CASSERT (in a free function) goes to the calling thread's assertion
// handler. The handler every thread starts with writes
// "*** Assertion failure in ..." to the log and raises a KVException; an
// application installs a handler of its own that reports without raising.
//
// The two ...WithExceptionName operations always raise the named exception:
// they stand for "this must not happen" in code whose callers catch
// KVException at a library boundary or in a start-up step.

#include "KVFoundation/KVFormat.h"
#include "KVFoundation/KVLog.h"

#include <QString>

#include <exception>

// The name raised when a subclass does not provide an operation it must.
inline constexpr const char* KVMustOverrideMethodException = "KVMustOverrideMethodException";
// The name the default handler raises for a failed assertion.
inline constexpr const char* KVInternalInconsistencyException = "NSInternalInconsistencyException";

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

class KVFOUNDATION_EXPORT AssertionHandler
{
public:
    AssertionHandler() = default;
    AssertionHandler(const AssertionHandler&) = delete;
    AssertionHandler& operator=(const AssertionHandler&) = delete;
    virtual ~AssertionHandler();

    // The calling thread's handler: the one installed for this thread, else
    // the process-wide one, else the raising default.
    static AssertionHandler& currentHandler();
    // Installs a handler (not owned; null: none) for the calling thread only.
    static void setCurrentHandler(AssertionHandler* handler);
    // Installs a handler (not owned; null: none) for every thread without one
    // of its own.
    static void setProcessHandler(AssertionHandler* handler);

    // A failed assertion in a member function: the caller names the object
    // and the operation. The default logs
    // "*** Assertion failure in -[Class method], file.cpp:42" and raises.
    virtual void handleFailureInMethod(
        const KVLogCaller& caller, const char* file, int line, const QString& description);
    // The same in a free function: "*** Assertion failure in function(), file.cpp:42".
    virtual void handleFailureInFunction(
        const char* function, const char* file, int line, const QString& description);

    // Log the failure as above, then raise the named exception whose reason
    // is the formatted description.
    [[noreturn]] static void handleFailureInFunctionWithExceptionName(const QString& functionName,
        const QString& file, qint64 line, const QString& exceptionName, const QString& format,
        const KVFormatArgs& arguments = {});
    // "+" for a class-level operation, else "-".
    [[noreturn]] static void handleFailureInMethodWithExceptionName(const QString& method,
        const QString& className, bool classLevel, const QString& file, qint64 line,
        const QString& exceptionName, const QString& format, const KVFormatArgs& arguments = {});
};

// KV_ASSERT(condition, format, arguments...) in a member function;
// KV_CASSERT(condition, format, arguments...) in a free function. The
// description is formatted only when the condition fails.
#define KV_ASSERT(condition, ...)                                                                  \
    do {                                                                                           \
        if (!(condition)) [[unlikely]]                                                             \
            ::AssertionHandler::currentHandler().handleFailureInMethod(                            \
                KV_SELF, __FILE__, __LINE__, ::kvFormat(__VA_ARGS__));                             \
    } while (false)
#define KV_CASSERT(condition, ...)                                                                 \
    do {                                                                                           \
        if (!(condition)) [[unlikely]]                                                             \
            ::AssertionHandler::currentHandler().handleFailureInFunction(                          \
                __func__, __FILE__, __LINE__, ::kvFormat(__VA_ARGS__));                            \
    } while (false)
