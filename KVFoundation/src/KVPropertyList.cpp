/*
 * Converts between QVariant values and property lists, using libplist for parsing and XML output.
 * Before libplist touches the input, reading checks its signature and nesting depth. It then turns
 * the node tree into booleans, 64-bit integers, doubles, strings, byte arrays, local date-times,
 * lists and maps; writing maps the same types back and emits XML. Each failure becomes a readable
 * message, either in ReadResult.error or through the optional error pointer. readFile and
 * writeFile add file handling around fromData and toXml.
 */
#include "KVFoundation/KVPropertyList.h"

#include "KVFoundation/KVAtomicFile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>
#include <QXmlStreamReader>

#include <plist/plist.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Property-list dates count seconds from 2001-01-01 00:00:00 UTC.
const QDateTime& referenceDate()
{
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return date;
}

// Lets PlistPtr free a root node, and with it the whole tree, when it leaves scope; a null node is
// ignored.
struct PlistDeleter
{
    void operator()(void* node) const
    {
        if (node)
            plist_free(static_cast<plist_t>(node));
    }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// Shared by the pre-parse checks and both converters; the root is depth 0.
constexpr int kMaxDepth = 512;

// libplist only says that an XML property list is malformed; the XML reader
// names the fault and its line, which is what a user needs to mend the file.
QString xmlFault(const QByteArray& data)
{
    QXmlStreamReader reader(data);
    // The whole document is scanned so the first error is found wherever it lies. No error gives
    // an empty string, and the caller then uses its generic message.
    while (!reader.atEnd())
        reader.readNext();
    if (!reader.hasError())
        return QString();
    return QStringLiteral("%1 (line %2)").arg(reader.errorString()).arg(reader.lineNumber());
}

QVariant toVariant(plist_t node, int depth, QString& error)
{
    // Once error is set, the enclosing array and dictionary loops stop, so a too-deep value leaves
    // a partial result alongside the message.
    if (depth > kMaxDepth) {
        error = QStringLiteral("the property list is nested too deeply");
        return QVariant();
    }
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return QVariant(bool(value));
    }
    case PLIST_UINT: {
        uint64_t value = 0;
        // For example, 2^64 − 1 reads back as qint64 −1, which has the same 64-bit pattern.
        plist_get_uint_val(node, &value);
        // Integers are kept as their 64-bit pattern; the XML writer marks
        // values above the signed range, everything else is signed.
        return QVariant(qint64(value));
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return QVariant(value);
    }
    case PLIST_STRING: {
        char* value = nullptr;
        plist_get_string_val(node, &value);
        // libplist hands over an allocated copy that is freed here; a null value becomes an empty
        // string.
        QString text = QString::fromUtf8(value ? value : "");
        free(value);
        return QVariant(text);
    }
    case PLIST_KEY: {
        char* value = nullptr;
        plist_get_key_val(node, &value);
        QString text = QString::fromUtf8(value ? value : "");
        free(value);
        return QVariant(text);
    }
    case PLIST_DATA: {
        char* value = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &value, &length);
        // The length comes from libplist, so embedded zero bytes are kept.
        QByteArray data(value ? value : "", qsizetype(length));
        free(value);
        return QVariant(data);
    }
    case PLIST_DATE: {
        int32_t sec = 0;
        int32_t usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // sec = 1 and usec = 500000 give 1500 ms, which is 2001-01-01 00:00:01.5 UTC, returned in
        // local time. Precision below a millisecond is dropped.
        return QVariant(referenceDate().addMSecs(qint64(sec) * 1000 + usec / 1000).toLocalTime());
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t n = plist_array_get_size(node);
        list.reserve(n);
        for (uint32_t i = 0; i < n && error.isEmpty(); ++i)
            list.append(toVariant(plist_array_get_item(node, i), depth + 1, error));
        return QVariant(list);
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        while (iter && error.isEmpty()) {
            char* key = nullptr;
            plist_t value = nullptr;
            // A null key marks the end of the dictionary; the iterator itself is plain memory and
            // is released with free below.
            plist_dict_next_item(node, iter, &key, &value);
            if (!key)
                break;
            map.insert(QString::fromUtf8(key), toVariant(value, depth + 1, error));
            free(key);
        }
        free(iter);
        return QVariant(map);
    }
    case PLIST_UID: {
        // A UID comes back as a plain integer, so after reading it cannot be told apart from
        // PLIST_UINT.
        uint64_t value = 0;
        plist_get_uid_val(node, &value);
        return QVariant(qint64(value));
    }
    default:
        // Other node types give an invalid QVariant. At the root, fromData reports that as holding
        // no value; inside a container it stays as an invalid element.
        return QVariant();
    }
}

