#pragma once

// The call handling's view of the local users service: the colleagues (to
// identify internal callers) and the publishing of the own line states.

#include "controller/AppControllerServices.h"
#include "presence/BonjourServer.h"

class BonjourLocalUsers : public LocalUsersService
{
public:
    explicit BonjourLocalUsers(BonjourServer* server) : m_server(server) { }
    ContactList contacts() const override { return m_server->contacts(); }
    void setNewRemoteCallInfo(const RemoteCallInfo& info) override { m_server->setNewRemoteCallInfo(info); }

private:
    BonjourServer* m_server;
};
