// The number a telephone-number link dials.

#include "controller/TelephoneNumberLink.h"

#include <gtest/gtest.h>

TEST(TelephoneNumberLink, TakesTheNumberAfterTheLastColonOfTheDecodedText)
{
    struct Case
    {
        const char* link;
        const char* number;
    };
    const Case cases[] = {
        { "tel:+4930123456", "+4930123456" },
        { "tel://%2B4930123456", "+4930123456" },
        { "tel:+49-30-1234567;phone-context=+49", "+49301234567" },
        { "TEL:+4930123456", "+4930123456" },
        { "callto:0049 30/123", "004930123" },
        { "call:*21#", "*21#" },
        // The contact dial action writes the name in front; its digits are no number.
        { "orvane:Flat%202%20Meier:%20+4989123456", "+4989123456" },
        { "orvane:Dr.%20A%20B%20C:%20+49%2030%201234-567", "+49301234567" },
        { "orvane:Smith;%20Jr:%20030%20123", "030123" },
        { "orvane:030%20123", "030123" },
        { "orvane:030%20123?source=card", "030123" },
        // Nothing to dial, or not a telephone-number link.
        { "tel:+", "" },
        { "orvane:Meier:", "" },
        { "https://example.org/4930123", "" },
        { "mailto:123@example.org", "" },
        { "4930123", "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(TelephoneNumberLink::numberOfLink(QString::fromUtf8(c.link)).toStdString(), c.number) << c.link;
}
