// What a comparison of the library's lists reports: additions, changes and
// removals, against files on disk.
#include "core/library/LibraryEvents.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

namespace {

// Flattens the recorded calls of a spy into one sorted list of file names, so neither the number
// of signals nor their order matters to a comparison. Duplicates are kept: a file reported twice
// appears twice, and the test of a burst of changes relies on that.
QStringList namesOf(const QSignalSpy& spy)
{
    QStringList names;
    for (const QList<QVariant>& call : spy) {
        const QVariant& arg = call.at(0);
        // The signals carry either file items or bare URLs, so the argument's type decides how a
        // name is read. For an item it is the name field, which a row may have edited; for a URL
        // it is the last part of the path.
        if (arg.canConvert<QList<FileItem>>())
            for (const FileItem& item : arg.value<QList<FileItem>>())
                names << item.name;
        else
            for (const QUrl& url : arg.value<QList<QUrl>>())
                names << url.fileName();
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

class tst_LibraryEvents : public QObject {
    Q_OBJECT
private slots:
    void comparisons_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QStringList>("changed");
        QTest::addColumn<QStringList>("removed");

        QTest::newRow("nothing changed") << "none" << QStringList() << QStringList() << QStringList();
        QTest::newRow("size") << "size" << QStringList() << QStringList{"b.txt"} << QStringList();
        QTest::newRow("modification date") << "modified" << QStringList() << QStringList{"b.txt"} << QStringList();
        // The item keeps its path and only its name field differs, so it counts as a change
        // reported under the new name, not as a removal plus an addition.
        QTest::newRow("name") << "name" << QStringList() << QStringList{"renamed.txt"} << QStringList();
        QTest::newRow("other facts are no change") << "type" << QStringList() << QStringList() << QStringList();
        QTest::newRow("a new file") << "new" << QStringList{"d.txt"} << QStringList() << QStringList();
        QTest::newRow("listed twice") << "twice" << QStringList() << QStringList() << QStringList();
        QTest::newRow("off the lists, still on disk") << "unlisted" << QStringList() << QStringList() << QStringList();
        QTest::newRow("off the lists and gone") << "deleted" << QStringList() << QStringList() << QStringList{"c.txt"};
    }
    void comparisons()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, added);
        QFETCH(QStringList, changed);
        QFETCH(QStringList, removed);

        QTemporaryDir dir;
        // The provider below captures this list by reference, so an edit made here is what the
        // next comparison is given. It is declared before the events object and therefore outlives
        // it.
        QList<FileItem> listed;
        for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) {
            QFile f(dir.filePath(QString::fromLatin1(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(name);
            f.close();
            // The fourth file exists on disk but stays off the list, ready for the row that adds
            // it. The list is then a, b, c: index 1 is b.txt and the last entry is c.txt.
            if (QByteArray(name) != "d.txt")
                listed << *FileItem::fromDisk(f.fileName());
        }
        LibraryEvents events([&] { return QList<QList<FileItem>>{listed}; });
        QSignalSpy addedSpy(&events, &LibraryEvents::filesAdded);
        QSignalSpy changedSpy(&events, &LibraryEvents::filesChanged);
        QSignalSpy removedSpy(&events, &LibraryEvents::filesRemoved);
        // The first comparison after somebody listens reports every listed file.
        events.listsChanged();
        QTRY_COMPARE(addedSpy.count(), 1);
        QCOMPARE(namesOf(addedSpy), QStringList({"a.txt", "b.txt", "c.txt"}));
        // Only the additions are cleared. The other two spies keep counting from the start, so a
        // change or removal wrongly reported by the first comparison would also fail the row.
        addedSpy.clear();

        if (change == "size")
            listed[1].size += 1;
        else if (change == "modified")
            listed[1].modified = listed[1].modified->addSecs(60);
        else if (change == "name")
            listed[1].name = QStringLiteral("renamed.txt");
        else if (change == "type") {
            listed[1].contentType = QStringLiteral("public.plain-text");
            listed[1].isScreenCapture = true;
        } else if (change == "new")
            listed << *FileItem::fromDisk(dir.filePath("d.txt"));
        else if (change == "twice")
            listed << listed[0];
        else if (change == "unlisted")
            listed.removeLast();
        else if (change == "deleted")
            QVERIFY(QFile::remove(listed.takeLast().path));
        events.listsChanged();
        // One comparison runs; nothing more comes after it.
        QTRY_VERIFY(!events.isComparing());
        // Signals that should not come can only be ruled out by giving them time to arrive, which
        // matters for the rows that expect empty lists.
        QTest::qWait(50);
        QCOMPARE(namesOf(addedSpy), added);
        QCOMPARE(namesOf(changedSpy), changed);
        QCOMPARE(namesOf(removedSpy), removed);
    }

    // The comparison runs off the object's thread on the lists as they were;
    // lists that change meanwhile are compared once it is done, so no file
    // of a burst of changes goes untold.
    void changesDuringAComparisonAreComparedAfterIt()
    {
        QTemporaryDir dir;
        QList<FileItem> listed;
        QList<FileItem> later;
        // Files f0 to f199 are listed from the start, and f200 to f399 are held back to be added
        // during the comparison.
        for (int i = 0; i < 400; ++i) {
            const QString path = dir.filePath(QStringLiteral("f%1.txt").arg(i));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.close();
            (i < 200 ? listed : later) << *FileItem::fromDisk(path);
        }
        LibraryEvents events([&] { return QList<QList<FileItem>>{listed}; });
        QSignalSpy addedSpy(&events, &LibraryEvents::filesAdded);
        events.listsChanged();
        // The first comparison starts; the lists grow while it runs.
        QCoreApplication::processEvents();
        // The lists are announced after each single addition, 200 times in a row without returning
        // to the event loop.
        for (const FileItem& item : std::as_const(later)) {
            listed << item;
            events.listsChanged();
        }
        // The names are counted straight after this, so the object has to count as comparing until
        // the follow-up comparison has reported too.
        QTRY_VERIFY(!events.isComparing());
        QStringList names = namesOf(addedSpy);
        // The two counts together prove that each file was told exactly once. One file told twice
        // and another missed would still give 400 here, but 399 after the duplicates are removed.
        QCOMPARE(names.size(), 400);
        names.removeDuplicates();
        QCOMPARE(names.size(), 400);
    }
};

QTEST_GUILESS_MAIN(tst_LibraryEvents)
#include "tst_libraryevents.moc"
