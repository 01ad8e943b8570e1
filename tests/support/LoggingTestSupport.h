#pragma once

// Shared by the tests of the Logging window: three categories of which two
// name the same key, and a click on a row's check box where the style draws
// it.

#include "diagnostics/LoggingConfiguration.h"
#include "diagnostics/LoggingController.h"

#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableWidget>
#include <QTest>

namespace LoggingTest {

inline const QList<LoggingCategory> kCategories = {
    { QStringLiteral("Base logging"), { QStringLiteral("TraceCallState"), QStringLiteral("TraceConfiguration") } },
    { QStringLiteral("Calls"), { QStringLiteral("TraceInboundCalls"), QStringLiteral("TraceCallerIDGhostWindow") } },
    { QStringLiteral("User interface"),
        { QStringLiteral("TraceCallerIDGhostWindow"), QStringLiteral("TraceGUILayout") } },
};

inline void clickCheckBox(QTableWidget* table, int row)
{
    QTableWidgetItem* item = table->item(row, LoggingController::StateColumn);
    QStyleOptionViewItem option;
    option.initFrom(table->viewport());
    option.rect = table->visualItemRect(item);
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    const QRect box = table->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, table);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, box.center());
}

} // namespace LoggingTest
