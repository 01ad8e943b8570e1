/*
 * Holds the logging core: a process-wide snapshot of trace settings with cached per-key lookups,
 * descriptions of the calling object or function, and conditions that decide whether a line is
 * logged and with what prefix. A log call checks its condition, formats the message with
 * kvFormatv, and prepends the condition's prefix and the caller description. The result passes
 * through a repeat filter. Each line the filter returns gets a time, process and thread prefix and
 * is written to standard error. Standard error itself can be redirected to a log file and restored
 * later.
 */
#include "KVFoundation/KVLog.h"
#include "KVFoundation/KVLogRepeatFilter.h"
#include "KVFoundation/KVValues.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QMetaObject>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cxxabi.h>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

// ---------------------------------------------------------------------------
// Trace-key snapshot
//
// The snapshot of every "Trace..." setting is an immutable map replaced as a
// whole under one lock. The settings hand their values over (setTraceValues)
// and leave a source the snapshot is rebuilt from (initializeTraceDefaultsDict,
// and the first use); the logger itself knows no settings store. Interned keys cache their state (on, integer
// value) tagged with the generation of the snapshot they were read from, so
// that the common test is two atomic loads; a rebuilt snapshot bumps the
// generation and each key re-reads itself under the lock on its next use.

std::atomic<quint64> KVTraceKey::s_generation{1};

namespace {

struct TraceState
{
    std::mutex lock;
    // False until a snapshot is built from the source or handed over; setting a new source resets
    // it.
    bool built = false;
    QVariantMap snapshot;
    // Names of snapshot keys whose values read as true, in key order.
    QStringList activated;
    bool anyActivated = false;
    std::deque<KVTraceKey::Entry> entries; // stable addresses
    // Maps a name to its interned entry, so each name has exactly one entry and one cached state.
    QHash<QString, KVTraceKey::Entry*> byName;
    // Called to fetch all settings when the snapshot must be built; it may be empty, which yields
    // an empty snapshot.
    std::function<QVariantMap()> source;
};

TraceState& traceState()
{
    static auto* state = new TraceState; // never freed: used until exit from every thread
    return *state;
}

constexpr QLatin1String kTracePrefix("Trace");

void buildSnapshotLocked(TraceState& s, const QVariantMap& all)
{
    QVariantMap snapshot;
    QStringList activated;
    bool any = false;
    // Only keys starting with "Trace" are kept: {"TraceNet": true, "Other": 1, "TraceIO": 0} keeps
    // TraceIO and TraceNet and activates only TraceNet. The caller must hold the lock.
    for (auto it = all.constBegin(); it != all.constEnd(); ++it) {
        if (!it.key().startsWith(kTracePrefix))
            continue;
        snapshot.insert(it.key(), it.value());
        if (KV::boolValue(it.value())) {
            any = true;
            activated << it.key();
        }
    }
    s.snapshot = snapshot;
    s.activated = activated;
    s.anyActivated = any;
    s.built = true;
}

// Builds the snapshot from the source on first use. The source (the
// settings) is asked without the lock held: the settings log too.
void ensureSnapshot(TraceState& s)
{
    std::function<QVariantMap()> source;
    {
        std::lock_guard guard(s.lock);
        if (s.built)
            return;
        source = s.source;
    }
    const QVariantMap values = source ? source() : QVariantMap();
    std::lock_guard guard(s.lock);
    // Checked again because, while the source ran unlocked, another thread may have built the
    // snapshot or handed over newer values, which must not be replaced.
    if (!s.built)
        buildSnapshotLocked(s, values);
}

bool keyOnLocked(const TraceState& s, const QString& key)
{
    // Names without the prefix are never on, whatever the snapshot holds.
    if (!key.startsWith(kTracePrefix))
        return false;
    const auto it = s.snapshot.constFind(key);
    return it != s.snapshot.constEnd() && KV::boolValue(*it);
}

qint32 keyValueLocked(const TraceState& s, const QString& key)
{
    if (!key.startsWith(kTracePrefix))
        return 0;
    const auto it = s.snapshot.constFind(key);
    // A missing key reads as 0.
    return it == s.snapshot.constEnd() ? 0 : KV::intValue(*it);
}

KVTraceKey::Entry* intern(const QString& name)
{
    TraceState& s = traceState();
    std::lock_guard guard(s.lock);
    // Entries are never removed and the deque keeps their addresses stable, so every KVTraceKey
    // with the same name shares one entry for the life of the process.
    auto it = s.byName.constFind(name);
    if (it != s.byName.constEnd())
        return *it;
    s.entries.emplace_back();
    KVTraceKey::Entry* entry = &s.entries.back();
    entry->name = name;
    s.byName.insert(name, entry);
    return entry;
}

} // namespace