plist_t fromVariant(const QVariant& value, int depth, QString& error)
{
    if (depth > kMaxDepth) {
        error = QStringLiteral("the value is nested too deeply");
        return nullptr;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
        return plist_new_bool(value.toBool());
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        // Every integer type is written through its signed 64-bit value as a libplist uint,
        // matching how reading keeps the bit pattern.
        return plist_new_uint(uint64_t(value.toLongLong()));
    case QMetaType::Double:
    case QMetaType::Float:
        return plist_new_real(value.toDouble());
    case QMetaType::QString:
        return plist_new_string(value.toString().toUtf8().constData());
    case QMetaType::QByteArray: {
        const QByteArray data = value.toByteArray();
        return plist_new_data(data.constData(), uint64_t(data.size()));
    }
    case QMetaType::QDateTime: {
        const qint64 ms = referenceDate().msecsTo(value.toDateTime());
        // Seconds round toward minus infinity so the microsecond part stays between 0 and 999000.
        // ms = −1500 gives sec = −2 and usec = 500000; ms = 1500 gives sec = 1 and usec = 500000.
        const qint64 sec = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
        return plist_new_date(int32_t(sec), int32_t((ms - sec * 1000) * 1000));
    }
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        plist_t array = plist_new_array();
        const QVariantList list = value.toList();
        for (const QVariant& element : list) {
            // A failed child has already set error; the partly built container is freed and null
            // is returned upward.
            plist_t item = fromVariant(element, depth + 1, error);
            if (!item) {
                plist_free(array);
                return nullptr;
            }
            plist_array_append_item(array, item);
        }
        return array;
    }
    case QMetaType::QVariantMap:
    // A hash goes through toMap, so its keys are written in sorted order.
    case QMetaType::QVariantHash: {
        plist_t dict = plist_new_dict();
        const QVariantMap map = value.toMap();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            plist_t item = fromVariant(it.value(), depth + 1, error);
            if (!item) {
                plist_free(dict);
                return nullptr;
            }
            // The dictionary takes ownership of item, so item is not freed here.
            plist_dict_set_item(dict, it.key().toUtf8().constData(), item);
        }
        return dict;
    }
    default:
        error = QStringLiteral("a value of type %1 cannot be stored in a property list")
                    .arg(QString::fromLatin1(value.typeName() ? value.typeName() : "(invalid)"));
        return nullptr;
    }
}

// libplist's parsers and its free function recurse once per nesting level;
// a hostile file nested a hundred thousand levels deep would overflow the
// stack inside the library. Both checks below run before libplist sees the
// data and are deliberately conservative.

// Counts the nesting of <array> and <dict> elements of an XML property list.
bool xmlNestingWithin(const QByteArray& data, int maxDepth)
{
    // Only the tag names array and dict count, and only when followed by '>' or whitespace, so
    // <dictionary> is ignored. A closing tag lowers the depth, and <array/> leaves it unchanged.
    // <dict><array><string/></array></dict> peaks at depth 2.
    int depth = 0;
    const char* p = data.constData();
    const char* end = p + data.size();
    while ((p = static_cast<const char*>(memchr(p, '<', size_t(end - p)))) != nullptr) {
        ++p;
        const bool closing = p < end && *p == '/';
        const char* name = closing ? p + 1 : p;
        qsizetype length = 0;
        if (end - name >= 5 && memcmp(name, "array", 5) == 0)
            length = 5;
        else if (end - name >= 4 && memcmp(name, "dict", 4) == 0)
            length = 4;
        // A name that ends exactly at the end of the data has no following character to test, so
        // it is skipped.
        if (!length || name + length >= end)
            continue;
        const char next = name[length];
        if (next != '>' && next != ' ' && next != '\t' && next != '\n' && next != '\r')
            continue;
        if (closing) {
            --depth;
            continue;
        }
        const char* close = static_cast<const char*>(memchr(name, '>', size_t(end - name)));
        if (close && close[-1] == '/')
            continue; // <array/>
        if (++depth > maxDepth)
            return false;
    }
    return true;
}

