#pragma once

#include "contacts/RemoteCallInfo.h"

#include <QRect>

// Where a cell drew a call that can be picked up, and that call.
class MarkerRect
{
public:
    MarkerRect() = default;
    MarkerRect(const QRect& rect, const RemoteCallInfo& info) : m_rect(rect), m_remoteCallInfo(info) { }

    const QRect& rect() const { return m_rect; }
    void setRect(const QRect& rect) { m_rect = rect; }
    const RemoteCallInfo& remoteCallInfo() const { return m_remoteCallInfo; }
    void setRemoteCallInfo(const RemoteCallInfo& info) { m_remoteCallInfo = info; }

private:
    QRect m_rect;
    RemoteCallInfo m_remoteCallInfo;
};
