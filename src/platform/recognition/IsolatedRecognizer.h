#pragma once

#include "platform/quicklook/BoundedProcess.h"
#include "platform/quicklook/ServingDecoder.h"
#include "platform/recognition/TextRecognizer.h"

#include <QCoroTask>
#include <QObject>
#include <QSize>
#include <QString>

#include <chrono>
#include <memory>

// Recognises the text of files that may come from anywhere (downloads are read
// without any action of the user) in the decoding helper, `selvane-decode`,
// under its memory limit and a time limit per file: a file that crashes the
// helper or makes it overrun costs that file, never the application.
//
// Two helpers are kept running in their serving mode (ServingDecoder),
// each loading the engine once: one at idle priority for the background index
// and one for what the user waits for (recognising one file now, Live Text),
// so that neither waits behind the other. Lives on the GUI thread.
class IsolatedRecognizer : public QObject {
    Q_OBJECT
public:
    enum class Priority { background, interactive };

    enum class Status {
        // The helper answered (the text may be empty: nothing found).
        ok,
        // The helper crashed, overran its limits or answered something
        // malformed: the file is treated as read with nothing found.
        failed,
        // No helper to run: nothing was read.
        unavailable,
        cancelled,
    };

    struct Result {
        Status status = Status::unavailable;
        QString text;
    };

    struct Words {
        Status status = Status::unavailable;
        // The picture the boxes are in (the image scaled to fit the asked box).
        QSize size;
        QList<TextRecognizer::Word> words;
    };

    using Limits = ServingDecoder::Limits;

    // The process-wide recognizer (GUI thread), never released.
    static IsolatedRecognizer& shared();

    explicit IsolatedRecognizer(QString helperPath = {}, QObject* parent = nullptr);

    const QString& helperPath() const { return m_helperPath; }
    bool isAvailable() const;
    const Limits& limits() const { return m_background.limits(); }
    void setLimits(const Limits& limits);
    // The helper of each priority (tests, measurements).
    ServingDecoder& process(Priority priority);
    // Ends both helpers now (the application quits); requests under way fail.
    void stop();

    // The file's text (TextRecognizer::extractText in the helper).
    QCoro::Task<Result> extractText(QString path, Priority priority = Priority::background,
                                    std::shared_ptr<ProcessCancellation> cancellation = {});
    // The words of the image scaled to fit maxSide × maxSide, with their boxes.
    QCoro::Task<Words> words(QString path, int maxSide, std::shared_ptr<ProcessCancellation> cancellation = {});

    // Parses a "words" reply text (one "x y w h\tword" a line).
    static QList<TextRecognizer::Word> parseWords(const QString& text, QSize within);

private:
    QString m_helperPath;
    ServingDecoder m_background;
    ServingDecoder m_interactive;
};
