// The contact search cache: lifetime, exact hits, the filtering of broader
// complete typed searches, and phone numbers answered by exact hits only.

#include "contacts/ContactCache2.h"
#include "contacts/ContactDataSource.h"

#include "support/StderrCapture.h"
#include "support/TestEnvironment.h"

#include "KVFoundation/UserDefaults.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// A source whose matching rule is "every word occurs in the name".
class NameMatchingSource : public ContactDataSource
{
public:
    NameMatchingSource(const QString& name)
        : ContactDataSource(name, nullptr)
    {
    }
    bool contactMatchesSearchStrings(const Contact& contact, const QStringList& words) const override
    {
        ++matchCalls;
        return std::all_of(words.cbegin(), words.cend(),
                           [&contact](const QString& w) { return contact.name().contains(w, Qt::CaseInsensitive); });
    }
    mutable int matchCalls = 0;
};

QStringList names(const std::optional<ContactList>& contacts)
{
    QStringList out;
    for (const ContactPtr& c : *contacts)
        out << c->name();
    return out;
}

ContactList people(const QStringList& names)
{
    ContactList out;
    for (const QString& name : names)
        out << Contact::contactWithNameNumber(name, s("1"), name, ContactSourceAddressBook);
    return out;
}

class ContactCacheTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        source.reset();
        other.reset();
        QCoreApplication::processEvents(); // the sources are deleted on the main thread
        UserDefaults::standard().removeObjectForKey(s("ContactSearchCacheEntryLifetime"));
    }
    QDateTime now = QDateTime(QDate(2026, 1, 5), QTime(10, 0), Qt::UTC);
    ContactCache2 cache{[this] { return now; }};
    std::shared_ptr<NameMatchingSource> source = ContactDataSource::create<NameMatchingSource>(s("Address Book"));
    std::shared_ptr<NameMatchingSource> other = ContactDataSource::create<NameMatchingSource>(s("LDAP"));
};

} // namespace

TEST_F(ContactCacheTest, LifetimeFromUserDefaults)
{
    struct Case
    {
        QVariant configured;
        double lifetime;
        int lines;
    };
    const QList<Case> cases{{QVariant(), 600, 0}, {5, 600, 1}, {9, 600, 1}, {10, 10, 0}, {s("120"), 120, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.configured.toString().toStdString());
        UserDefaults::standard().setObject(c.configured, s("ContactSearchCacheEntryLifetime"));
        StderrCapture capture;
        const ContactCache2 configured;
        capture.restore();
        EXPECT_EQ(configured.cacheEntryLifetime(), c.lifetime);
        EXPECT_EQ(capture.messages().size(), c.lines) << capture.text().toStdString();
        if (c.lines) {
            EXPECT_EQ(capture.messages().first(),
                      s("Contact search cache entry lifetime is set to 600.000000 seconds because the configured value "
                        "of %1.000000 seconds (from user defaults value for ContactSearchCacheEntryLifetime) is too "
                        "short (< 10 seconds).")
                          .arg(c.configured.toInt()));
        }
    }
}

TEST_F(ContactCacheTest, ExactHitsPerSourceAndLetterCase)
{
    cache.addResultsFromUserInputContactSearchFor(people({s("Maier")}), {s("mai")}, source.get(), false);
    cache.addResultsFromUserInputContactSearchFor(people({s("MAIER")}), {s("Mai")}, source.get(), false);
    EXPECT_EQ(names(cache.cachedContactsForUserInputSearchStrings({s("mai")}, source.get())), (QStringList{s("Maier")}));
    EXPECT_EQ(names(cache.cachedContactsForUserInputSearchStrings({s("Mai")}, source.get())), (QStringList{s("MAIER")}));
    EXPECT_FALSE(cache.cachedContactsForUserInputSearchStrings({s("MAI")}, source.get())); // broader ones incomplete
    EXPECT_FALSE(cache.cachedContactsForUserInputSearchStrings({s("mai")}, other.get()));
    // Two words in another order are another key.
    cache.addResultsFromUserInputContactSearchFor(people({s("Ann Ber")}), {s("an"), s("ber")}, source.get(), false);
    EXPECT_FALSE(cache.cachedContactsForUserInputSearchStrings({s("ber"), s("an")}, source.get()));
    EXPECT_EQ(source->matchCalls, 0);

    EXPECT_FALSE(cache.cachedContactsForUserInputSearchStrings({}, source.get()));
    EXPECT_FALSE(cache.cachedContactsForUserInputSearchStrings({s("mai")}, nullptr));
    StderrCapture capture;
    EXPECT_FALSE(cache.cachedContactsForSearchStrings({s("mai")}, s("NameSearch"), source.get()));
    cache.addResultsFromContactSearchFor(people({s("X")}), {s("x")}, s("NameSearch"), source.get(), true);
    EXPECT_EQ(capture.occurrencesOf(s("unknown search type 'NameSearch'")), 2);
}

