// A video in the window shows a frame that the desktop's installed
// thumbnailer made for it, found the way the desktop finds thumbnailers
// (through XDG_DATA_DIRS); a thumbnailer that fails or hangs leaves the
// video's tile, once its time limit is over.

#include "core/model/FileItem.h"
#include "core/services/ThumbnailService.h"
#include "platform/quicklook/ThumbnailGenerator.h"
#include "support/Deadline.h"
#include "support/TestSupport.h"
#include "ui/widgets/ThumbnailView.h"

#include <QFile>
#include <QImage>
#include <QMimeDatabase>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>

class tst_VideoThumbnail : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // A thumbnailer for video/mp4 in <data dir>/thumbnailers, running `script`
    // as "script %i %o %s".
    QString dataDirWith(const QString& name, const QString& script)
    {
        const QString data = m_dir.filePath(name + QStringLiteral("/share"));
        const QString program = TestSupport::writeFile(
            data + QStringLiteral("/thumbnailers/") + name + QStringLiteral(".sh"), script.toUtf8());
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        TestSupport::writeFile(
            data + QStringLiteral("/thumbnailers/") + name + QStringLiteral(".thumbnailer"),
            QStringLiteral("[Thumbnailer Entry]\nTryExec=%1\nExec=%1 %i %o %s\nMimeType=video/mp4;\n")
                .arg(program)
                .toUtf8());
        return data;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QImage frame(320, 180, QImage::Format_RGB32);
        frame.fill(Qt::magenta);
        QVERIFY(frame.save(m_dir.filePath(QStringLiteral("frame.png"))));
    }

    void aVideoShowsItsFrame_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("framed");
        QTest::newRow("writes a frame")
            << QStringLiteral("#!/bin/sh\ncp '%1' \"$2\"\n").arg(m_dir.filePath("frame.png")) << true;
        QTest::newRow("fails") << QStringLiteral("#!/bin/sh\nexit 1\n") << false;
        QTest::newRow("writes no picture") << QStringLiteral("#!/bin/sh\necho frames > \"$2\"\n") << false;
        QTest::newRow("hangs") << QStringLiteral("#!/bin/sh\nsleep 60\n") << false;
    }
    void aVideoShowsItsFrame()
    {
        QFETCH(QString, script);
        QFETCH(bool, framed);
        const QString data = dataDirWith(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'), script);
        const QByteArray saved = qgetenv("XDG_DATA_DIRS");
        qputenv("XDG_DATA_DIRS", QFile::encodeName(data));
        ThumbnailGenerator generator;
        qputenv("XDG_DATA_DIRS", saved);
        ThumbnailGenerator::Limits limits;
        limits.thumbnailerTime = std::chrono::seconds(1);
        // A hang waits without using processor time: the clock ends it.
        limits.thumbnailerStuckTime = std::chrono::seconds(5);
        generator.setLimits(limits);
        ThumbnailService service(generator);

        const QString path = TestSupport::writeFile(m_dir.filePath(QStringLiteral("holiday.mp4")), "not really frames");
        QCOMPARE(QMimeDatabase().mimeTypeForFile(path).name(), QStringLiteral("video/mp4"));
        const FileItem video = FileItem::fromDisk(path).value();
        QVERIFY(video.categories.contains(FileCategory::videos));

        ThumbnailView view(video, 120, ThumbnailView::ContentMode::fit, service);
        view.resize(120, 120);
        view.show();
        QVERIFY(TestSupport::windowExposed(&view));
        // A hang is over with the clock's limit; this only catches one that is not.
        QTRY_VERIFY_WITH_TIMEOUT(view.image().has_value() && !view.isLoading(), TestSupport::kDeadlineMs);
        const QImage& shown = *view.image();
        const QColor middle = shown.pixelColor(shown.width() / 2, shown.height() / 2);
        QCOMPARE(middle == QColor(Qt::magenta), framed);
        if (framed)
            QCOMPARE(shown.size(), QSize(160, 90)); // the frame, fit into the asked 160 square
    }
};

QTEST_MAIN(tst_VideoThumbnail)
#include "tst_videothumbnail.moc"
