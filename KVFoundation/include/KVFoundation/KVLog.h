#pragma once

// The trace-key logger. Every line of the system goes through KVLog: either
// unconditionally or only while a trace key (a user default whose name begins
// with "Trace") is on. A disabled trace line costs two relaxed atomic loads;
// its arguments are never formatted.
//
// A log entry is made of three independent choices:
//   caller     KVLogCaller::none(), KV_SELF / KV_CLASS(C) (caller-aware),
//              KV_FUNCTION (function name)
//   condition  KVLogCondition::always(), traceKey(k), traceKeyValue(k, v),
//              traceKeyThreshold(k, t), anyTraceKeyOf({..}), allTraceKeysOf({..}),
//              anyTraceKey()
//   result     KVLog::log... writes the line, KVLog::logString... returns it;
//              both with variadic arguments or an argument list (the ...v forms)
// Usage:
//   static const KVTraceKey kTraceLDAP("TraceLDAP");
//   KVLog::logForTraceKey(kTraceLDAP, "bound to %@", server);
//   KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceLDAP), "bound to %@", server);

#include "KVFoundation/KVFormat.h"

#include <QStringList>

#include <atomic>
#include <cstdarg>
#include <functional>
#include <optional>
#include <typeinfo>

class QMetaObject;

// A trace key, interned once: declare it as a constant (file scope or a
// function-local static) so that testing it needs no lookup by name.
class KVFOUNDATION_EXPORT KVTraceKey
{
public:
    struct Entry;

    KVTraceKey(const char* name);
    KVTraceKey(const QString& name);

    const QString& name() const;
    // The boolean rule of the settings values: "YES" in any case or a leading
    // integer other than 0. Only names beginning with "Trace" can be on.
    bool isEnabled() const
    {
        const quint64 state = m_entry->state.load(std::memory_order_acquire);
        if ((state >> kGenerationShift) == s_generation.load(std::memory_order_acquire))
            return state & kOnBit;
        return refresh() & kOnBit;
    }
    // The leading integer of the value, 0 when unset or without one.
    qint32 integerValue() const;

    // Internal: the per-key cached state.
    struct Entry
    {
        QString name;
        std::atomic<quint64> state { 0 };
    };

private:
    friend class KVLog;
    friend class KVLogCondition;
    // A missing key: never on (only KVLogCondition builds one).
    KVTraceKey() = default;

    static constexpr int kGenerationShift = 33;
    static constexpr quint64 kOnBit = quint64(1) << 32;
    static std::atomic<quint64> s_generation;

    quint64 refresh() const;

    Entry* m_entry = nullptr;
};

// Who writes a line: turned into the text in front of the message.
class KVFOUNDATION_EXPORT KVLogCaller
{
public:
    // Pointer-sized so that a caller built on the stack has no padding; a
    // disabled line then costs no partial-store stall when it is destroyed.
    enum class Form : quintptr { None, Instance, ClassObject, UnknownObject, NoInstance, Function };

    static KVLogCaller none() { return KVLogCaller(); }
    // "-[(C *)P method]"
    static KVLogCaller instance(const void* object, const QString& className, const char* method);
    // "+[C method]"
    static KVLogCaller classObject(const QString& className, const char* method);
    // "?[P method]": an object that reports no class
    static KVLogCaller unknownObject(const void* object, const char* method);
    // "[<<no instance>> method]"
    static KVLogCaller noInstance(const char* method);
    // "name()" or, for a name containing ':', the name without its path
    static KVLogCaller function(const char* functionName);

    // The caller-aware form for "this": the class name is the object's dynamic
    // class (its meta-object for QObjects, else its C++ type), found only when a
    // line is actually written.
    template<typename T> static KVLogCaller self(const T* object, const char* method)
    {
        KVLogCaller c;
        if (!object) {
            c.m_form = Form::NoInstance;
        } else {
            c.m_form = Form::Instance;
            c.m_object = static_cast<const void*>(object);
            if constexpr (requires { object->metaObject(); })
                c.m_metaObject = object->metaObject();
            else if constexpr (std::is_polymorphic_v<T>)
                c.m_type = &typeid(*object);
            else
                c.m_type = &typeid(T);
        }
        c.m_method = method;
        return c;
    }

