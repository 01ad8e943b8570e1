#pragma once

// Alt+Escape anywhere in the application hangs up: an event filter on the
// application object that runs the hang-up action and swallows the key.

#include <QObject>

#include <functional>

class HangUpKeyFilter : public QObject
{
    Q_OBJECT

public:
    explicit HangUpKeyFilter(std::function<void()> hangUp, QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> m_hangUp;
};
