/*
 * Writes an always-shown "*** Assertion failure" line that names the function or the method ("+"
 * for class level, "-" otherwise), the file name without its folders and the line, then throws a
 * KVException with the given name and the formatted reason.
 */
#include <KVFoundation/KVAssertionHandler.h>
#include <KVFoundation/KVLog.h>

#include <QFileInfo>

KVException::KVException(const QString& name, const QString& reason)
    : m_name(name), m_reason(reason), m_what((name + QStringLiteral(": ") + reason).toUtf8())
{ }

void KVAssertionHandler::handleFailureInFunction(const QString& functionName, const QString& file,
    qint64 line, const QString& exceptionName, const QString& format, const KVFormatArgs& arguments)
{
    KVLog::logAlwaysText(true,
        kvFormat("*** Assertion failure in %@(), %@:%ld", functionName, QFileInfo(file).fileName(), line));
    // The formatted reason goes in as the "%@" argument, so percent signs it contains are not
    // expanded again.
    throw KVException(exceptionName, kvFormat("%@", kvFormatv(QStringView(format), arguments)));
}

void KVAssertionHandler::handleFailureInMethod(const QString& method, const QString& className,
    bool classLevel, const QString& file, qint64 line, const QString& exceptionName, const QString& format,
    const KVFormatArgs& arguments)
{
    KVLog::logAlwaysText(true,
        kvFormat("*** Assertion failure in %@[%@ %@], %@:%ld", classLevel ? "+" : "-", className, method,
            QFileInfo(file).fileName(), line));
    throw KVException(exceptionName, kvFormat("%@", kvFormatv(QStringView(format), arguments)));
}
