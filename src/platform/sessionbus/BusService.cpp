/*
 * Lets a slot answer its bus call after it has returned: answerLater() stores the call's
 * connection and message, and reply() builds the answer from them.
 */
#include "BusService.h"

#include "platform/sessionbus/BusLimits.h"

#include <QDBusConnection>
#include <QDBusMessage>

struct BusRequest::Call {
    QDBusConnection connection;
    QDBusMessage message;
};

BusRequest::BusRequest() = default;
BusRequest::~BusRequest() = default;
BusRequest::BusRequest(const BusRequest&) = default;
BusRequest& BusRequest::operator=(const BusRequest&) = default;

void BusRequest::reply(const QVariantList& values) const
{
    if (m_call)
        m_call->connection.send(m_call->message.createReply(values));
}

BusRequest BusService::answerLater()
{
    BusRequest request;
    if (!calledFromDBus())
        return request;
    // Otherwise Qt would send the slot's own return value as the answer.
    setDelayedReply(true);
    // The call's context ends with the slot, so both are copied now.
    request.m_call = std::make_shared<const BusRequest::Call>(BusRequest::Call{connection(), message()});
    return request;
}

bool BusService::admitted() const { return BusLimits::admit(*this); }

bool BusService::admitted(const QString& made) const { return BusLimits::admit(*this, made); }