// A null name interns the empty name, which lacks the prefix and so is never on.
KVTraceKey::KVTraceKey(const char* name) : m_entry(intern(QString::fromUtf8(name ? name : ""))) {}

KVTraceKey::KVTraceKey(const QString& name) : m_entry(intern(name)) {}

const QString& KVTraceKey::name() const
{
    return m_entry->name;
}

quint64 KVTraceKey::refresh() const
{
    TraceState& s = traceState();
    ensureSnapshot(s);
    std::lock_guard guard(s.lock);
    // The generation is read under the same lock that setTraceValues holds while bumping it, so
    // the stored state always pairs a generation with the snapshot it came from.
    const quint64 generation = s_generation.load(std::memory_order_acquire);
    const bool on = keyOnLocked(s, m_entry->name);
    const quint32 value = quint32(keyValueLocked(s, m_entry->name));
    // The value is kept as its 32-bit pattern in the low bits: -1 is stored as 0xffffffff and read
    // back as -1 by integerValue.
    const quint64 state = (generation << kGenerationShift) | (on ? kOnBit : 0) | value;
    m_entry->state.store(state, std::memory_order_release);
    return state;
}

qint32 KVTraceKey::integerValue() const
{
    quint64 state = m_entry->state.load(std::memory_order_acquire);
    // A stale generation, from a rebuilt snapshot or a new source, forces a re-read under the
    // lock; otherwise no lock is taken.
    if ((state >> kGenerationShift) != s_generation.load(std::memory_order_acquire))
        state = refresh();
    return qint32(quint32(state & 0xffffffffu));
}

void KVLog::setTraceValues(const QVariantMap& values)
{
    TraceState& s = traceState();
    std::lock_guard guard(s.lock);
    buildSnapshotLocked(s, values);
    // Bumping after the rebuild makes every cached key state stale.
    KVTraceKey::s_generation.fetch_add(1, std::memory_order_acq_rel);
}

void KVLog::setTraceValuesSource(std::function<QVariantMap()> source)
{
    TraceState& s = traceState();
    std::lock_guard guard(s.lock);
    s.source = std::move(source);
    // The next use reads the new source.
    s.built = false;
    KVTraceKey::s_generation.fetch_add(1, std::memory_order_acq_rel);
}

void KVLog::initializeTraceDefaultsDict()
{
    TraceState& s = traceState();
    std::function<QVariantMap()> source;
    {
        std::lock_guard guard(s.lock);
        source = s.source;
    }
    // Without a source nothing changes; the source itself runs without the lock held.
    if (source)
        setTraceValues(source());
}

bool KVLog::traceKeyIsEnabled(const QString& key)
{
    TraceState& s = traceState();
    ensureSnapshot(s);
    std::lock_guard guard(s.lock);
    return keyOnLocked(s, key);
}

bool KVLog::aTraceDefaultValueHasBeenActivated()
{
    TraceState& s = traceState();
    ensureSnapshot(s);
    std::lock_guard guard(s.lock);
    return s.anyActivated;
}

QStringList KVLog::activatedTraceDefaultsKeys()
{
    TraceState& s = traceState();
    ensureSnapshot(s);
    std::lock_guard guard(s.lock);
    return s.activated;
}

QVariantMap KVLog::traceDefaultsDict()
{
    TraceState& s = traceState();
    ensureSnapshot(s);
    std::lock_guard guard(s.lock);
    return s.snapshot;
}

// ---------------------------------------------------------------------------
// Callers

KVLogCaller KVLogCaller::instance(const void* object, const QString& className, const char* method)
{
    // A null object makes the caller NoInstance, and unknownObject does the same, so a null
    // pointer is never printed as an instance.
    KVLogCaller c;
    c.m_form = object ? Form::Instance : Form::NoInstance;
    c.m_object = object;
    c.m_className = className;
    c.m_method = method;
    return c;
}

