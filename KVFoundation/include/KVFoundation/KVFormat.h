#pragma once

// printf-style formatting with the conversions the system's log texts and
// user-visible formats are written in: %@ (any object as text), %d %i %ld %lld
// %u %lu %x %X %o %f %e %g %.0f %s %c %C %p %%, widths, precisions, flags and
// positional arguments ("%1$@"). Texts are copied from their sources unchanged
// and filled from ordinary C++ values.

#include "KVFoundation/KVFoundationExport.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

template<typename T>
concept KVDescribable = requires(const T& t) {
    { t.description() } -> std::convertible_to<QString>;
};

// One argument of a format. Holds the value in the form that the conversions
// need; %@ turns numbers into their decimal text, %d reads a text's leading
// integer, so a mismatch between a conversion and an argument never crashes.
class KVFOUNDATION_EXPORT KVFormatArg
{
public:
    enum class Kind { Null, Signed, Unsigned, Real, Text, Pointer, Character };

    KVFormatArg() = default;
    KVFormatArg(bool v) : m_kind(Kind::Signed), m_signed(v ? 1 : 0) {}
    KVFormatArg(char v) : m_kind(Kind::Character), m_unsigned(static_cast<unsigned char>(v)) {}
    KVFormatArg(QChar v) : m_kind(Kind::Character), m_unsigned(v.unicode()) {}
    KVFormatArg(signed char v) : m_kind(Kind::Signed), m_signed(v) {}
    KVFormatArg(short v) : m_kind(Kind::Signed), m_signed(v) {}
    KVFormatArg(int v) : m_kind(Kind::Signed), m_signed(v) {}
    KVFormatArg(long v) : m_kind(Kind::Signed), m_signed(v) {}
    KVFormatArg(long long v) : m_kind(Kind::Signed), m_signed(v) {}
    KVFormatArg(unsigned char v) : m_kind(Kind::Unsigned), m_unsigned(v) {}
    KVFormatArg(unsigned short v) : m_kind(Kind::Unsigned), m_unsigned(v) {}
    KVFormatArg(unsigned int v) : m_kind(Kind::Unsigned), m_unsigned(v) {}
    KVFormatArg(unsigned long v) : m_kind(Kind::Unsigned), m_unsigned(v) {}
    KVFormatArg(unsigned long long v) : m_kind(Kind::Unsigned), m_unsigned(v) {}
    KVFormatArg(float v) : m_kind(Kind::Real), m_real(v) {}
    KVFormatArg(double v) : m_kind(Kind::Real), m_real(v) {}
    KVFormatArg(const QString& v) : m_kind(Kind::Text), m_text(v) {}
    KVFormatArg(QStringView v) : m_kind(Kind::Text), m_text(v.toString()) {}
    KVFormatArg(QLatin1StringView v) : m_kind(Kind::Text), m_text(v) {}
    KVFormatArg(const QByteArray& v) : m_kind(Kind::Text), m_text(QString::fromUtf8(v)) {}
    KVFormatArg(const char* v);
    KVFormatArg(const std::string& v) : m_kind(Kind::Text), m_text(QString::fromStdString(v)) {}
    KVFormatArg(std::string_view v) : m_kind(Kind::Text), m_text(QString::fromUtf8(v.data(), qsizetype(v.size()))) {}
    KVFormatArg(const QStringList& v);
    KVFormatArg(const QVariant& v);
    KVFormatArg(const void* v) : m_kind(Kind::Pointer), m_pointer(v) {}
    KVFormatArg(std::nullptr_t) : m_kind(Kind::Null) {}
    template<KVDescribable T>
    KVFormatArg(const T& v) : m_kind(Kind::Text), m_text(v.description()) {}
    template<KVDescribable T>
    KVFormatArg(const T* v) : m_kind(v ? Kind::Text : Kind::Null), m_text(v ? QString(v->description()) : QString()) {}
    template<typename T>
    requires(!KVDescribable<T> && !std::is_same_v<std::remove_cv_t<T>, char>)
    KVFormatArg(T* v) : m_kind(Kind::Pointer), m_pointer(static_cast<const void*>(v)) {}
    template<typename T>
    KVFormatArg(const std::optional<T>& v) : KVFormatArg(v ? KVFormatArg(*v) : KVFormatArg()) {}

    Kind kind() const { return m_kind; }
    qint64 toSigned() const;
    quint64 toUnsigned() const;
    double toReal() const;
    // The text that %@ writes: "(null)" for a missing value.
    QString toText() const;
    const void* toPointer() const { return m_pointer; }

private:
    Kind m_kind = Kind::Null;
    qint64 m_signed = 0;
    quint64 m_unsigned = 0;
    double m_real = 0.0;
    QString m_text;
    const void* m_pointer = nullptr;
};

using KVFormatArgs = QList<KVFormatArg>;

// A text made only when a format is filled: a log line that does not pass its
// trace key never calls the function.
//   KVLog::logForTraceKey(kTrace, "strings: %@", kvLazy([&] { return strings.join(u';'); }));
template<typename F>
struct KVLazyText
{
    F make;
    QString description() const { return make(); }
};

template<typename F>
KVLazyText<F> kvLazy(F make)
{
    return KVLazyText<F>{std::move(make)};
}

// Fills a format with an argument list. Conversions without an argument write
// nothing; extra arguments are ignored.
KVFOUNDATION_EXPORT QString kvFormatv(QStringView format, const KVFormatArgs& args);

inline QString kvFormatv(const char* format, const KVFormatArgs& args)
{
    return kvFormatv(QString::fromUtf8(format), args);
}

template<typename... Args>
QString kvFormat(const QString& format, Args&&... args)
{
    return kvFormatv(QStringView(format), KVFormatArgs{KVFormatArg(std::forward<Args>(args))...});
}

template<typename... Args>
QString kvFormat(const char* format, Args&&... args)
{
    return kvFormatv(QString::fromUtf8(format), KVFormatArgs{KVFormatArg(std::forward<Args>(args))...});
}
