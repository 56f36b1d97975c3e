#pragma once

#include "platform/sessionbus/BusConnection.h"

#include <QObject>

// Tells when a bus connection ends because the bus went away or hung up
// (libdbus's local "Disconnected" signal), or was shut when the process gave
// the bus up. A connection already ended is told at once (queued). Told once.
class BusGoneWatch : public QObject {
    Q_OBJECT
public:
    explicit BusGoneWatch(const BusConnection& bus, QObject* parent = nullptr);
    ~BusGoneWatch() override;

signals:
    void gone();

private slots:
    void disconnected();

private:
    bool m_told = false;
};