KVLogCaller KVLogCaller::classObject(const QString& className, const char* method)
{
    KVLogCaller c;
    c.m_form = Form::ClassObject;
    c.m_className = className;
    c.m_method = method;
    return c;
}

KVLogCaller KVLogCaller::unknownObject(const void* object, const char* method)
{
    KVLogCaller c;
    c.m_form = object ? Form::UnknownObject : Form::NoInstance;
    c.m_object = object;
    c.m_method = method;
    return c;
}

KVLogCaller KVLogCaller::noInstance(const char* method)
{
    KVLogCaller c;
    c.m_form = Form::NoInstance;
    c.m_method = method;
    return c;
}

KVLogCaller KVLogCaller::function(const char* functionName)
{
    KVLogCaller c;
    c.m_form = Form::Function;
    c.m_method = functionName;
    return c;
}

namespace {

QString demangledName(const std::type_info& type)
{
    int status = 0;
    char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    // On failure the mangled name is kept; __cxa_demangle returns a malloc'ed buffer, so it is
    // released with free, which also accepts null.
    QString result = QString::fromUtf8(status == 0 && name ? name : type.name());
    std::free(name);
    return result;
}

QString pointerText(const void* p)
{
    return QString::asprintf("%p", p);
}

} // namespace

QString KVLogCaller::functionDescriptionStringForFunctionName(const char* name)
{
    if (!name || !*name)
        return QStringLiteral("<<no function name>>()");
    QString text = QString::fromUtf8(name);
    // A name containing ':' is taken as complete and only loses any path before its last '/'; a
    // plain name gets "()" appended, so "main" becomes "main()".
    if (text.contains(u':')) {
        const qsizetype slash = text.lastIndexOf(u'/');
        return slash >= 0 ? text.mid(slash + 1) : text;
    }
    return text + QStringLiteral("()");
}

QString KVLogCaller::className() const
{
    // For an instance, the meta-object's name comes first, then the demangled type, then the name
    // given at construction.
    if (m_form == Form::Instance) {
        if (m_metaObject)
            return QString::fromUtf8(m_metaObject->className());
        if (m_type)
            return demangledName(*m_type);
    }
    return m_className;
}

QString KVLogCaller::method() const
{
    return m_method ? QString::fromUtf8(m_method) : QString();
}

QString KVLogCaller::description() const
{
    const QString method = m_method && *m_method ? QString::fromUtf8(m_method) : QStringLiteral("<<no method>>");
    // An instance reads like "-[(Foo *)<pointer> save]", a class object like "+[Foo save]", and a
    // missing method name shows as "<<no method>>".
    switch (m_form) {
    case Form::None:
        return QString();
    case Form::Function:
        return functionDescriptionStringForFunctionName(m_method);
    case Form::Instance:
        return QStringLiteral("-[(") + className() + QStringLiteral(" *)") + pointerText(m_object) + u' ' + method
            + u']';
    case Form::ClassObject:
        return QStringLiteral("+[") + m_className + u' ' + method + u']';
    case Form::UnknownObject:
        return QStringLiteral("?[") + pointerText(m_object) + u' ' + method + u']';
    case Form::NoInstance:
        return QStringLiteral("[<<no instance>> ") + method + u']';
    }
    return QString();
}

// ---------------------------------------------------------------------------
// Conditions

KVLogCondition KVLogCondition::anyTraceKeyOf(const QList<KVTraceKey>& keys)
{
    KVLogCondition c(Kind::AnyTraceKeyOf);
    c.m_keys = keys;
    return c;
}

KVLogCondition KVLogCondition::allTraceKeysOf(const QList<KVTraceKey>& keys)
{
    KVLogCondition c(Kind::AllTraceKeysOf);
    c.m_keys = keys;
    return c;
}

