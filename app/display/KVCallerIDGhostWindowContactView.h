#pragma once

// One block of the caller-ID window: the party's picture, name, organisation
// and number line for one telephone line. It fades out by itself after
// "CallerIDDuration" seconds, then shrinks away and tells its delegate.

#include "display/KVGhostWindowContext.h"

#include <QImage>
#include <QVariantMap>
#include <QWidget>

#include <limits>
#include <memory>
#include <optional>

class KVCallerIDGhostWindowContentView;
class KVGhostTimer;

class KVCallerIDGhostWindowContactView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kBlockHeight = 148;
    static constexpr int kPictureSize = 128;
    static constexpr int kMargin = 10;
    static constexpr int kTextLeft = 148;
    static constexpr int kMinimumTextWidth = 200;
    static constexpr int kExtraWidth = 158;
    static constexpr double kFadeTickSeconds = 0.03;
    static constexpr quint64 kNoPriority = std::numeric_limits<quint64>::max();

    KVCallerIDGhostWindowContactView(const QVariantMap& dictionary, const KVGhostWindowContext& context,
                                     QWidget* parent = nullptr);
    ~KVCallerIDGhostWindowContactView() override;

    // Takes the dictionary unless it comes from a worse source than the one
    // shown (a larger "searchResultsPriority") for the same call; information
    // of a newer call (a larger "callID") always replaces the block, that of
    // an earlier call never does. Answers whether it took it.
    bool changeContentWithDictionary(const QVariantMap& dictionary);
    // The line while the block is shown; empty once it faded below half
    // opacity, so that a new call on the line gets a block of its own.
    QString uid() const;
    // Whether the block still claims the line (a faded block claims none,
    // not even the empty line of a connection without a number).
    bool claimsLine(const QString& uid) const { return m_alphaFactor > 0.5 && m_uid == uid; }
    QSize sizeNeeded() const { return m_sizeNeeded; }
    void setDelegate(KVCallerIDGhostWindowContentView* delegate) { m_delegate = delegate; }
    void handleTimer();

    QString name() const { return m_name; }
    QString organization() const { return m_organization; }
    QString number() const { return m_number; }
    QImage image() const { return m_image; }
    quint64 displayPriority() const { return m_displayPriority; }
    std::optional<qint64> callID() const { return m_callID; }
    double alphaFactor() const { return m_alphaFactor; }

    static QString numberConnectionStringWithPhoneNumber(const QString& phoneNumber, const QString& connectionName,
                                                         int configuredConnectionCount);
    static int determineWidthWithDictionary(const QVariantMap& dictionary, int configuredConnectionCount);
    static quint64 priorityOfDictionary(const QVariantMap& dictionary);
    // The dictionary's "callID"; none when it names no call.
    static std::optional<qint64> callOfDictionary(const QVariantMap& dictionary);
    // A picture given as QImage, QPixmap or encoded image bytes.
    static QImage imageFromVariant(const QVariant& value);

    static QFont nameFont();
    static QFont organizationFont();
    static QFont numberFont();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void takeContentOfDictionary(const QVariantMap& dictionary);
    bool acceptsDictionary(const QVariantMap& dictionary, quint64 newPriority) const;
    void startFadeOutTimer();
    void drawPicture(QPainter& painter, const QColor& fill) const;

    KVGhostWindowContext m_context;
    QString m_uid;
    QString m_name;
    QString m_organization;
    QString m_number;
    QImage m_image;
    quint64 m_displayPriority = kNoPriority;
    std::optional<qint64> m_callID;
    QSize m_sizeNeeded;
    double m_alphaFactor = 1.0;
    std::unique_ptr<KVGhostTimer> m_fadeOutTimer;
    KVCallerIDGhostWindowContentView* m_delegate = nullptr;
};