    Form form() const { return m_form; }
    bool hasCaller() const { return m_form != Form::None; }
    // The caller's class name (empty without one) and the operation or
    // function name (empty without one).
    QString className() const;
    QString method() const;
    // methodDescriptionStringForCaller / functionDescriptionStringForFunctionName
    QString description() const;

    static QString methodDescriptionStringForCaller(const KVLogCaller& caller)
    {
        return caller.description();
    }
    static QString functionDescriptionStringForFunctionName(const char* name);

private:
    Form m_form = Form::None;
    const void* m_object = nullptr;
    const QMetaObject* m_metaObject = nullptr;
    const std::type_info* m_type = nullptr;
    QString m_className;
    const char* m_method = nullptr;
};

#define KV_SELF ::KVLogCaller::self(this, __func__)
#define KV_CLASS(ClassName) ::KVLogCaller::classObject(QStringLiteral(#ClassName), __func__)
#define KV_FUNCTION ::KVLogCaller::function(__func__)

// When a line is written, and the text that names the condition.
class KVFOUNDATION_EXPORT KVLogCondition
{
public:
    // Pointer-sized for the same reason as KVLogCaller::Form.
    enum class Kind : quintptr {
        Always,
        TraceKey,
        TraceKeyValue,
        TraceKeyThreshold,
        AnyTraceKeyOf,
        AllTraceKeysOf,
        AnyTraceKey
    };

    static KVLogCondition always() { return KVLogCondition(Kind::Always); }
    static KVLogCondition traceKey(const KVTraceKey& key) { return KVLogCondition(Kind::TraceKey, &key); }
    static KVLogCondition traceKeyValue(const KVTraceKey& key, qint64 value)
    {
        return KVLogCondition(Kind::TraceKeyValue, &key, value);
    }
    static KVLogCondition traceKeyThreshold(const KVTraceKey& key, qint64 threshold)
    {
        return KVLogCondition(Kind::TraceKeyThreshold, &key, threshold);
    }
    // The same with a key that may be missing (a null pointer never passes).
    static KVLogCondition traceKey(const KVTraceKey* key) { return KVLogCondition(Kind::TraceKey, key); }
    static KVLogCondition traceKeyValue(const KVTraceKey* key, qint64 value)
    {
        return KVLogCondition(Kind::TraceKeyValue, key, value);
    }
    static KVLogCondition traceKeyThreshold(const KVTraceKey* key, qint64 threshold)
    {
        return KVLogCondition(Kind::TraceKeyThreshold, key, threshold);
    }
    static KVLogCondition anyTraceKeyOf(const QList<KVTraceKey>& keys);
    static KVLogCondition allTraceKeysOf(const QList<KVTraceKey>& keys);
    static KVLogCondition anyTraceKey() { return KVLogCondition(Kind::AnyTraceKey); }

    // Whether the line passes. With a missing key (a null pointer) it never does.
    bool passes() const
    {
        switch (m_kind) {
        case Kind::Always:
            return true;
        case Kind::TraceKey:
            return m_key.m_entry && m_key.isEnabled();
        default:
            return passesSlow();
        }
    }
    Kind kind() const { return m_kind; }
    // The text put before the message ("TraceLDAP", "TraceX=3", "Trace", ...);
    // empty for Always. Only meaningful when passes() is true.
    QString prefix() const;

private:
    // The key is kept by value (an interned entry), so a condition built from
    // a temporary key stays valid.
    explicit KVLogCondition(Kind kind, const KVTraceKey* key = nullptr, qint64 number = 0)
        : m_kind(kind), m_number(number)
    {
        if (key)
            m_key = *key;
    }
    bool passesSlow() const;