bool KVLogCondition::passesSlow() const
{
    switch (m_kind) {
    case Kind::Always:
        return true;
    case Kind::TraceKey:
        // Single-key kinds fail when the condition has no key entry.
        return m_key.m_entry && m_key.isEnabled();
    case Kind::TraceKeyValue:
        return m_key.m_entry && m_key.integerValue() == m_number;
    case Kind::TraceKeyThreshold:
        return m_key.m_entry && m_key.integerValue() >= m_number;
    case Kind::AnyTraceKeyOf:
        for (const KVTraceKey& key : m_keys)
            if (key.isEnabled())
                return true;
        return false;
    case Kind::AllTraceKeysOf:
        // An empty key list never passes, for all-of just as for any-of.
        if (m_keys.isEmpty())
            return false;
        for (const KVTraceKey& key : m_keys)
            if (!key.isEnabled())
                return false;
        return true;
    case Kind::AnyTraceKey:
        // Passes when any Trace setting is on, whatever keys the condition holds.
        return KVLog::aTraceDefaultValueHasBeenActivated();
    }
    return false;
}

QString KVLogCondition::prefix() const
{
    switch (m_kind) {
    case Kind::Always:
        return QString();
    case Kind::TraceKey:
        return m_key.m_entry ? m_key.name() : QString();
    case Kind::TraceKeyValue:
        return m_key.m_entry ? m_key.name() + u'=' + QString::number(m_number) : QString();
    case Kind::TraceKeyThreshold:
        return m_key.m_entry ? m_key.name() + QStringLiteral(">=") + QString::number(m_number) : QString();
    case Kind::AnyTraceKeyOf: {
        QStringList on;
        // Only keys that are on right now are named, joined by '/', such as "TraceNet/TraceIO";
        // all-of names every key, joined by '+'.
        for (const KVTraceKey& key : m_keys)
            if (key.isEnabled())
                on << key.name();
        return on.join(u'/');
    }
    case Kind::AllTraceKeysOf: {
        QStringList all;
        for (const KVTraceKey& key : m_keys)
            all << key.name();
        return all.join(u'+');
    }
    case Kind::AnyTraceKey:
        return QString(kTracePrefix);
    }
    return QString();
}

// ---------------------------------------------------------------------------
// Entries

std::optional<QString> KVLog::logStringv(const KVLogCaller& caller, bool always, const KVLogCondition& condition,
                                         const KVLogFormat& format, const KVFormatArgs& arguments)
{
    // Nothing is logged when always is false, the format is missing or the condition fails. A
    // passing line reads prefix, ": ", caller description, a space and the message, such as
    // "TraceNet=2: +[Foo run] started".
    if (!always || format.isMissing() || !condition.passes())
        return std::nullopt;
    const QString prefix = condition.prefix();
    // The keys of an any-of test are read again for the prefix; when the
    // snapshot was rebuilt in between and none is on any more, no line.
    if (prefix.isEmpty() && condition.kind() == KVLogCondition::Kind::AnyTraceKeyOf)
        return std::nullopt;
    const QString message = kvFormatv(format.toString(), arguments);
    QString text;
    if (!prefix.isEmpty())
        text = prefix + QStringLiteral(": ");
    if (caller.hasCaller())
        text += caller.description() + u' ';
    text += message;
    return text;
}

void KVLog::logv(const KVLogCaller& caller, bool always, const KVLogCondition& condition, const KVLogFormat& format,
                 const KVFormatArgs& arguments)
{
    if (const auto text = logStringv(caller, always, condition, format, arguments))
        writeLine(*text);
}

void KVLog::logAlwaysText(bool always, const QString& text)
{
    // A null string is dropped, while an empty one still writes a prefixed blank line.
    if (always && !text.isNull())
        writeLine(text);
}

std::optional<QString> KVLog::logAlwaysString(bool always, const QString& text)
{
    if (!always || text.isNull())
        return std::nullopt;
    return text;
}

std::optional<QString> KVLog::logCallerString(const KVLogCaller& caller, bool always, const QString& text)
{
    if (!always || text.isNull())
        return std::nullopt;
    return caller.description() + u' ' + text;
}

void KVLog::logCallerText(const KVLogCaller& caller, bool always, const QString& text)
{
    if (const auto line = logCallerString(caller, always, text))
        writeLine(*line);
}

// ---------------------------------------------------------------------------
// Output

