#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <functional>

class LibraryStore;

// The "--self-check" run: loads a private library, probes search and
// thumbnails, runs each feature's own check in a fixed order, prints one line
// per check and a summary, and ends the process with status 0 when every check
// passed and 1 otherwise.
class SelfCheck {
public:
    SelfCheck() = delete;

    // A record: it passed or failed, or it found nothing to check (ok, as
    // nothing failed, and skipped, with the note saying what it could not
    // check), which the summary counts apart from the passes.
    struct Result {
        QString name;
        bool ok = false;
        QString note;
        bool skipped = false;
    };

    // What a feature's check answers: passed or failed, or nothing to check.
    struct Outcome {
        Outcome() = default;
        // Implicit, so that a check that always checks can co_return its bool.
        Outcome(bool passed) : ok(passed) {}
        // What there was nothing of, e.g. "no file with a download origin".
        static Outcome nothingToCheck(const QString& what)
        {
            Outcome o(true);
            o.skipped = what;
            return o;
        }
        bool ok = false;
        QString skipped; // empty when it checked
    };

    // One feature's check, run on the private store; it prints its own
    // indented lines and answers with its outcome.
    struct FeatureCheck {
        int order = 0; // position among the feature checks
        QString name;  // the name its result is recorded under
        std::function<QCoro::Task<Outcome>(LibraryStore& store)> run;
    };

    // The outcome of a check that always has something to check.
    static QCoro::Task<Outcome> checked(QCoro::Task<bool> check);

    // Registers a feature's check (the features layer does so at start-up).
    static void addFeatureCheck(FeatureCheck check);
    static QList<FeatureCheck> featureChecks();

    // Starts the run and returns at once; the run ends the process.
    static void run();

    // The lines of a result and of the summary, as printed.
    static QString resultLine(const Result& r);
    static QStringList summaryLines(const QList<Result>& results);
    static int exitStatus(const QList<Result>& results);

    // The run's steps on a given store, without ending the process; gives the
    // results in recorded order (for tests and for `run`).
    static QCoro::Task<QList<Result>> runChecks(LibraryStore* store);

    // Prints one line where the run's lines go (standard output unless the
    // core hooks say otherwise: CoreHooks::printLine). The run ends the
    // process through CoreHooks::terminate.
    static void print(const QString& line);
};