    Kind m_kind;
    KVTraceKey m_key;
    qint64 m_number = 0;
    QList<KVTraceKey> m_keys;
};

// A format that may be missing (a missing format writes nothing).
class KVFOUNDATION_EXPORT KVLogFormat
{
public:
    KVLogFormat(std::nullptr_t) { }
    KVLogFormat(const char* utf8) : m_utf8(utf8) { }
    KVLogFormat(const QString& text) : m_text(text), m_isText(!text.isNull()) { }
    bool isMissing() const { return !m_utf8 && !m_isText; }
    QString toString() const { return m_isText ? m_text : QString::fromUtf8(m_utf8); }

private:
    const char* m_utf8 = nullptr;
    QString m_text;
    bool m_isText = false;
};

// How many log files the housekeeping at start keeps: files younger than
// the days, at most the count, at most the megabytes together.
struct KVLogFileLimits
{
    qint64 days = 7;
    qint64 count = 5;
    qint64 megabytes = 100;
};

class KVFOUNDATION_EXPORT KVLog
{
public:
    // --- the general entry: caller x always-flag x condition x format -------
    static std::optional<QString> logStringv(const KVLogCaller& caller, bool always,
        const KVLogCondition& condition, const KVLogFormat& format, const KVFormatArgs& arguments);
    static void logv(const KVLogCaller& caller, bool always, const KVLogCondition& condition,
        const KVLogFormat& format, const KVFormatArgs& arguments);

    // The gate is inlined at every call site so that a line that does not
    // pass costs only its test; collecting and formatting the arguments is
    // kept out of line.
    template<typename... Args>
    static std::optional<QString> logString(const KVLogCaller& caller, bool always,
        const KVLogCondition& condition, const KVLogFormat& format, Args&&... args)
    {
        if (!always || format.isMissing() || !condition.passes())
            return std::nullopt;
        return logStringPassed(caller, condition, format, std::forward<Args>(args)...);
    }

    template<typename... Args>
    Q_ALWAYS_INLINE static void log(const KVLogCaller& caller, bool always, const KVLogCondition& condition,
        const KVLogFormat& format, Args&&... args)
    {
        if (!always || format.isMissing() || !condition.passes()) [[likely]]
            return;
        logPassed(caller, condition, format, std::forward<Args>(args)...);
    }

    // --- the named forms: logAlways:..., logSelf:method:logAlways:..., logFunctionName:logAlways:...
    template<typename... Args>
    Q_ALWAYS_INLINE static void logAlways(
        bool always, const KVLogCondition& condition, const KVLogFormat& format, Args&&... args)
    {
        log(KVLogCaller::none(), always, condition, format, std::forward<Args>(args)...);
    }
    template<typename... Args>
    Q_ALWAYS_INLINE static void logSelf(const KVLogCaller& caller, bool always,
        const KVLogCondition& condition, const KVLogFormat& format, Args&&... args)
    {
        log(caller, always, condition, format, std::forward<Args>(args)...);
    }
    template<typename... Args>
    Q_ALWAYS_INLINE static void logFunctionName(const KVLogCaller& caller, bool always,
        const KVLogCondition& condition, const KVLogFormat& format, Args&&... args)
    {
        log(caller, always, condition, format, std::forward<Args>(args)...);
    }
    // logFunctionName with the function's own name (for example __func__).
    template<typename... Args>
    Q_ALWAYS_INLINE static void logFunctionName(const char* functionName, bool always,
        const KVLogCondition& condition, const KVLogFormat& format, Args&&... args)
    {
        log(KVLogCaller::function(functionName), always, condition, format, std::forward<Args>(args)...);
    }

