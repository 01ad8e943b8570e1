// The status panel remembers whether it is open, so that it opens again at
// the next start.

#include "controller/AppController.h"
#include "controller/StatusPanel.h"

#include "KVFoundation/UserDefaults.h"

#include <QLabel>
#include <QTemporaryDir>

#include <memory>

#include <gtest/gtest.h>

TEST(StatusPanel, StoresWhetherItIsOpenAndShowsTheCurrentStatus)
{
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.plist")));
    AppController::Parts parts;
    parts.defaults = &defaults;
    AppController controller(parts);
    const auto stored = [&] {
        return UserDefaults(folder.filePath(QStringLiteral("defaults.plist")))
            .objectForKey(QStringLiteral("StatusWindowState"));
    };

    auto panel = std::make_unique<StatusPanel>(&controller, defaults);
    panel->open();
    ASSERT_TRUE(panel->isOpen());
    EXPECT_TRUE(stored().toBool());
    controller.setActiveConnectionsAreConnected(false, QStringLiteral("Office: could not be connected"));
    const QLabel* text = panel->window()->findChild<QLabel*>();
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->text().contains(QLatin1String("Office: could not be connected"))) << text->text().toStdString();

    panel->window()->close();
    EXPECT_FALSE(panel->isOpen());
    EXPECT_FALSE(stored().toBool());

    // Quitting the application with the panel open keeps it open for next time.
    panel->open();
    panel.reset();
    EXPECT_TRUE(stored().toBool());
}
