// The contact line's geometry, image names and hit test, the icon artwork,
// the arrow keys and clicks of the contact table and the icon view, and the
// disabled colour of the text field.

#include "dial/ContactCell.h"
#include "dial/ContactTableView.h"
#include "dial/KVTextField.h"
#include "dial/PhoneIconView.h"

#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Work, mobile and home numbers give three icons, at indexes 0, 1 and 2.
ContactPtr threeNumbers()
{
    return Contact::contactWithNameOrganisation(QStringLiteral("Ann Lee"), QStringLiteral("Acme"),
        { PhoneNumber(QStringLiteral("030 1"), QString(kNumberTypeWork)),
            PhoneNumber(QStringLiteral("0171 2"), QString(kNumberTypeMobile)),
            PhoneNumber(QStringLiteral("030 3"), QString(kNumberTypeHome)) },
        QString(), QStringLiteral("ann"), ContactSourceAddressBook);
}

// A minimal data source. value(row) returns a null pointer for a row outside the list.
class Rows : public ContactTableViewDataSource
{
public:
    ContactList contacts;
    int numberOfRows() const override { return int(contacts.size()); }
    QString textForRow(int row) const override { return contacts.at(row)->descriptionOfSelectedNumber(); }
    ContactPtr contactTableViewContactForRow(int row) const override { return contacts.value(row); }
};

} // namespace

TEST(ContactCell, PlacesIconsThreePointsApart)
{
    // The widths match 3 + 19 per icon, a 16-point icon plus a 3-point gap: 3 icons give 60, and
    // none gives 3.
    EXPECT_EQ(ContactCell::iconAreaWidth(3), 60);
    EXPECT_EQ(ContactCell::iconAreaWidth(0), 3);
    const QRect cell(10, 100, 300, 20);
    // Icon 2 starts at x 10 + 3 + 2 * 19 = 51. It is centred vertically: 100 + (20 - 16) / 2 =
    // 102.
    EXPECT_EQ(ContactCell::frameForIconAtIndex(2, cell), QRect(10 + 41, 102, 16, 16));
    // Centred: (17 - 16) / 2 rounds up.
    EXPECT_EQ(ContactCell::frameForIconAtIndex(0, QRect(0, 0, 100, 17)).y(), 1);
}

TEST(ContactCell, NamesImagesByTypeAndState)
{
    struct Case
    {
        QLatin1String type;
        bool selectedNumber;
        bool onSelectedRow;
        const char* name;
    };
    // A selected number on the selected row takes "-selected". A selected number on another row
    // takes "-preselected". Any other number takes the plain name. iPhone maps to mobile, and
    // pager and user input map to other.
    const Case cases[] = {
        { kNumberTypeWork, true, true, "work-phone-selected" },
        { kNumberTypeWork, true, false, "work-phone-preselected" },
        { kNumberTypeWork, false, true, "work-phone" },
        { kNumberTypeiPhone, true, false, "mobile-phone-preselected" },
        { kNumberTypeMobile, false, false, "mobile-phone" },
        { kNumberTypeHome, true, true, "home-phone-selected" },
        { kNumberTypePager, false, true, "other-phone" },
        { kNumberTypeFromUserInput, true, false, "other-phone-preselected" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ContactCell::imageNameForNumberType(QString(c.type), c.selectedNumber, c.onSelectedRow),
            QLatin1String(c.name))
            << c.type.data();
}

TEST(ContactCell, DrawsEveryImageAtOneAndTwoTimesScale)
{
    // Four types times three states times two scales give 24 images.
    for (const char* type : { "home", "mobile", "work", "other" })
        for (const char* state : { "", "-preselected", "-selected" })
            for (const qreal ratio : { 1.0, 2.0 }) {
                const QString name = QStringLiteral("%1-phone%2").arg(QLatin1String(type), QLatin1String(state));
                const QImage image = ContactCell::imageNamed(name, ratio).toImage();
                // Width follows the scale: 16 pixels at 1x and 32 at 2x.
                ASSERT_EQ(image.width(), int(16 * ratio)) << name.toStdString();
                // Some ink and some transparent or background pixels: a drawing, not a blank.
                QSet<QRgb> colours;
                for (int y = 0; y < image.height(); ++y)
                    for (int x = 0; x < image.width(); ++x)
                        colours.insert(image.pixel(x, y));
                EXPECT_GE(colours.size(), 3) << name.toStdString() << " at " << ratio;
            }
}

TEST(ContactCell, HitTestFindsTheIconUnderTheClickOnly)
{
    const ContactPtr contact = threeNumbers();
    const QRect cell(0, 0, 300, 18);
    // The icons cover x 3 to 18, 22 to 37 and 41 to 56. So 20 falls in a gap, 41 + 15 is the last
    // column of icon 2, and 70 lies past the 60-point icon area.
    EXPECT_EQ(ContactCell::indexOfIconInCellFrame(cell, QPoint(3, 9), contact.get()), 0);
    EXPECT_EQ(ContactCell::indexOfIconInCellFrame(cell, QPoint(20, 9), contact.get()), -1); // between 0 and 1
    EXPECT_EQ(ContactCell::indexOfIconInCellFrame(cell, QPoint(41 + 15, 9), contact.get()), 2);
    EXPECT_EQ(ContactCell::indexOfIconInCellFrame(cell, QPoint(70, 9), contact.get()), -1); // in the text
    EXPECT_EQ(ContactCell::indexOfIconInCellFrame(cell, QPoint(3, 9), nullptr), -1);
}

class ContactTableViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Three separate contacts, so a change on one row can be checked against an untouched
        // neighbour.
        rows.contacts = { threeNumbers(), threeNumbers(), threeNumbers() };
        view.setContactDataSource(&rows);
        view.resize(300, 100);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    Rows rows;
    ContactTableView view;
};