    // --- short members (always-flag true, no caller) ------------------------
    template<typename... Args>
    Q_ALWAYS_INLINE static void logWithFormat(const KVLogFormat& format, Args&&... args)
    {
        log(KVLogCaller::none(), true, KVLogCondition::always(), format, std::forward<Args>(args)...);
    }
    template<typename... Args>
    static std::optional<QString> logStringWithFormat(const KVLogFormat& format, Args&&... args)
    {
        return logString(
            KVLogCaller::none(), true, KVLogCondition::always(), format, std::forward<Args>(args)...);
    }
    static void logWithFormatv(const KVLogFormat& format, const KVFormatArgs& arguments)
    {
        logv(KVLogCaller::none(), true, KVLogCondition::always(), format, arguments);
    }
    static std::optional<QString> logStringWithFormatv(
        const KVLogFormat& format, const KVFormatArgs& arguments)
    {
        return logStringv(KVLogCaller::none(), true, KVLogCondition::always(), format, arguments);
    }
    template<typename... Args>
    static std::optional<QString> logStringForTraceKey(
        const KVTraceKey& key, const KVLogFormat& format, Args&&... args)
    {
        return logString(
            KVLogCaller::none(), true, KVLogCondition::traceKey(key), format, std::forward<Args>(args)...);
    }
    template<typename... Args>
    Q_ALWAYS_INLINE static void logForTraceKey(
        const KVTraceKey& key, const KVLogFormat& format, Args&&... args)
    {
        log(KVLogCaller::none(), true, KVLogCondition::traceKey(key), format, std::forward<Args>(args)...);
    }
    template<typename... Args>
    Q_ALWAYS_INLINE static void logForTraceKeyValue(
        const KVTraceKey& key, qint64 value, const KVLogFormat& format, Args&&... args)
    {
        log(KVLogCaller::none(), true, KVLogCondition::traceKeyValue(key, value), format,
            std::forward<Args>(args)...);
    }
    template<typename... Args>
    Q_ALWAYS_INLINE static void logForTraceKeyThreshold(
        const KVTraceKey& key, qint64 threshold, const KVLogFormat& format, Args&&... args)
    {
        log(KVLogCaller::none(), true, KVLogCondition::traceKeyThreshold(key, threshold), format,
            std::forward<Args>(args)...);
    }
    template<typename... Args>
    Q_ALWAYS_INLINE static void logForAnyTraceKeyOf(
        const QList<KVTraceKey>& keys, const KVLogFormat& format, Args&&... args)
    {
        log(KVLogCaller::none(), true, KVLogCondition::anyTraceKeyOf(keys), format,
            std::forward<Args>(args)...);
    }
    template<typename... Args>
    Q_ALWAYS_INLINE static void logForAllTraceKeysOf(
        const QList<KVTraceKey>& keys, const KVLogFormat& format, Args&&... args)
    {
        log(KVLogCaller::none(), true, KVLogCondition::allTraceKeysOf(keys), format,
            std::forward<Args>(args)...);
    }
    template<typename... Args>
    Q_ALWAYS_INLINE static void logForAnyTraceKey(const KVLogFormat& format, Args&&... args)
    {
        log(KVLogCaller::none(), true, KVLogCondition::anyTraceKey(), format, std::forward<Args>(args)...);
    }

    // --- plain texts --------------------------------------------------------
    // logAlways:log: writes the text (one write, "%" left as it is).
    static void logAlwaysText(bool always, const QString& text);
    static std::optional<QString> logAlwaysString(bool always, const QString& text);
    // log: / logString:
    static void logText(const QString& text) { logAlwaysText(true, text); }
    static std::optional<QString> logStringText(const QString& text) { return logAlwaysString(true, text); }
    // logSelf:method:logAlways:log: and logFunctionName:logAlways:log: ("%@ %@", caller, text)
    static void logCallerText(const KVLogCaller& caller, bool always, const QString& text);
    static std::optional<QString> logCallerString(
        const KVLogCaller& caller, bool always, const QString& text);

