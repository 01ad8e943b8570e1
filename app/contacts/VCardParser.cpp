/*
 * Turns the bytes of a vCard file into VCardRecords through libebook-contacts. parse cuts the file
 * into BEGIN/END blocks with splitCards and trims each block to the lines a record uses with
 * relevantLines. It converts legacy character sets with toUtf8Card, and only then hands the text
 * to e_vcard_new_from_string. readCard walks the parsed attributes and dispatches each one by name
 * through the kHandlers table into a CardBuilder, whose flags parse gathers per card into the
 * problems list. relevantLines also consults kHandlers, so a property given a handler there passes
 * the filter as well.
 */
#include "contacts/VCardParser.h"

#include "contacts/Contact.h"
#include "contacts/VCardPhoneLabel.h"

#include <QHash>
#include <QStringDecoder>

#include <libebook-contacts/libebook-contacts.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

namespace {

struct CardBuilder;
using AttributeHandler = void (*)(CardBuilder&, EVCardAttribute*);

// A TEL seen before its label is known. The group is lower-cased so it matches the keys of
// groupLabels.
struct PendingPhone
{
    QString group;
    QStringList types;
    QString number;
};

// Collects one card while its attributes are walked; grouped labels
// (item1.X-ABLabel) may come before or after their TEL, so phones are
// labelled at the end.
struct CardBuilder
{
    VCardRecord record;
    QHash<QString, QString> groupLabels;
    QList<PendingPhone> phones;
    // False under Photos::LeaveInFile. The picture is still decoded to check it, but its bytes are
    // not stored.
    bool keepsPhotoBytes = true;
    bool readablePhoto = false;
    bool brokenPhoto = false;
    bool tooLargePhoto = false;
    bool tooManyPhones = false;
};

struct GObjectDeleter
{
    void operator()(EVCard* card) const { g_object_unref(card); }
};

QString fromUtf8(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

QStringList attributeValues(EVCardAttribute* attribute)
{
    QStringList result;
    for (GList* node = e_vcard_attribute_get_values(attribute); node; node = node->next)
        result.append(fromUtf8(static_cast<const char*>(node->data)));
    return result;
}

QString firstValue(EVCardAttribute* attribute)
{
    GList* node = e_vcard_attribute_get_values(attribute);
    return node ? fromUtf8(static_cast<const char*>(node->data)).trimmed() : QString();
}

QStringList parameterValues(EVCardAttribute* attribute, const char* name)
{
    QStringList result;
    for (GList* node = e_vcard_attribute_get_params(attribute); node; node = node->next) {
        auto* param = static_cast<EVCardAttributeParam*>(node->data);
        const char* paramName = e_vcard_attribute_param_get_name(param);
        if (!paramName || g_ascii_strcasecmp(paramName, name) != 0)
            continue;
        for (GList* value = e_vcard_attribute_param_get_values(param); value; value = value->next)
            result.append(fromUtf8(static_cast<const char*>(value->data)));
    }
    return result;
}

// N components may hold comma lists ("Philip,Paul"); they read as words.
QString nameComponent(const QStringList& values, int index)
{
    if (index >= values.size())
        return QString();
    // Example: "Philip,Paul" becomes "Philip Paul". Empty pieces from ",," or a trailing comma are
    // skipped.
    return values.at(index).split(QLatin1Char(','), Qt::SkipEmptyParts).join(QLatin1Char(' ')).trimmed();
}

void readName(CardBuilder& card, EVCardAttribute* attribute)
{
    const QStringList values = attributeValues(attribute);
    // N components in order: family name, given name, additional names, prefix (kept as title),
    // suffix. Missing trailing components become null texts.
    card.record.lastName = nameComponent(values, 0);
    card.record.firstName = nameComponent(values, 1);
    card.record.middleName = nameComponent(values, 2);
    card.record.title = nameComponent(values, 3);
    card.record.suffix = nameComponent(values, 4);
}

void readFormattedName(CardBuilder& card, EVCardAttribute* attribute)
{
    // The values are rejoined with ';' so a formatted name that contains semicolons reads as one
    // text.
    card.record.formattedName = attributeValues(attribute).join(QLatin1Char(';')).trimmed();
}

void readNickname(CardBuilder& card, EVCardAttribute* attribute)
{
    // Several values and comma lists inside one value are flattened alike. Example: "Bob,Rob"
    // gives "Bob, Rob".
    const QStringList names
        = attributeValues(attribute).join(QLatin1Char(',')).split(QLatin1Char(','), Qt::SkipEmptyParts);
    QStringList trimmed;
    for (const QString& name : names)
        trimmed.append(name.trimmed());
    card.record.nickname = trimmed.join(QLatin1String(", "));
}

void readMaidenName(CardBuilder& card, EVCardAttribute* attribute)
{
    card.record.maidenName = firstValue(attribute);
}

// ORG:Company;Department -- the organisation is the company.
void readOrganisation(CardBuilder& card, EVCardAttribute* attribute)
{
    card.record.organisation = firstValue(attribute);
}

void readEmail(CardBuilder& card, EVCardAttribute* attribute)
{
    QString address = firstValue(attribute);
    // Strips the seven characters of "mailto:" in any case. Each EMAIL attribute appends one
    // address, and empty ones are dropped.
    if (address.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
        address.remove(0, 7);
    if (!address.isEmpty())
        card.record.emailAddresses.append(address);
}

void readPhone(CardBuilder& card, EVCardAttribute* attribute)
{
    // vCard 4.0 may write TEL;VALUE=uri:tel:+49-30-1234567
    QString number = attributeValues(attribute).join(QLatin1Char(';')).trimmed();
    // Example: "tel:+49-30-1234567" keeps "+49-30-1234567". The values are rejoined first so a
    // number split at ';' stays whole.
    if (number.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive))
        number.remove(0, 4);
    if (number.isEmpty())
        return;
    // A card keeps no more numbers than a contact can hold.
    if (quint64(card.phones.size()) >= Contact::kMaximumNumbers) {
        card.tooManyPhones = true;
        return;
    }
    // The label is chosen later in labelPhones. Storing group and TYPE here lets an X-ABLabel that
    // appears after the TEL still apply.
    card.phones.append({ fromUtf8(e_vcard_attribute_get_group(attribute)).toLower(),
        parameterValues(attribute, "TYPE"), number });
}

void readLabel(CardBuilder& card, EVCardAttribute* attribute)
{
    const QString group = fromUtf8(e_vcard_attribute_get_group(attribute)).toLower();
    // An ungrouped label cannot be tied to any TEL, so it is not kept. If a group has several
    // labels, the last one wins.
    if (!group.isEmpty())
        card.groupLabels.insert(group, firstValue(attribute));
}

void readUid(CardBuilder& card, EVCardAttribute* attribute)
{
    card.record.uid = VCardParser::plainUid(firstValue(attribute));
}

// Strict base64: a damaged picture is dropped, never shown as garbage.
QByteArray decodeBase64(QByteArray data, bool* ok)
{
    // simplified turns runs of line breaks and blanks into single spaces, and those spaces are
    // then removed. This leaves the folded base64 as one unbroken run.
    data = data.simplified().replace(' ', QByteArray());
    auto decoded = QByteArray::fromBase64Encoding(data, QByteArray::AbortOnBase64DecodingErrors);
    *ok = bool(decoded) && !decoded.decoded.isEmpty();
    return *ok ? decoded.decoded : QByteArray();
}

// PHOTO;ENCODING=b:<base64>  (3.0; 2.1 writes ENCODING=BASE64)
// PHOTO:data:image/jpeg;base64,<base64>  (4.0)
// PHOTO;VALUE=uri:https://...  is a link, not a picture, and is ignored.
void readPhoto(CardBuilder& card, EVCardAttribute* attribute)
{
    const QByteArray value = attributeValues(attribute).join(QLatin1Char(';')).toLatin1();
    bool ok = false;
    QByteArray photo;
    const QStringList encodings = parameterValues(attribute, "ENCODING");
    if (!encodings.isEmpty()) {
        const QString encoding = encodings.first().toLower();
        // Any other ENCODING is not a picture this code reads. It returns before any flag is set,
        // so the card is neither readable nor broken.
        if (encoding != QLatin1String("b") && encoding != QLatin1String("base64"))
            return;
        photo = decodeBase64(value, &ok);
    } else if (value.startsWith("data:")) {
        const qsizetype comma = value.indexOf(',');
        if (comma > 0 && value.left(comma).endsWith(";base64")) {
            photo = decodeBase64(value.mid(comma + 1), &ok);
        } else if (comma > 0) {
            photo = QByteArray::fromPercentEncoding(value.mid(comma + 1));
            ok = !photo.isEmpty();
        }
    } else {
        return;
    }
    // A too-large picture returns before readablePhoto is set. Under LeaveInFile the card then
    // records no photo position.
    if (ok && photo.size() > VCardParser::kMaximumPhotoBytes) {
        card.tooLargePhoto = true;
        return;
    }
    if (ok && card.keepsPhotoBytes)
        card.record.photo = photo;
    // Flags accumulate over repeated PHOTO attributes, so a card can be both readable and broken.
    // When several pictures decode, the last one is kept.
    card.readablePhoto = card.readablePhoto || ok;
    card.brokenPhoto = card.brokenPhoto || !ok;
}

void readCategories(CardBuilder& card, EVCardAttribute* attribute)
{
    for (const QString& category : attributeValues(attribute)) {
        const QString trimmed = category.trimmed();
        // Exact-match duplicates after trimming are dropped, and the first order of appearance is
        // kept.
        if (!trimmed.isEmpty() && !card.record.categories.contains(trimmed))
            card.record.categories.append(trimmed);
    }
}

void readKind(CardBuilder& card, EVCardAttribute* attribute)
{
    // The last KIND attribute decides. Any value other than "group" (in any case) resets isGroup
    // to false.
    card.record.isGroup = firstValue(attribute).compare(QLatin1String("group"), Qt::CaseInsensitive) == 0;
}

void readMember(CardBuilder& card, EVCardAttribute* attribute)
{
    // Stored in the same plain form as UIDs, so a member matches a record's uid.
    const QString member = VCardParser::plainUid(firstValue(attribute));
    if (!member.isEmpty())
        card.record.memberUids.append(member);
}

// Matched without regard to case. These names, together with BEGIN, END and VERSION, are also the
// only properties relevantLines lets through.
const std::pair<const char*, AttributeHandler> kHandlers[] = {
    { "TEL", readPhone },
    { "EMAIL", readEmail },
    { "N", readName },
    { "FN", readFormattedName },
    { "ORG", readOrganisation },
    { "UID", readUid },
    { "X-ABLABEL", readLabel },
    { "NICKNAME", readNickname },
    { "X-MAIDENNAME", readMaidenName },
    { "PHOTO", readPhoto },
    { "CATEGORIES", readCategories },
    { "KIND", readKind },
    { "X-ADDRESSBOOKSERVER-KIND", readKind },
    { "MEMBER", readMember },
    { "X-ADDRESSBOOKSERVER-MEMBER", readMember },
};

AttributeHandler handlerFor(const char* name)
{
    if (!name)
        return nullptr;
    for (const auto& [handlerName, handler] : kHandlers) {
        if (g_ascii_strcasecmp(name, handlerName) == 0)
            return handler;
    }
    return nullptr;
}

void labelPhones(CardBuilder& card)
{
    // A grouped label wins when it is non-empty. Otherwise the TYPE parameters choose the label.
    // Example: item1.TEL with item1.X-ABLabel:Office gets "Office".
    for (const PendingPhone& phone : std::as_const(card.phones)) {
        QString label = card.groupLabels.value(phone.group);
        if (phone.group.isEmpty() || label.isEmpty())
            label = VCardPhoneLabel::labelForTypes(phone.types);
        card.record.phones.append({ label, phone.number });
    }
}

// Walks the attributes of one parsed card into a record; phones are labelled
// at the end, once every grouped label has been seen.
CardBuilder readCard(EVCard* card, bool keepsPhotoBytes = true)
{
    CardBuilder builder;
    builder.keepsPhotoBytes = keepsPhotoBytes;
    // Attributes are handled in file order, so for single-valued fields the later attribute
    // overwrites the earlier one.
    for (GList* node = e_vcard_get_attributes(card); node; node = node->next) {
        auto* attribute = static_cast<EVCardAttribute*>(node->data);
        if (AttributeHandler handler = handlerFor(e_vcard_attribute_get_name(attribute)))
            handler(builder, attribute);
    }
    labelPhones(builder);
    return builder;
}

bool isValidUtf8(const QByteArray& bytes)
{
    return QByteArrayView(bytes).isValidUtf8();
}

// vCard 2.1 quoted-printable values continue on the next line after a
// trailing "=" (a soft line break); the parser would keep the "=" and the
// break, so the lines are joined first.
QByteArray joinSoftLineBreaks(QByteArrayView block)
{
    QByteArray result;
    result.reserve(block.size());
    bool quotedPrintable = false;
    bool joining = false;
    for (QByteArray line : block.toByteArray().split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!joining) {
            const qsizetype colon = line.indexOf(':');
            // Whether a line is quoted-printable is judged only at the first physical line of a
            // value. Continuations inherit it until a line no longer ends in "=".
            quotedPrintable = colon > 0 && line.left(colon).toUpper().contains("QUOTED-PRINTABLE");
        }
        joining = quotedPrintable && line.endsWith('=');
        if (joining)
            line.chop(1);
        result += line;
        if (!joining)
            result += "\r\n";
    }
    return result;
}

// A content line is "NAME:value", with a group ("item1.") and parameters
// (";TYPE=WORK") before the colon, or the continuation of one (a leading
// blank). The parser drops a line without a colon, with other characters in
// its name or with an empty group or name ("item1.:x") all the same, but
// leaks memory on each and writes a warning to standard error; such lines
// are left out first.
bool isContentLine(QByteArrayView line)
{
    // Folded continuations and blank lines are accepted here. relevantLines drops the blank ones
    // later, because their empty name is not a relevant property.
    if (line.startsWith(' ') || line.startsWith('\t') || line.trimmed().isEmpty())
        return true;
    const qsizetype colon = line.indexOf(':');
    if (colon < 0)
        return false;
    // The name, including any group, runs up to the first ';' before the colon. A ';' inside the
    // value does not shorten it.
    qsizetype end = line.indexOf(';');
    if (end < 0 || end > colon)
        end = colon;
    const QByteArrayView name = line.first(end);
    for (const char c : name) {
        if (!isalnum(uchar(c)) && c != '-' && c != '_' && c != '.')
            return false;
    }
    // Rejects an empty name, an empty group (".TEL", "item1.:x") and an empty segment ("a..b").
    return !name.isEmpty() && !name.startsWith('.') && !name.endsWith('.') && !name.contains("..");
}

bool isLineStart(QByteArrayView line, const char* keyword)
{
    // The whole trimmed line must match, so a trailing CR passes, but "BEGIN:VCARD;x" does not
    // count as a card start.
    return line.trimmed().compare(QByteArrayView(keyword), Qt::CaseInsensitive) == 0;
}

// "ENCODING=QUOTED-PRINTABLE", or the bare parameter of vCard 2.1.
bool hasQuotedPrintable(QByteArrayView block)
{
    static const QByteArrayView needle("quoted-printable");
    const char* data = block.data();
    for (qsizetype at = 0, last = block.size() - needle.size(); at <= last; ++at) {
        // Cheap first check: offsets 0 and 9 of the needle are 'q' and 'i' (OR-ing 0x20 folds
        // ASCII letters to lower case). The full case-insensitive compare runs only when both
        // match.
        if ((data[at] | 0x20) == 'q' && (data[at + 9] | 0x20) == 'i'
            && block.sliced(at, needle.size()).compare(needle, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// "item1.TEL;TYPE=WORK:..." -> "TEL"
QByteArrayView propertyName(QByteArrayView line)
{
    qsizetype end = 0;
    while (end < line.size() && line.at(end) != ':' && line.at(end) != ';')
        ++end;
    QByteArrayView name = line.first(end);
    const qsizetype dot = name.lastIndexOf('.');
    // The text after the last dot is the name. Example: "item1.TEL;TYPE=WORK" gives "TEL".
    return dot >= 0 ? name.sliced(dot + 1) : name;
}

// The properties a record is made of, and the card's frame, in upper case
// and sorted, to be found by binary search.
const std::vector<QByteArray>& relevantProperties()
{
    // Built and sorted once on first use; the initialisation of a function-local static is
    // thread-safe in C++.
    static const std::vector<QByteArray> names = [] {
        std::vector<QByteArray> list { "BEGIN", "END", "VERSION" };
        for (const auto& [handlerName, handler] : kHandlers)
            list.emplace_back(handlerName);
        std::sort(list.begin(), list.end());
        return list;
    }();
    return names;
}

bool isRelevantProperty(QByteArrayView name)
{
    char upper[32];
    // Names longer than the buffer cannot be any entry of the list, so they are refused without
    // copying.
    if (name.size() > qsizetype(sizeof upper))
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char c = name.at(i);
        // Only ASCII letters are upper-cased. Example: "tel" becomes "TEL", which the binary
        // search finds.
        upper[i] = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    }
    const QByteArrayView key(upper, name.size());
    const std::vector<QByteArray>& names = relevantProperties();
    const auto at = std::lower_bound(names.begin(), names.end(), key,
        [](const QByteArray& entry, QByteArrayView wanted) { return QByteArrayView(entry) < wanted; });
    return at != names.end() && QByteArrayView(*at) == key;
}

} // namespace

VCardRecord VCardParser::recordFromCard(EVCard* card)
{
    return readCard(card).record;
}

QString VCardParser::plainUid(const QString& uid)
{
    QString plain = uid.trimmed();
    // Removes the nine characters of "urn:uuid:" in any case, after trimming. Example: "
    // URN:UUID:1234 " gives "1234".
    if (plain.startsWith(QLatin1String("urn:uuid:"), Qt::CaseInsensitive))
        plain.remove(0, 9);
    return plain;
}

QList<QByteArrayView> VCardParser::splitCards(QByteArrayView bytes, bool* truncated)
{
    QList<QByteArrayView> cards;
    qsizetype cardStart = -1;
    int depth = 0;
    qsizetype position = 0;
    while (position < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', position);
        if (end < 0)
            end = bytes.size();
        const QByteArrayView line = bytes.sliced(position, end - position);
        // Nested BEGIN lines only raise depth. Only the outermost BEGIN/END pair marks a block,
        // and an END with no open card is ignored.
        if (isLineStart(line, "BEGIN:VCARD")) {
            if (depth++ == 0)
                cardStart = position;
        } else if (depth > 0 && isLineStart(line, "END:VCARD")) {
            if (--depth == 0)
                cards.append(bytes.sliced(cardStart, std::min(end + 1, bytes.size()) - cardStart));
        }
        position = end + 1;
    }
    if (truncated)
        *truncated = depth > 0;
    return cards;
}

QByteArray VCardParser::relevantLines(QByteArrayView block)
{
    QByteArray result;
    relevantLines(block, result);
    return result;
}

void VCardParser::relevantLines(QByteArrayView block, QByteArray& result)
{
    const QByteArray joined = hasQuotedPrintable(block) ? joinSoftLineBreaks(block) : QByteArray();
    const QByteArrayView text = joined.isNull() ? block : QByteArrayView(joined);
    // The buffer keeps its capacity across calls, so parse reuses one allocation from card to
    // card.
    result.resize(0);
    bool keeping = false;
    qsizetype position = 0;
    while (position < text.size()) {
        // A line ends with LF (or CRLF); the parser also ends one at a lone
        // CR, so such a CR ends the line here too, and what follows it is
        // judged as a line of its own.
        qsizetype end = position;
        // Example: "A\rB\n" is read as the lines "A\r" and "B\n".
        while (end < text.size() && text[end] != '\n' && !(text[end] == '\r' && end + 1 < text.size() && text[end + 1] != '\n'))
            ++end;
        end = end < text.size() ? end + 1 : text.size();
        const QByteArrayView line = text.sliced(position, end - position);
        position = end;
        // A folded line continues the property before it.
        if (line.front() != ' ' && line.front() != '\t')
            keeping = isContentLine(line) && isRelevantProperty(propertyName(line));
        if (keeping)
            result.append(line);
    }
}

QByteArray VCardParser::toUtf8Card(const QByteArray& block)
{
    // Valid UTF-8 is returned untouched, so only legacy files pay for the per-line conversion
    // below.
    if (isValidUtf8(block))
        return block;
    QByteArray result;
    result.reserve(block.size() + block.size() / 8);
    QByteArray charset = "windows-1252";
    for (const QByteArray& line : block.split('\n')) {
        const bool continuation = line.startsWith(' ') || line.startsWith('\t');
        QByteArray header = line.left(line.indexOf(':'));
        if (!continuation) {
            // Each property starts over with Windows-1252 unless it names a CHARSET. A folded
            // continuation keeps the charset of the property it continues.
            charset = "windows-1252";
            const qsizetype at = header.toUpper().indexOf(";CHARSET=");
            if (at >= 0) {
                qsizetype stop = at + 9;
                while (stop < header.size() && header.at(stop) != ';')
                    ++stop;
                charset = header.mid(at + 9, stop - at - 9);
            }
        }
        // A line that is already valid UTF-8, such as plain ASCII, is copied as it is, even inside
        // a legacy file.
        if (isValidUtf8(line)) {
            result += line;
        } else {
            QStringDecoder decoder(charset.constData());
            // An unknown CHARSET name falls back to Latin-1, which maps every byte, so the line is
            // still converted.
            if (!decoder.isValid())
                decoder = QStringDecoder(QStringDecoder::Latin1);
            QByteArray converted = QString(decoder.decode(line)).toUtf8();
            if (!continuation) {
                // The value is UTF-8 now; a CHARSET left in the line would be
                // applied a second time by the parser.
                const qsizetype colon = converted.indexOf(':');
                QByteArray head = converted.left(colon);
                const qsizetype at = head.toUpper().indexOf(";CHARSET=");
                if (at >= 0) {
                    qsizetype stop = at + 9;
                    while (stop < head.size() && head.at(stop) != ';')
                        ++stop;
                    // Example: "N;CHARSET=ISO-8859-1:M\xfcller" becomes "N:Müller" in UTF-8.
                    converted.remove(at, stop - at);
                }
            }
            result += converted;
        }
        result += '\n';
    }
    // Removes the '\n' added after the last split piece, so the line count is the same as in the
    // input.
    result.chop(1);
    return result;
}

VCardParseResult VCardParser::parse(const QByteArray& bytes, const QString& origin, Photos photos)
{
    VCardParseResult result;
    bool truncated = false;
    const QList<QByteArrayView> blocks = splitCards(bytes, &truncated);
    // A file that holds only an unfinished card is reported as truncated below, not as having no
    // vCard.
    if (blocks.isEmpty() && !truncated) {
        result.problems.append(QStringLiteral("no vCard in it"));
        return result;
    }
    QList<int> brokenPhotos;
    QList<int> largePhotos;
    QList<int> binaryCards;
    QList<int> crowdedCards;
    result.records.reserve(blocks.size());
    QByteArray lines;
    for (int index = 0; index < blocks.size(); ++index) {
        const QByteArrayView block = blocks.at(index);
        // A NUL byte would cut the text that reaches the parser short, so such a card is skipped
        // and reported as binary.
        if (block.contains('\0')) {
            binaryCards.append(index + 1);
            continue;
        }
        relevantLines(block, lines);
        const QByteArray text = toUtf8Card(lines);
        std::unique_ptr<EVCard, GObjectDeleter> card(e_vcard_new_from_string(text.constData()));
        if (!card) {
            binaryCards.append(index + 1);
            continue;
        }
        CardBuilder builder = readCard(card.get(), photos == Photos::Decode);
        if (builder.record.uid.isEmpty())
            builder.record.uid = origin + QLatin1Char('#') + QString::number(index + 1);
        if (builder.readablePhoto && photos == Photos::LeaveInFile) {
            builder.record.photoFile = origin;
            // photoCard counts from 0, while the card numbers in problems count from 1. The offset
            // and length locate the raw block in bytes, before any filtering.
            builder.record.photoCard = index;
            builder.record.photoCardOffset = block.data() - bytes.constData();
            builder.record.photoCardLength = block.size();
        }
        if (builder.brokenPhoto)
            brokenPhotos.append(index + 1);
        if (builder.tooLargePhoto)
            largePhotos.append(index + 1);
        if (builder.tooManyPhones)
            crowdedCards.append(index + 1);
        result.records.append(std::move(builder.record));
    }
    auto describeCards = [](const QList<int>& cards) {
        QStringList numbers;
        for (int number : cards)
            numbers.append(QString::number(number));
        return numbers.join(QLatin1String(", "));
    };
    // The problem texts list card numbers counting from 1. Example: "binary data in card 2, 5,
    // skipped".
    if (!binaryCards.isEmpty())
        result.problems.append(
            QStringLiteral("binary data in card %1, skipped").arg(describeCards(binaryCards)));
    if (!brokenPhotos.isEmpty())
        result.problems.append(
            QStringLiteral("broken photo in card %1, ignored").arg(describeCards(brokenPhotos)));
    if (!largePhotos.isEmpty())
        result.problems.append(QStringLiteral("photo larger than %1 MB in card %2, ignored")
                                   .arg(kMaximumPhotoBytes / (1024 * 1024))
                                   .arg(describeCards(largePhotos)));
    if (!crowdedCards.isEmpty())
        result.problems.append(QStringLiteral("more than %1 numbers in card %2, only the first %1 kept")
                                   .arg(Contact::kMaximumNumbers)
                                   .arg(describeCards(crowdedCards)));
    if (truncated)
        result.problems.append(QStringLiteral("truncated card at the end, skipped"));
    return result;
}