TEST_F(ContactCacheTest, BroaderCompleteSearchIsFiltered)
{
    cache.addResultsFromUserInputContactSearchFor(people({s("Maier"), s("Mainz"), s("Maierhofer")}), {s("mai")},
                                                  source.get(), true);
    now = now.addSecs(300);
    EXPECT_EQ(names(cache.cachedContactsForUserInputSearchStrings({s("Maier")}, source.get())),
              (QStringList{s("Maier"), s("Maierhofer")}));
    EXPECT_EQ(source->matchCalls, 3);

    // The filtered answer is an entry of its own: it outlives the broader one.
    now = now.addSecs(400);
    EXPECT_EQ(names(cache.cachedContactsForUserInputSearchStrings({s("Maier")}, source.get())),
              (QStringList{s("Maier"), s("Maierhofer")}));
    EXPECT_EQ(source->matchCalls, 3);
    EXPECT_FALSE(cache.cachedContactsForUserInputSearchStrings({s("main")}, source.get())); // "mai" is stale now
}

// Typing on: "maie" filters the 2 people of "mai", not the 4 of "ma".
TEST_F(ContactCacheTest, TheNarrowestBroaderSearchIsFiltered)
{
    cache.addResultsFromUserInputContactSearchFor(people({s("Maier"), s("Mainz"), s("Maas"), s("Mann")}), {s("ma")},
                                                  source.get(), true);
    cache.addResultsFromUserInputContactSearchFor(people({s("Maier"), s("Mainz")}), {s("mai")}, source.get(), true);
    EXPECT_EQ(names(cache.cachedContactsForUserInputSearchStrings({s("maie")}, source.get())), QStringList{s("Maier")});
    EXPECT_EQ(source->matchCalls, 2);
}

TEST_F(ContactCacheTest, IncompleteOrUnrelatedBroaderSearchesAreNotUsed)
{
    cache.addResultsFromUserInputContactSearchFor(people({s("Maier")}), {s("mai")}, source.get(), false);
    EXPECT_FALSE(cache.cachedContactsForUserInputSearchStrings({s("maier")}, source.get()));

    cache.addResultsFromUserInputContactSearchFor(people({s("Anna Berlin"), s("Andreas Bernau"), s("Anke Ulm")}),
                                                  {s("an"), s("ber")}, other.get(), true);
    EXPECT_EQ(names(cache.cachedContactsForUserInputSearchStrings({s("anna"), s("berlin")}, other.get())),
              (QStringList{s("Anna Berlin")}));
    EXPECT_FALSE(cache.cachedContactsForUserInputSearchStrings({s("anna")}, other.get())); // "ber" is in no word
    // An empty filtered result is an answer too.
    EXPECT_EQ(cache.cachedContactsForUserInputSearchStrings({s("andi"), s("berg")}, other.get()), ContactList());
}

