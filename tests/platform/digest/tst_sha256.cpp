#include "platform/digest/Sha256.h"

#include <QtTest>

// The digests come from libcrypto loaded on first use: every function must be
// bound to the right symbol (a wrong binding gives wrong digests, not a
// crash), and a missing library must leave digests failing, not the program.
class TestSha256 : public QObject {
    Q_OBJECT

private:
    static QByteArray hex(const std::optional<Sha256::Digest>& digest)
    {
        if (!digest)
            return "none";
        return QByteArray(reinterpret_cast<const char*>(digest->data()), int(digest->size())).toHex();
    }

private slots:
    void knownDigests_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("repeat");
        QTest::addColumn<int>("pieceSize");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("empty") << QByteArray() << 1 << 1
                               << QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
        QTest::newRow("abc") << QByteArray("abc") << 1 << 3
                             << QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
        QTest::newRow("two blocks, byte by byte")
            << QByteArray("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq") << 1 << 1
            << QByteArray("248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
        QTest::newRow("a million a's in uneven pieces")
            << QByteArray(1000, 'a') << 1000 << 333
            << QByteArray("cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    }
    void knownDigests()
    {
        QFETCH(QByteArray, input);
        QFETCH(int, repeat);
        QFETCH(int, pieceSize);
        QFETCH(QByteArray, expected);
        QVERIFY2(Sha256::isAvailable(), qPrintable(Sha256::unavailableReason()));
        Sha256 digest;
        QVERIFY(digest.isValid());
        for (int r = 0; r < repeat; ++r)
            for (qsizetype at = 0; at < input.size(); at += pieceSize)
                QVERIFY(digest.add(input.constData() + at, size_t(std::min<qsizetype>(pieceSize, input.size() - at))));
        QCOMPARE(hex(digest.finish()), expected);
    }

    // A reader's digest is reused file after file: a restart forgets what
    // was added before, and a moved digest goes on where it was.
    void restartAndMove()
    {
        Sha256 digest;
        QVERIFY(digest.add("unrelated bytes", 15));
        QVERIFY(digest.restart());
        QVERIFY(digest.add("ab", 2));
        Sha256 moved = std::move(digest);
        QVERIFY(!digest.isValid());
        QVERIFY(moved.add("c", 1));
        QCOMPARE(hex(moved.finish()), QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
        QVERIFY(moved.restart());
        QCOMPARE(hex(moved.finish()), QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    }

    void missingLibraryFailsEveryDigest()
    {
        {
            const Sha256::LibraryOverride missing("libselvane-no-such-crypto.so.0");
            QVERIFY(!Sha256::isAvailable());
            QVERIFY2(Sha256::unavailableReason().contains(QLatin1String("libselvane-no-such-crypto.so.0")),
                     qPrintable(Sha256::unavailableReason()));
            Sha256 digest;
            QVERIFY(!digest.isValid());
            QVERIFY(!digest.restart());
            QVERIFY(!digest.add("abc", 3));
            QVERIFY(!digest.finish());
        }
        // The system's library again once the override ends.
        QVERIFY(Sha256::isAvailable());
        QVERIFY(Sha256().isValid());
    }

    // A library that loads but is not libcrypto (no digest functions) is
    // refused as a whole, never half bound.
    void libraryWithoutTheFunctionsIsRefused()
    {
        const Sha256::LibraryOverride other("libz.so.1");
        QVERIFY(!Sha256::isAvailable());
        QVERIFY2(Sha256::unavailableReason().contains(QLatin1String("EVP_")), qPrintable(Sha256::unavailableReason()));
        QVERIFY(!Sha256().isValid());
    }
};

QTEST_GUILESS_MAIN(TestSha256)
#include "tst_sha256.moc"