    // --- trace-key queries --------------------------------------------------
    // The settings hand the logger their trace values: every value whose key
    // begins with "Trace" becomes the snapshot that trace keys are tested
    // against (the logger knows no settings store). The source is where the
    // snapshot is rebuilt from on first use and by
    // initializeTraceDefaultsDict(); the standard settings install it.
    static void setTraceValues(const QVariantMap& values);
    static void setTraceValuesSource(std::function<QVariantMap()> source);
    // Rebuilds the snapshot from the source (changes of the settings count
    // from here on).
    static void initializeTraceDefaultsDict();
    static bool traceKeyIsEnabled(const QString& key);
    static bool aTraceDefaultValueHasBeenActivated();
    static QStringList activatedTraceDefaultsKeys();
    static QStringList activatedTraceDefaultKeys() { return activatedTraceDefaultsKeys(); }
    // The snapshot's values (for the diagnostics window and tests).
    static QVariantMap traceDefaultsDict();

    // --- prefix and date formats --------------------------------------------
    // "yyyy-MM-dd HH:mm:ss.SSS processname[pid]: "
    static QString logPrefix();
    static QString dateFormatterLong(const QDateTime& dateTime);
    static QString dateFormatterShort(const QDateTime& dateTime);
    static QString processName();

    // --- output to a file ---------------------------------------------------
    static void setOptionalLogFilePath(const QString& path);
    static void clearLogFilePath();
    static QString optionalLogFilePath();

    // --- log file housekeeping (see KVLogFiles.cpp) --------------------------
    static QString standardLogFolder();
    static QString standardNewLogFileNameForLoggingToFolder(const QString& folder);
    static QString standardLogFilePath();
    static bool setLogFilePath(const QString& path, bool createFolder);
    static void removeLogfilesOlderThan(const QDateTime& date, const QString& folder);
    static void removeOldLogfilesFromFolder(const QString& folder, quint64 keepingTheNewest);
    // Removes the oldest log files of this program until the folder's log
    // files take no more than the given bytes; the file this process writes
    // is never removed.
    static void removeLogfilesBeyondTotalSize(const QString& folder, qint64 maximumBytes);
    // The three removals as the application runs them at start, with the
    // limits the settings give (UserDefaults::logFileLimits()).
    static void removeOldLogfiles(const QString& folder, const KVLogFileLimits& limits);
    static constexpr qint64 kDefaultDaysToKeep = 7;
    static constexpr qint64 kMaximumDaysToKeep = 3650;
    static constexpr qint64 kDefaultCountToKeep = 5;
    static constexpr qint64 kMaximumCountToKeep = 100000;
    static constexpr qint64 kDefaultTotalMegabytes = 100;
    static constexpr qint64 kMaximumTotalMegabytes = 100000;

    // Writes one finished line to standard error with the platform prefix
    // (time stamp, process name, [pid:tid]) in a single write(2). A line that
    // repeats one written less than a second ago is counted instead and
    // summed up later as "<text> (repeated N times)" (KVLogRepeatFilter).
    static void writeLine(const QString& text);
    // Writes the summaries of lines repeated so far now; a program calls it
    // before it ends so that no count is lost.
    static void flushRepeatedLines();

private:
    template<typename... Args>
    Q_NEVER_INLINE static std::optional<QString> logStringPassed(
        const KVLogCaller& caller, const KVLogCondition& condition, const KVLogFormat& format, Args&&... args)
    {
        return logStringv(
            caller, true, condition, format, KVFormatArgs { KVFormatArg(std::forward<Args>(args))... });
    }
    template<typename... Args>
    Q_NEVER_INLINE static void logPassed(
        const KVLogCaller& caller, const KVLogCondition& condition, const KVLogFormat& format, Args&&... args)
    {
        logv(caller, true, condition, format, KVFormatArgs { KVFormatArg(std::forward<Args>(args))... });
    }
};

// Accept-and-ignore debugging hooks.
KVFOUNDATION_EXPORT void NSDebugLog(const char* format, ...);
KVFOUNDATION_EXPORT void NSDebugLogv(const char* format, va_list arguments);
