#pragma once

#include "platform/concurrency/BackgroundWork.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>

// Whether the metadata index can serve the library.
class SpotlightHealth {
public:
    enum Value : std::uint8_t {
        // Not established: before the first probe, or the status tool did not
        // run or said nothing this type recognises.
        unknown,
        // Indexing is on and usable.
        healthy,
        // Indexing is switched off for the startup volume.
        disabled,
        // Indexing is not reported off, but the first complete gathering found
        // no file at all (set only by the library store).
        empty,
        // The index serves the library, but some of its folders could not be
        // watched (the desktop's inotify watch limit is reached) and are only
        // re-checked now and then (set only by the library store).
        limited,
    };

    constexpr SpotlightHealth(Value v = unknown) : m_value(v) {}
    constexpr operator Value() const { return m_value; }

    // The time the status tool gets before it is ended and the answer is `unknown`.
    static constexpr int kProbeTimeoutMs = 10000;

    // Runs "/usr/bin/mdutil -s /" on the disk pool, as work of `owner`, and
    // classifies its output. Where the tool does not exist, gives `unknown`
    // at once; so does a probe whose owner's group stopped before it ran.
    // Never fails. `owner` is used only when it is called.
    static QCoro::Task<SpotlightHealth> probeIndexingStatus(Background::WorkGroup& owner);
    // Classifies one output text of the status tool.
    static SpotlightHealth parse(QStringView mdutilOutput);

    // The probe with another program and arguments (the same steps; for tests).
    static QCoro::Task<SpotlightHealth> probe(QString program, QStringList arguments, Background::WorkGroup& owner,
                                              int timeoutMs = kProbeTimeoutMs);
    // The blocking part of the probe: runs the program with standard output and
    // standard error on one channel, waits for it to exit (at most `timeoutMs`)
    // and classifies its output (UTF-8; anything else counts as empty).
    static SpotlightHealth runProbe(const QString& program, const QStringList& arguments,
                                    int timeoutMs = kProbeTimeoutMs);

private:
    Value m_value;
};
