/*
 * Checks, on real files in a temporary directory, which URLs whereFroms builds from the origin and
 * referrer attributes, and when read gives nothing. Each data row gets a fresh file, so attributes
 * set for one row cannot leak into the next. Where the file system refuses a user attribute, the
 * tests skip instead of failing.
 */
#include "platform/xattr/ExtendedAttributes.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/xattr.h>

class tst_ExtendedAttributes : public QObject {
    Q_OBJECT
private slots:
    void whereFroms_data();
    void whereFroms();
    void readBoundsAndAbsence();
};

void tst_ExtendedAttributes::whereFroms_data()
{
    QTest::addColumn<QByteArray>("origin"); // empty: not set
    QTest::addColumn<QByteArray>("referrer");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("none") << QByteArray() << QByteArray() << QStringList();
    QTest::newRow("origin then referrer")
        << QByteArray("https://cdn.example.org/a.zip") << QByteArray("https://example.org/")
        << QStringList({"https://cdn.example.org/a.zip", "https://example.org/"});
    QTest::newRow("referrer alone") << QByteArray() << QByteArray("https://example.org/")
                                    << QStringList({"https://example.org/"});
    // The explicit length counts 21 URL characters plus the NUL. Without it the constructor would
    // stop at the NUL, and the row would store a plain URL.
    QTest::newRow("stored with a NUL") << QByteArray("https://example.org/a\0", 22) << QByteArray()
                                       << QStringList({"https://example.org/a"});
    QTest::newRow("same twice") << QByteArray("https://example.org/") << QByteArray("https://example.org/")
                                << QStringList({"https://example.org/"});
    // Two spaces are not empty, so the attribute does get written; the blank value must still add
    // no entry.
    QTest::newRow("blank") << QByteArray("  ") << QByteArray() << QStringList();
}

void tst_ExtendedAttributes::whereFroms()
{
    QFETCH(QByteArray, origin);
    QFETCH(QByteArray, referrer);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    const QString file = TestSupport::writeFile(dir.path() + "/download.bin", "x");
    const QByteArray path = QFile::encodeName(file);
    // Probing first separates an unsupported file system, which skips, from a later setxattr
    // failure, which fails the row.
    if (::setxattr(path.constData(), "user.selvane.probe", "1", 1, 0) != 0)
        QSKIP("the file system keeps no user extended attributes");
    if (!origin.isEmpty())
        QVERIFY(
            ::setxattr(path.constData(), ExtendedAttributes::originUrl, origin.constData(), size_t(origin.size()), 0)
            == 0);
    if (!referrer.isEmpty())
        QVERIFY(::setxattr(path.constData(), ExtendedAttributes::referrerUrl, referrer.constData(),
                           size_t(referrer.size()), 0)
                == 0);
    QCOMPARE(ExtendedAttributes::whereFroms(file), expected);
}

void tst_ExtendedAttributes::readBoundsAndAbsence()
{
    QTemporaryDir dir;
    const QString file = TestSupport::writeFile(dir.path() + "/f", "x");
    const QByteArray path = QFile::encodeName(file);
    // These two checks write no attribute, so they come before the possible skip. A missing file
    // and an unset name both read as no value.
    QVERIFY(!ExtendedAttributes::read(dir.path() + "/missing", "user.any"));
    QVERIFY(!ExtendedAttributes::read(file, "user.not.set"));
    const QByteArray big(3000, 'v'); // larger than the first read's buffer
    if (::setxattr(path.constData(), "user.big", big.constData(), size_t(big.size()), 0) != 0)
        QSKIP("the file system keeps no user extended attributes");
    QCOMPARE(ExtendedAttributes::read(file, "user.big"), std::optional<QByteArray>(big));
    // The 3000-byte value exceeds the 2048 limit and must be refused whole, not cut to its first
    // 2048 bytes.
    QVERIFY(!ExtendedAttributes::read(file, "user.big", 2048)); // over the caller's bound: nothing
}

QTEST_GUILESS_MAIN(tst_ExtendedAttributes)
#include "tst_extendedattributes.moc"