TEST_F(ContactTableViewTest, ArrowKeysSwitchTheSelectedRowsNumberAndWrap)
{
    EXPECT_FALSE(view.selectNextNumberToRight()); // no selected row
    view.selectRow(1);
    const ContactPtr contact = rows.contacts.at(1);
    contact->setIndexOfSelectedNumber(2);
    // Right from the last number, index 2, wraps to 0; Left from 0 wraps back to 2. Row 0 keeps
    // its own selection.
    QTest::keyClick(&view, Qt::Key_Right);
    EXPECT_EQ(contact->indexOfSelectedNumber(), 0u);
    QTest::keyClick(&view, Qt::Key_Left);
    EXPECT_EQ(contact->indexOfSelectedNumber(), 2u);
    EXPECT_EQ(rows.contacts.at(0)->indexOfSelectedNumber(), 0u);
}

TEST_F(ContactTableViewTest, AClickOnTheThirdIconSelectsTheThirdNumberAndBetweenIconsNothing)
{
    view.selectRow(2);
    const QRect row = view.visualRect(view.contactModel()->index(2, 0));
    // x + 41 + 8 is the middle of the third icon. x + 20 is the gap between icons 0 and 1, so that
    // click changes neither the row nor the number.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(row.x() + 41 + 8, row.center().y()));
    EXPECT_EQ(view.selectedRow(), 2);
    EXPECT_EQ(rows.contacts.at(2)->indexOfSelectedNumber(), 2u);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(row.x() + 20, row.center().y()));
    EXPECT_EQ(view.selectedRow(), 2);
    EXPECT_EQ(rows.contacts.at(2)->indexOfSelectedNumber(), 2u);
}

TEST(PhoneIconView, SwitchesNumbersByKeysAndClicksAndCallsOnDoubleClick)
{
    PhoneIconView view;
    view.resize(100, 18);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QSignalSpy changed(&view, &PhoneIconView::selectedNumberChanged);
    QSignalSpy call(&view, &PhoneIconView::callRequested);
    QTest::keyClick(&view, Qt::Key_Right); // no contact: nothing
    EXPECT_EQ(changed.count(), 0);
    const ContactPtr contact = threeNumbers();
    view.setContact(contact);
    // Left from index 0 wraps to 2, the first change. The click at 27 falls inside icon 1 (22 to
    // 37), the second change.
    QTest::keyClick(&view, Qt::Key_Left);
    EXPECT_EQ(contact->indexOfSelectedNumber(), 2u);
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(3 + 19 + 5, 9));
    EXPECT_EQ(contact->indexOfSelectedNumber(), 1u);
    EXPECT_EQ(changed.count(), 2);
    // x 90 lies past the three icons, and a double click there requests a call with this contact.
    QTest::mouseDClick(&view, Qt::LeftButton, {}, QPoint(90, 9));
    ASSERT_EQ(call.count(), 1);
    EXPECT_EQ(call.first().first().value<ContactPtr>(), contact);
}

TEST(KVTextField, MixesColoursAndShowsTheDisabledOne)
{
    // A linear mix: halfway from black to white gives a red component of 0.5.
    const QColor mid = KVTextField::colorAtPercentage(0.5, QColor(0, 0, 0), QColor(255, 255, 255));
    EXPECT_NEAR(mid.redF(), 0.5, 0.01);
    // 2.0 from white towards grey goes past it, to black.
    EXPECT_EQ(KVTextField::colorAtPercentage(2.0, QColor(Qt::white), QColor::fromRgbF(0.5f, 0.5f, 0.5f)).rgb(), QColor(Qt::black).rgb());

    KVTextField field;
    field.setTextColor(QColor(Qt::black));
    ASSERT_TRUE(field.disabledTextColor());
    // Setting a text colour also derives a disabled colour.
    EXPECT_NEAR(field.disabledTextColor()->redF(), 0.5, 0.01); // halfway to the white background
    field.setEnabled(false);
    EXPECT_EQ(field.currentTextColor(), *field.disabledTextColor());
    field.setEnabled(true);
    EXPECT_EQ(field.currentTextColor(), QColor(Qt::black));
    // An explicit disabled colour replaces the derived one.
    field.setDisabledTextColor(QColor(Qt::red));
    field.setEnabled(false);
    EXPECT_EQ(field.currentTextColor(), QColor(Qt::red));
}