TEST_F(ContactCacheTest, PhoneNumbersAreAnsweredByExactHitsOnly)
{
    cache.addResultsFromPhoneNumberContactSearchFor({}, s("+49301234"), source.get(), true);
    now = now.addSecs(60);
    EXPECT_EQ(cache.cachedContactsForPhoneNumberSearchString(s("+49301234"), source.get()), ContactList());
    now = now.addSecs(541);
    EXPECT_FALSE(cache.cachedContactsForPhoneNumberSearchString(s("+49301234"), source.get()));

    // A shorter complete number entry never answers a longer number: the
    // sources match names, not numbers, and would hide the real search.
    cache.addResultsFromPhoneNumberContactSearchFor(people({s("Switchboard")}), s("3012"), source.get(), true);
    EXPECT_FALSE(cache.cachedContactsForPhoneNumberSearchString(s("+49301234"), source.get()));
    EXPECT_EQ(source->matchCalls, 0);

    // A newer entry replaces the older one; an empty number is not stored.
    cache.addResultsFromPhoneNumberContactSearchFor(people({s("Desk")}), s("3012"), source.get(), false);
    EXPECT_EQ(names(cache.cachedContactsForPhoneNumberSearchString(s("3012"), source.get())), (QStringList{s("Desk")}));
    cache.addResultsFromPhoneNumberContactSearchFor(people({s("Nobody")}), QString(), source.get(), true);
    EXPECT_FALSE(cache.cachedContactsForSearchStrings({QString()}, QString(kPhoneNumberSearch), source.get()));
}

TEST_F(ContactCacheTest, DescriptionsForTraceLines)
{
    const ContactCacheEntry complete({s("a")}, people({s("A"), s("B")}), true, now);
    EXPECT_TRUE(complete.description().endsWith(s(" (2 entries)>"))) << complete.description().toStdString();
    const ContactCacheEntry partial({s("a")}, people({s("A")}), false, now);
    EXPECT_TRUE(partial.description().endsWith(s(" (1 entries, the data source has more)>")));

    ContactCache2::TypeCache typeCache;
    typeCache[{s("b")}] = std::make_shared<ContactCacheEntry>(complete);
    typeCache[{s("An"), s("x")}] = std::make_shared<ContactCacheEntry>(partial);
    const QString text = ContactCache2::descriptionOfContactDataSourceUserInputSearchCache(typeCache);
    EXPECT_TRUE(text.startsWith(s("{\n\t(An; x) = <ContactCacheEntry: "))) << text.toStdString();
    EXPECT_TRUE(text.contains(s("\n\t(b) = <ContactCacheEntry: ")));
    EXPECT_TRUE(text.endsWith(s(" }")));
}

// A busy line sees thousands of distinct callers, each searched once: the
// cache does not keep them all. Expired entries are swept out (at most once a
// minute), and each search type keeps at most a fixed number, the oldest
// going first; a fresh caller is still answered from the cache.
TEST_F(ContactCacheTest, distinctCallersNeitherPileUpNorOutliveTheirLifetime)
{
    const qsizetype limit = qsizetype(ContactCache2::kMaximumEntriesPerType);
    const auto caller = [](int i) { return QStringLiteral("+1555%1").arg(i, 7, 10, QLatin1Char('0')); };
    for (int i = 0; i < limit + 500; ++i) {
        now = now.addMSecs(10);
        cache.addResultsFromPhoneNumberContactSearchFor({}, caller(i), source.get(), true);
    }
    EXPECT_LE(cache.entryCount(), limit);
    EXPECT_TRUE(cache.cachedContactsForPhoneNumberSearchString(caller(limit + 499), source.get()).has_value());
    EXPECT_FALSE(cache.cachedContactsForPhoneNumberSearchString(caller(0), source.get()).has_value());
    // Another source has a limit of its own.
    cache.addResultsFromPhoneNumberContactSearchFor(people({s("Anna")}), s("+4930123"), other.get(), true);
    EXPECT_TRUE(cache.cachedContactsForPhoneNumberSearchString(s("+4930123"), other.get()).has_value());

    // After the lifetime the next addition sweeps every stale entry.
    now = now.addSecs(qint64(cache.cacheEntryLifetime()) + 61);
    cache.addResultsFromPhoneNumberContactSearchFor({}, s("+4989777"), source.get(), true);
    EXPECT_EQ(cache.entryCount(), 1);
    EXPECT_TRUE(cache.cachedContactsForPhoneNumberSearchString(s("+4989777"), source.get()).has_value());
}