quint64 readBigEndian(const uchar* p, int size)
{
    // Bytes 01 02 with size 2 give 0x0102 = 258; size is between 1 and 8 at every call here.
    quint64 value = 0;
    for (int i = 0; i < size; ++i)
        value = (value << 8) | p[i];
    return value;
}

// Walks the object graph of a binary property list without recursion and
// answers whether its longest chain of containers stays within maxDepth (a
// cycle never does). Malformed tables answer true: libplist rejects those
// itself without recursing.
bool binaryNestingWithin(const QByteArray& data, int maxDepth)
{
    const auto* bytes = reinterpret_cast<const uchar*>(data.constData());
    const quint64 size = quint64(data.size());
    // The data is too small to hold an 8-byte header and the 32-byte trailer.
    if (size < 8 + 32)
        return true;
    const uchar* trailer = bytes + size - 32;
    // In the trailer, byte 6 is the offset-table entry size and byte 7 the object-reference size.
    // Three 8-byte big-endian numbers follow: the object count, the top object index and the
    // offset-table position.
    const int offsetSize = trailer[6];
    const int refSize = trailer[7];
    const quint64 count = readBigEndian(trailer + 8, 8);
    const quint64 top = readBigEndian(trailer + 16, 8);
    const quint64 table = readBigEndian(trailer + 24, 8);
    // The last test keeps every offset-table entry inside the data, so reading table + object *
    // offsetSize stays in bounds for any object below count.
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8 || count == 0 || count > size
        || top >= count || table >= size || count * quint64(offsetSize) > size - table)
        return true;
    auto children = [&](quint64 object, QList<quint64>& out) {
        out.clear();
        const quint64 offset = readBigEndian(bytes + table + object * quint64(offsetSize), offsetSize);
        if (offset >= size)
            return;
        const uchar marker = bytes[offset];
        // High nibbles 0xA, 0xB, 0xC and 0xD mark container objects; anything else has no
        // children. The low nibble is the element count, so 0xA3 is an array of three.
        const int type = marker >> 4;
        if (type != 0xA && type != 0xB && type != 0xC && type != 0xD)
            return;
        quint64 n = marker & 0xF;
        quint64 at = offset + 1;
        // A count nibble of 0xF means the real count follows as an integer object whose low two
        // bits give its byte width; for example, 0x11 is followed by two bytes.
        if (n == 0xF) {
            if (at >= size || (bytes[at] >> 4) != 0x1)
                return;
            const int intSize = 1 << (bytes[at] & 0x3);
            if (at + 1 + quint64(intSize) > size)
                return;
            n = readBigEndian(bytes + at + 1, intSize);
            at += 1 + quint64(intSize);
        }
        if (type == 0xD)
            n *= 2;
        if (n > size || at + n * quint64(refSize) > size)
            return;
        for (quint64 i = 0; i < n; ++i) {
            const quint64 ref = readBigEndian(bytes + at + i * quint64(refSize), refSize);
            // References beyond the object count are dropped rather than followed.
            if (ref < count)
                out.append(ref);
        }
    };
    // Longest path by depth-first search with memoised heights.
    enum : qint32 { Unvisited = -1, InProgress = -2 };
    // An object's height is the longest chain of containers below it: a leaf has 0, and an array
    // holding a leaf has 1.
    std::vector<qint32> height(size_t(count), Unvisited);
    struct Frame
    {
        quint64 object;
        QList<quint64> kids;
        qsizetype next = 0;
        qint32 best = 0;
    };
    std::vector<Frame> stack;
    stack.push_back(Frame{top, {}, 0, 0});
    children(top, stack.back().kids);
    height[size_t(top)] = InProgress;
    while (!stack.empty()) {
        // frame refers into stack, so it must not be used after the push_back below, which may
        // reallocate; the continue right after it keeps to that.
        Frame& frame = stack.back();
        if (frame.next < frame.kids.size()) {
            const quint64 kid = frame.kids[frame.next++];
            // Reaching an object that is still on the current path means a cycle.
            if (height[size_t(kid)] == InProgress)
                return false; // a cycle
            // A finished object is not walked again; its stored height is reused, so a shared
            // subtree is visited once.
            if (height[size_t(kid)] >= 0) {
                frame.best = qMax(frame.best, height[size_t(kid)] + 1);
                continue;
            }
            // The stack holds the current path, so its length bounds the depth without the walk
            // having to finish.
            if (qsizetype(stack.size()) > maxDepth)
                return false;
            height[size_t(kid)] = InProgress;
            Frame child{kid, {}, 0, 0};
            children(kid, child.kids);
            stack.push_back(std::move(child));
            continue;
        }
        const qint32 h = frame.best;
        height[size_t(frame.object)] = h;
        stack.pop_back();
        if (!stack.empty())
            stack.back().best = qMax(stack.back().best, h + 1);
    }
    return height[size_t(top)] <= maxDepth;
}

