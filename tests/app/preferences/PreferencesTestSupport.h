/*
 * Builds the settings window the way the application does. The user-defaults file, the preferences
 * manager's data folder and the connection store all live under one temporary folder, and the
 * connection manager stores its descriptions in that store. window() makes the controller only on
 * its first call and reads the link registry, authority and script list at that moment, so a test
 * must set those fields before calling it. answerNextDialog arms a timer that answers a modal
 * dialog from inside that dialog's own event loop, so it has to be called before the click that
 * opens the dialog. Members are declared so that each one is built after the members it uses and
 * destroyed before them.
 */
#pragma once

// A settings window over a settings store in a temporary folder and a
// connection manager with the project's built plug-ins (Telbrix and
// Tiptel), as the application makes it.

#include "connections/KVConnectionManager.h"
#include "connections/KVPreferencesConnectionStore.h"
#include "core/PreferencesManager.h"
#include "preferences/PreferencesPanelController.h"
#include "preferences/UriSchemeHandlerRegistry.h"

#include "support/TestEnvironment.h"

#include "KVTelephony/KVRecordingAlertPresenter.h"

#include "KVFoundation/UserDefaults.h"

#include <QApplication>
#include <QDialog>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Only a pointer is stored, so the forward declaration is enough here; tests that implement the
// authority include its header.
class ConnectionSettingsAuthority;

class PreferencesWindowFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The store has to be set before any test registers plug-ins or starts the configured
        // connections.
        m_manager.setDescriptionStore(&m_store);
    }
    void TearDown() override
    {
        // The window goes first while the manager it was given is still whole, then the manager
        // disconnects every connection.
        m_window.reset();
        m_manager.disconnectAllConnections();
    }

    // Tests build a second UserDefaults from this path to check what actually reached the file.
    QString defaultsPath() const { return m_root.filePath(QStringLiteral("org.orvane.Orvane.plist")); }

    void registerPlugins(const QString& folder = OrvaneTest::buildDir() + QStringLiteral("/plugins"))
    {
        m_manager.registerPluginsAtPath(folder);
    }

    PreferencesPanelController& window()
    {
        // Built once per test; later changes to m_linkRegistry, m_authority or m_scripts do not
        // reach an existing window.
        if (!m_window) {
            PreferencesPanelController::Parts parts;
            parts.manager = &m_manager;
            parts.defaults = &m_defaults;
            parts.preferences = &m_preferences;
            parts.alerts = &m_alerts;
            // Both callbacks read the fixture at call time. A test can therefore set
            // m_shuttingDown after the window exists, and m_validations counts every call.
            parts.applicationIsShuttingDown = [this] { return m_shuttingDown; };
            parts.validateSettingsAndConnections = [this] { ++m_validations; };
            parts.linkRegistry = m_linkRegistry;
            parts.authority = m_authority;
            m_window = std::make_unique<PreferencesPanelController>(parts, m_scripts);
        }
        return *m_window;
    }

    // Answers the next modal dialog with `answer` once it shows (the "+"
    // button's type choice runs its own event loop).
    void answerNextDialog(std::function<void(QDialog*)> answer)
    {
        // Replacing the pointer destroys any earlier poll timer, so at most one answer is pending
        // at a time.
        m_dialogPoll = std::make_unique<QTimer>();
        QTimer* poll = m_dialogPoll.get();
        poll->setInterval(20);
        // The timer uses the poll itself as its context, so the connection dies with the timer. It
        // fires inside the dialog's own exec loop, which blocks the test's code until the dialog
        // closes. Stopping before the answer makes the answer run only once.
        QObject::connect(poll, &QTimer::timeout, poll, [poll, answer] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                poll->stop();
                answer(dialog);
            }
        });
        poll->start();
    }

    // Declared first because every member below takes its paths from this folder.
    QTemporaryDir m_root;
    UserDefaults m_defaults { defaultsPath() };
    PreferencesManager m_preferences { m_defaults, QStringLiteral("org.orvane.Orvane"), m_root.filePath(QStringLiteral("data")) };
    KVPreferencesConnectionStore m_store { &m_preferences };
    // Declared before m_window, so the window is destroyed before the manager it points to.
    KVConnectionManager m_manager { &m_defaults };
    KVRecordingAlertPresenter m_alerts;
    UriSchemeHandlerRegistry* m_linkRegistry = nullptr;
    ConnectionSettingsAuthority* m_authority = nullptr;
    QStringList m_scripts;
    bool m_shuttingDown = false;
    int m_validations = 0;
    std::unique_ptr<PreferencesPanelController> m_window;
    // Declared last and so destroyed first, stopping any pending poll before the rest of the
    // fixture goes away.
    std::unique_ptr<QTimer> m_dialogPoll;
};
