#include "core/library/LibraryStore.h"
#include "platform/defaults/UserDefaults.h"
#include "support/StoreTestSupport.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

using namespace StoreTestSupport;

// A library whose only file is of a type nothing knows (an extension and
// bytes no category takes) has no recents, and never will: the self-check's
// library load must end when the recents have answered, not wait for one.
class tst_UnknownTypeLoad : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSupport::PrivateHome> m_root;
    int m_homes = 0;

private slots:
    void initTestCase()
    {
        const QString mime = QStandardPaths::locate(QStandardPaths::GenericDataLocation, QStringLiteral("mime"),
                                                    QStandardPaths::LocateDirectory);
        m_root = std::make_unique<TestSupport::PrivateHome>();
        QVERIFY(m_root->isValid());
        if (!mime.isEmpty())
            QVERIFY(QFile::link(mime, m_root->filePath(QStringLiteral("share/mime"))));
    }

    void anUnknownTypeEndsTheLoad_data()
    {
        QTest::addColumn<SpotlightHealth>("probed");
        QTest::addColumn<bool>("withApplication");
        // An application keeps the live source (a library of nothing at all
        // is walked instead).
        QTest::newRow("live index") << SpotlightHealth(SpotlightHealth::healthy) << true;
        QTest::newRow("folder walk") << SpotlightHealth(SpotlightHealth::disabled) << false;
    }
    void anUnknownTypeEndsTheLoad()
    {
        QFETCH(SpotlightHealth, probed);
        QFETCH(bool, withApplication);
        // A home of its own for each row: the index crawls a folder once.
        const QString home = m_root->filePath(QStringLiteral("home-%1").arg(++m_homes));
        for (const char* dir : {"Desktop", "Documents", "Downloads", "Pictures", "Videos", "Music", "Applications"})
            QVERIFY(QDir().mkpath(home + u'/' + QLatin1String(dir)));
        qputenv("HOME", QFile::encodeName(home));
        QByteArray noise(4096, '\0');
        QRandomGenerator(36).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
        TestSupport::writeFile(home + QStringLiteral("/Documents/x.qqq"), noise);
        if (withApplication)
            TestSupport::writeFile(home + QStringLiteral("/Applications/tool.desktop"),
                                   "[Desktop Entry]\nType=Application\nName=Tool\nExec=true\n");

        TestSupport::PrivateDefaults defaults;
        LibraryStore store(defaults);
        store.healthProbe = [probed] { return answer(probed); };
        store.start();
        // Without an end of its own, this would wait for a recent file that
        // never comes.
        QVERIFY(QTest::qWaitFor([&] { return store.hasLoaded(); }, 60000));
        QVERIFY(store.recentsLoaded());
        if (withApplication) {
            QCOMPARE(store.dataSource(), LibraryStore::DataSource::spotlight);
            QVERIFY(store.recents().isEmpty());
        }
    }
};

QTEST_MAIN(tst_UnknownTypeLoad)
#include "tst_unknowntypeload.moc"
