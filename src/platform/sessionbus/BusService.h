#pragma once

#include <QDBusContext>
#include <QObject>
#include <QVariantList>

#include <memory>

// A call from the bus that is answered later: an exported method that needs
// time (a search) takes one with BusService::answerLater and returns at once;
// the answer goes to the caller when `reply` is called, once. A request never
// answered leaves the caller to its own deadline.
class BusRequest {
public:
    BusRequest();
    ~BusRequest();
    BusRequest(const BusRequest&);
    BusRequest& operator=(const BusRequest&);

    // Sends the answer: the method's return value, then its out-arguments.
    void reply(const QVariantList& values) const;

private:
    friend class BusService;
    struct Call;
    std::shared_ptr<const Call> m_call;
};

// The base of an object whose scriptable slots are offered on the bus
// (BusExport): inside one of those slots it can tell what called and defer the
// answer, without naming the bus's message types.
class BusService : public QObject, protected QDBusContext {
    Q_OBJECT
public:
    using QObject::QObject;

protected:
    // Inside an exported slot called from the bus: the answer is not the
    // slot's return value but what the returned request sends later. Outside
    // such a call, a request whose reply goes nowhere.
    BusRequest answerLater();
    // Inside an exported slot called from the bus: whether the call's
    // arguments are within what a caller may send (BusLimits); when not, the
    // caller has its error and the slot returns at once, doing nothing.
    bool admitted() const;
    // The same, and `made` (what the slot makes of its arguments: terms
    // joined into one query) is within a string's limit too.
    bool admitted(const QString& made) const;
};
