#pragma once

#include "platform/quicklook/BoundedProcess.h"
#include "platform/recognition/TextRecognizer.h"

#include <QCoroTask>
#include <QObject>
#include <QSize>
#include <QString>

#include <chrono>
#include <memory>

// Recognises the text of files that may come from anywhere (downloads are read
// without any action of the user) in the decoding helper, `selvane-decode`,
// under its memory and processor-time limits and a time limit per file: a file
// that crashes the helper or makes it overrun costs that one helper, never the
// application. One helper process runs per file (the engine is made once per
// process). At most two run at once, so that a file recognised at the user's
// request does not wait behind the background pass. Lives on the GUI thread.
class IsolatedRecognizer : public QObject {
    Q_OBJECT
public:
    using Priority = ProcessSlots::Priority;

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

    struct Limits {
        qint64 memoryBytes = qint64(2) << 30;
        std::chrono::milliseconds time{60'000};
        int maximumProcesses = 2;
    };

    // The process-wide recognizer (GUI thread), never released.
    static IsolatedRecognizer& shared();

    explicit IsolatedRecognizer(QString helperPath = {}, QObject* parent = nullptr);

    const QString& helperPath() const { return m_helperPath; }
    bool isAvailable() const;
    const Limits& limits() const { return m_limits; }
    void setLimits(const Limits& limits);

    // The file's text (TextRecognizer::extractText in the helper).
    QCoro::Task<Result> extractText(QString path, Priority priority = Priority::background,
                                    std::shared_ptr<ProcessCancellation> cancellation = {});
    // The words of the image scaled to fit maxSide × maxSide, with their boxes.
    QCoro::Task<Words> words(QString path, int maxSide, std::shared_ptr<ProcessCancellation> cancellation = {});

    // Parses a "words" reply text (one "x y w h\tword" a line).
    static QList<TextRecognizer::Word> parseWords(const QString& text, QSize within);

private:
    struct Raw {
        Status status = Status::unavailable;
        QString text;
        QSize size;
    };
    QCoro::Task<Raw> run(int mode, QString path, QSize box, Priority priority,
                         std::shared_ptr<ProcessCancellation> cancellation);

    QString m_helperPath;
    Limits m_limits;
    ProcessSlots m_slots;
};
