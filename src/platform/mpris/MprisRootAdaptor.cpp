/*
 * Answers the two root properties that depend on the application by asking the service's player on
 * each read.
 */
#include "MprisRootAdaptor.h"

#include "platform/mpris/MprisService.h"

MprisRootAdaptor::MprisRootAdaptor(MprisService* service) : QDBusAbstractAdaptor(service), m_service(service) {}

QString MprisRootAdaptor::identity() const { return m_service->player().identity(); }

QString MprisRootAdaptor::desktopEntry() const { return m_service->player().desktopEntry(); }
