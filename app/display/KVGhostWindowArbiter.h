#pragma once

// Decides when the caller-ID window and the connection-status panel are
// created, filled, replaced and hidden. One instance per process (made by the
// composition root, reached through arbiter());
// tests build their own with recording windows and a clock of their own.
//
// Caller information is a dictionary with the keys "uid" (the line's number),
// "name", "organization", "phoneNumber", "image" (QImage, QPixmap or encoded
// image bytes), "connectionName", "searchResultsPriority" (1 address book,
// 2 LDAP; missing at call start) and "callID" (the call handling's number of
// the call; a larger one is a newer call).

#include "display/KVCallerContact.h"
#include "display/KVConnectionStatusReporter.h"
#include "display/KVGhostWindowFactory.h"

#include <QImage>
#include <QList>
#include <QMap>
#include <QObject>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class KVApplicationActivity;
class KVGhostTimer;
class KVGhostTimerSource;
class KVGhostWidgetFactory;
class UserDefaults;

// A configured connection as the caller display needs it, in the order of the
// connection manager's list.
struct KVDisplayedConnection
{
    QString name;
    QString connectionNumber;
};

class KVGhostWindowArbiter : public QObject, public KVConnectionStatusReporter
{
    Q_OBJECT
public:
    enum ConnectionStateDisplayType {
        ConnectionStateUnknown = 0,
        ConnectionStateConnected = 1,
        ConnectionStateFailedInGracePeriod = 2,
        ConnectionStateFailed = 3,
        ConnectionStateClosedInGracePeriod = 4,
        ConnectionStateClosed = 5,
    };

    static constexpr double kConnectionStateDisplaySeconds = 5.0;
    static constexpr double kFailedOrClosedGracePeriodSeconds = 6.0;

    // The application's arbiter, as the composition root installed it (null
    // before).
    static KVGhostWindowArbiter* arbiter();
    static void setArbiter(KVGhostWindowArbiter* arbiter);
    // The arbiter of the desktop: on the ghost windows the factory makes, Qt
    // timers and the desktop's application activity; it also posts the
    // desktop notifications for calls when the user asked for them. The
    // factory must outlive it.
    static std::unique_ptr<KVGhostWindowArbiter> makeDesktopArbiter(KVGhostWidgetFactory& widgets,
                                                                    UserDefaults& defaults);

    KVGhostWindowArbiter(KVGhostWindowFactory& windows, KVGhostTimerSource& timers, KVApplicationActivity& activity,
                         UserDefaults& defaults, QObject* parent = nullptr);
    ~KVGhostWindowArbiter() override;

    void setConnectionListProvider(std::function<QList<KVDisplayedConnection>()> provider);
    QList<KVDisplayedConnection> connections() const;
    // The icon put into caller information without a picture (default: the
    // application's window icon, else the theme icon "org.orvane.Orvane").
    void setApplicationIcon(const QImage& icon);

    void showCallerIDGhostWindowForDictionary(const QVariantMap& dictionary);
    // callID: the call the contact was found for, when known.
    void showCallerIDGhostWindowForContact(const KVCallerContact& contact, const QString& connectionNumber,
                                           std::optional<qint64> callID = std::nullopt);
    // Any contact of the contact model (see KVCallerContact::fromContact).
    template<typename ContactType>
    void showCallerIDGhostWindowForContact(const ContactType& contact, const QString& connectionNumber,
                                           std::optional<qint64> callID = std::nullopt)
    {
        showCallerIDGhostWindowForContact(KVCallerContact::fromContact(contact), connectionNumber, callID);
    }
    // The caller information that showCallerIDGhostWindowForContact shows.
    QVariantMap callerInformationForContact(const KVCallerContact& contact, const QString& connectionNumber,
                                            std::optional<qint64> callID = std::nullopt) const;
    bool callerIDGhostWindowDisplaysInformationForUid(const QString& uid) const;
    // The call on this line has ended (its block fades out by itself; the
    // desktop notification of the call is withdrawn).
    void callEndedOnLine(const QString& uid);

    void connectionSucceeded(const QString& connectionID, const QString& name, const QString& description) override;
    void connectionFailed(const QString& connectionID, const QString& name, const QString& description) override;
    void connectionClosed(const QString& connectionID, const QString& name, const QString& description) override;

    // connection id -> {"name", "currentConnectionStateDisplayType",
    // "currentDisplayedConnectionStateDisplayType", "lastDisplayedConnectionStateDisplayType"}
    QVariantMap connectionDicts() const;
    bool clearConnectionStateDisplayInformation() const { return m_clearConnectionStateDisplayInformation; }

    static QString localizedTextForConnectionStateDisplayType(int type);

Q_SIGNALS:
    // A new block or an accepted replacement shows this caller information
    // (without the application's icon that stands in for a missing picture).
    void callerInformationShown(const QVariantMap& dictionary);
    // The status panel shows this text.
    void connectionStatusTextShown(const QString& text);
    // callEndedOnLine() was called.
    void callEnded(const QString& uid);

private:
    struct ConnectionDisplayRecord
    {
        QString name;
        int currentType = ConnectionStateUnknown;
        int currentDisplayedType = ConnectionStateUnknown;
        int lastDisplayedType = ConnectionStateUnknown;
        QVariantMap toDictionary() const;
    };

    void applicationDidBecomeActive();
    void applicationDidResignActive();

    int currentTypeOfConnection(const QString& connectionID) const;
    void setConnectionStateDisplayTypeOfConnection(const QString& connectionID, const QString& name, int type);
    void updateConnectionStateDisplay();
    void checkAndClearConnectionStateDisplayInformation();
    bool recordDemandsDisplay(const ConnectionDisplayRecord& record) const;
    void showConnectionStatusText(const QString& text);
    bool anyConnectionInGracePeriod() const;

    void startConnectionStateDisplayTimer();
    void stopConnectionStateDisplayTimer();
    void clearConnectionStateDisplayInformationTimerHasExpired();
    void startFailedOrClosedGracePeriodTimer();
    void stopFailedOrClosedGracePeriodTimer();
    void connectionFailedOrClosedGracePeriodHasExpired();

    QImage applicationIcon() const;

    KVGhostWindowFactory& m_windows;
    KVApplicationActivity& m_activity;
    UserDefaults& m_defaults;
    std::function<QList<KVDisplayedConnection>()> m_connectionListProvider;
    QImage m_applicationIcon;

    std::unique_ptr<KVCallerIDDisplayWindow> m_callerIDGhostWindow;
    std::unique_ptr<KVConnectionStatusDisplayPanel> m_connectionStatusGhostPanel;
    QMap<QString, ConnectionDisplayRecord> m_connectionDicts;
    std::unique_ptr<KVGhostTimer> m_connectionStateDisplayTimer;
    std::unique_ptr<KVGhostTimer> m_failedOrClosedGracePeriodTimer;
    bool m_clearConnectionStateDisplayInformation = false;
};