bool looksLikePropertyList(const QByteArray& data)
{
    // The data passes only with the binary signature or an XML-looking start within the first 512
    // bytes after trimming whitespace. A UTF-8 byte-order mark before '<' is also accepted.
    if (data.startsWith("bplist00"))
        return true;
    const QByteArray head = data.left(512).trimmed();
    return head.startsWith("<?xml") || head.startsWith("<plist") || head.startsWith("<!DOCTYPE plist")
        || head.startsWith("\xEF\xBB\xBF<");
}

} // namespace

KVPropertyList::ReadResult KVPropertyList::fromData(const QByteArray& data)
{
    ReadResult result;
    if (data.isEmpty()) {
        result.error = QStringLiteral("the data is empty");
        return result;
    }
    // plist_from_memory takes a 32-bit length, so larger data is refused before the cast below.
    if (data.size() > 0x7fffffff || !looksLikePropertyList(data)) {
        result.error = QStringLiteral("the data is not a property list");
        return result;
    }
    const bool binary = data.startsWith("bplist00");
    if (!(binary ? binaryNestingWithin(data, kMaxDepth) : xmlNestingWithin(data, kMaxDepth))) {
        result.error = QStringLiteral("the property list is nested too deeply");
        return result;
    }
    plist_t root = nullptr;
    plist_from_memory(data.constData(), uint32_t(data.size()), &root);
    PlistPtr guard(root);
    if (!root) {
        // No reader explains binary faults, so binary data gets only the generic message.
        const QString fault = binary ? QString() : xmlFault(data);
        result.error = fault.isEmpty() ? QStringLiteral("the property list is malformed")
                                       : QStringLiteral("the property list is malformed: %1").arg(fault);
        return result;
    }
    QString error;
    result.value = toVariant(root, 0, error);
    result.error = error;
    // A root of an unsupported node type converts to an invalid value without setting error, so
    // that case gets its own message.
    if (!result.value.isValid() && error.isEmpty())
        result.error = QStringLiteral("the property list holds no value");
    return result;
}

KVPropertyList::ReadResult KVPropertyList::readFile(const QString& path)
{
    ReadResult result;
    const QFileInfo info(path);
    if (!info.exists()) {
        result.error = QStringLiteral("%1 does not exist").arg(path);
        return result;
    }
    if (!info.isFile()) {
        result.error = QStringLiteral("%1 is not a regular file").arg(path);
        return result;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("%1 cannot be read: %2").arg(path, file.errorString());
        return result;
    }
    // Errors from fromData are prefixed with the path, as in "/tmp/a.plist: the data is empty".
    result = fromData(file.readAll());
    if (!result.ok())
        result.error = path + QStringLiteral(": ") + result.error;
    return result;
}

QByteArray KVPropertyList::toXml(const QVariant& value, QString* error)
{
    QString message;
    PlistPtr root(fromVariant(value, 0, message));
    if (!root) {
        if (error)
            *error = message.isEmpty() ? QStringLiteral("the value cannot be written") : message;
        return QByteArray();
    }
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(static_cast<plist_t>(root.get()), &xml, &length);
    QByteArray out(xml ? xml : "", qsizetype(length));
    // The XML buffer is released by libplist's own free function.
    plist_to_xml_free(xml);
    // On success, any earlier message in *error is cleared.
    if (error)
        error->clear();
    return out;
}

bool KVPropertyList::writeFile(const QVariant& value, const QString& path, QString* error)
{
    QString message;
    const QByteArray xml = toXml(value, &message);
    // An empty result counts as failure, so only a non-empty document reaches KVAtomicFile::write.
    if (xml.isEmpty()) {
        if (error)
            *error = message;
        return false;
    }
    return KVAtomicFile::write(path, xml, error);
}