QString KVLog::processName()
{
    // Read once from the C library's short program name and kept for later calls.
    static const QString name = QString::fromLocal8Bit(program_invocation_short_name);
    return name;
}

QString KVLog::dateFormatterLong(const QDateTime& dateTime)
{
    return dateTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

QString KVLog::dateFormatterShort(const QDateTime& dateTime)
{
    return dateTime.toString(QStringLiteral("yyyyMMdd-HHmm"));
}

QString KVLog::logPrefix()
{
    // Unlike lines written through writeLine, this prefix carries no thread ID.
    return dateFormatterLong(QDateTime::currentDateTime()) + u' ' + processName() + u'['
        + QString::number(::getpid()) + QStringLiteral("]: ");
}

namespace {

struct RepeatFilter
{
    std::mutex lock;
    KVLogRepeatFilter filter;
};

RepeatFilter& repeatFilter()
{
    // Never freed: lines are written until exit, from every thread.
    static auto* filter = new RepeatFilter;
    return *filter;
}

void writePrefixedLine(const QString& text)
{
    // Each line carries the local time, process name, process ID and kernel thread ID, and ends
    // with a newline.
    const QString line = KVLog::dateFormatterLong(QDateTime::currentDateTime()) + u' ' + KVLog::processName() + u'['
        + QString::number(::getpid()) + u':' + QString::number(long(::syscall(SYS_gettid))) + QStringLiteral("] ")
        + text + u'\n';
    const QByteArray bytes = line.toUtf8();
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    // Written straight to descriptor 2, so a redirection by setOptionalLogFilePath applies at
    // once; partial writes resume where they stopped, EINTR retries, and any other error drops the
    // rest of the line.
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, p, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        p += written;
        left -= written;
    }
}

} // namespace

void KVLog::writeLine(const QString& text)
{
    RepeatFilter& repeats = repeatFilter();
    // Under the lock, so that a summary is written before the line after it.
    std::lock_guard guard(repeats.lock);
    // Every string the filter returns is written as its own line, in order.
    for (const QString& line : repeats.filter.filter(text))
        writePrefixedLine(line);
}

void KVLog::flushRepeatedLines()
{
    RepeatFilter& repeats = repeatFilter();
    std::lock_guard guard(repeats.lock);
    // Writes every line the filter's flush returns, under the same lock as ordinary lines.
    for (const QString& line : repeats.filter.flush())
        writePrefixedLine(line);
}

namespace {

struct FileOutput
{
    std::mutex lock;
    QString path;
    int savedStandardError = -1; // "serr"
};

FileOutput& fileOutput()
{
    static auto* output = new FileOutput;
    return *output;
}

} // namespace

void KVLog::setOptionalLogFilePath(const QString& path)
{
    FileOutput& out = fileOutput();
    std::lock_guard guard(out.lock);
    // The path is recorded even if the open below fails, and standard error then stays unchanged.
    // Only the first call saves the original descriptor, so after several redirections
    // clearLogFilePath still restores the original standard error.
    out.path = path;
    // The saved copy is close-on-exec so that programs started later do not
    // inherit it.
    if (out.savedStandardError == -1)
        out.savedStandardError = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    // Opened for appending, created with owner-only permissions if missing.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    // flock locks belong to the open file, so the lock survives closing fd and lasts while
    // descriptor 2 refers to the file; a failure to lock is ignored.
    if (fd >= 0) {
        // A shared lock for as long as standard error writes to the file: the
        // log housekeeping of every process leaves locked files alone.
        ::flock(fd, LOCK_SH | LOCK_NB);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
}

void KVLog::clearLogFilePath()
{
    FileOutput& out = fileOutput();
    std::lock_guard guard(out.lock);
    out.path.clear();
    // Without a saved copy, standard error was never redirected and only the path is cleared.
    if (out.savedStandardError != -1) {
        ::dup2(out.savedStandardError, STDERR_FILENO);
        ::close(out.savedStandardError);
        out.savedStandardError = -1;
    }
}

QString KVLog::optionalLogFilePath()
{
    FileOutput& out = fileOutput();
    std::lock_guard guard(out.lock);
    return out.path;
}

// Both accept their arguments and do nothing.
void NSDebugLog(const char*, ...) {}

void NSDebugLogv(const char*, va_list) {}
