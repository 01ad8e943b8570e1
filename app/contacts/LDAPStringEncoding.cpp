/*
 * Maps the numeric encoding codes of the settings to iconv charset names and converts between
 * those charsets and Qt strings. Unknown nonzero codes are kept by the constructor but behave as
 * UTF-8 everywhere, since find returns null for them. Each conversion opens and closes its own
 * iconv descriptor, so an instance holds only its code.
 */
#include "contacts/LDAPStringEncoding.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

namespace {

struct EncodingName
{
    quint32 code;
    const char* iconvName;
    const char* readableName;
};

constexpr EncodingName kEncodings[] = {
    {LDAPStringEncoding::kASCII, "ASCII", "ASCII"},
    {LDAPStringEncoding::kUTF8, "UTF-8", "UTF-8"},
    {LDAPStringEncoding::kISOLatin1, "ISO-8859-1", "ISO Latin 1"},
    {LDAPStringEncoding::kWindowsLatin1, "WINDOWS-1252", "Windows Latin 1"},
    {LDAPStringEncoding::kMacRoman, "MACINTOSH", "Mac OS Roman"},
};

const EncodingName* find(quint32 code)
{
    for (const EncodingName& encoding : kEncodings) {
        if (encoding.code == code)
            return &encoding;
    }
    return nullptr;
}

// Converts the whole input or nothing: an unconvertible character or an
// invalid byte sequence fails the conversion instead of truncating it.
std::optional<QByteArray> convert(const char* to, const char* from, const QByteArray& input)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == iconv_t(-1))
        return std::nullopt;
    // Four output bytes per input byte plus four, e.g. 44 bytes of room for 10 input bytes;
    // running out of room fails the call just as a bad character does.
    std::vector<char> output(size_t(input.size()) * 4 + 4);
    char* in = const_cast<char*>(input.constData());
    size_t inLeft = size_t(input.size());
    char* out = output.data();
    size_t outLeft = output.size();
    const size_t rc = iconv(cd, &in, &inLeft, &out, &outLeft);
    iconv_close(cd);
    if (rc == size_t(-1) || inLeft != 0)
        return std::nullopt;
    // The result length is the room used: the buffer size minus what is left in outLeft.
    return QByteArray(output.data(), qsizetype(output.size() - outLeft));
}

} // namespace

LDAPStringEncoding::LDAPStringEncoding(quint32 code) : m_code(code == 0 ? kUTF8 : code) {}

bool LDAPStringEncoding::isSupported(quint32 code) { return code == 0 || find(code) != nullptr; }

QString LDAPStringEncoding::name() const
{
    const EncodingName* encoding = find(m_code);
    return encoding ? QString::fromLatin1(encoding->readableName) : QStringLiteral("UTF-8");
}

const char* LDAPStringEncoding::iconvName() const
{
    const EncodingName* encoding = find(m_code);
    return encoding ? encoding->iconvName : "UTF-8";
}

std::optional<QByteArray> LDAPStringEncoding::encode(const QString& text) const
{
    const QByteArray utf8 = text.toUtf8();
    // UTF-8 and unknown codes return Qt's own UTF-8 as is, so encode never fails for them.
    if (find(m_code) == nullptr || m_code == kUTF8)
        return utf8;
    return convert(iconvName(), "UTF-8", utf8);
}

std::optional<QString> LDAPStringEncoding::decode(const QByteArray& bytes) const
{
    // Even for UTF-8 the bytes pass through iconv, so an invalid sequence yields nothing instead
    // of the replacement characters QString::fromUtf8 would insert.
    const std::optional<QByteArray> utf8
        = (find(m_code) == nullptr || m_code == kUTF8) ? convert("UTF-8", "UTF-8", bytes)
                                                        : convert("UTF-8", iconvName(), bytes);
    if (!utf8)
        return std::nullopt;
    return QString::fromUtf8(*utf8);
}
