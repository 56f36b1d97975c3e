#include "platform/xattr/BinaryPropertyList.h"
#include "platform/xattr/ExtendedAttributes.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/xattr.h>

// The binary property-list reader (an array of strings and nothing else) and
// the where-froms list read from a copied file's attributes.
class tst_BinaryPlist : public QObject {
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void rejected_data();
    void rejected();
    void everyTruncationIsSafe();
    void recordedWhereFromsAttribute();
};

namespace {

// A hand-made plist: header, objects, offset table (1-byte offsets), trailer.
QByteArray plist(const QByteArray& objects, const QList<int>& offsets, int top, int refSize = 1)
{
    QByteArray out = "bplist00" + objects;
    const int table = int(out.size());
    for (int o : offsets)
        out.append(char(o));
    out.append(QByteArray(6, '\0'));
    out.append(char(1));
    out.append(char(refSize));
    auto be8 = [&](quint64 v) {
        for (int i = 7; i >= 0; --i)
            out.append(char((v >> (8 * i)) & 0xFF));
    };
    be8(quint64(offsets.size()));
    be8(quint64(top));
    be8(quint64(table));
    return out;
}

} // namespace

void tst_BinaryPlist::roundTrip_data()
{
    QTest::addColumn<QStringList>("strings");
    QTest::newRow("empty array") << QStringList();
    QTest::newRow("two urls") << QStringList(
        {"https://mail.google.com/mail/u/0/?ui=2&attid=0.1", "https://mail.google.com/"});
    QTest::newRow("empty entries kept") << QStringList({"", ""});
    QTest::newRow("utf-16 text") << QStringList({"https://例え.jp/ファイル.pdf", "ascii"});
    QTest::newRow("long string (extended length)") << QStringList({QString(300, u'a')});
    QTest::newRow("many strings (two-byte refs)") << [] {
        QStringList l;
        for (int i = 0; i < 300; ++i)
            l << QString::number(i);
        return l;
    }();
}

void tst_BinaryPlist::roundTrip()
{
    QFETCH(QStringList, strings);
    QCOMPARE(BinaryPropertyList::stringArray(BinaryPropertyList::encodeStringArray(strings)),
             std::optional<QStringList>(strings));
}

void tst_BinaryPlist::rejected_data()
{
    QTest::addColumn<QByteArray>("data");
    const QByteArray good = BinaryPropertyList::encodeStringArray({"https://example.org/a"});
    QTest::newRow("nothing") << QByteArray();
    QTest::newRow("xml text") << QByteArray("<?xml version=\"1.0\"?><plist><array><string>x</string></array></plist>");
    QTest::newRow("wrong magic") << QByteArray("bplisX00").append(good.mid(8));
    // Root a dictionary {} rather than an array.
    QTest::newRow("dictionary root") << plist(QByteArray("\xD0", 1), {8}, 0);
    // Root a string rather than an array.
    QTest::newRow("string root") << plist("\x51x", {8}, 0);
    // [42]: an integer inside the array.
    QTest::newRow("integer element") << plist(QByteArray("\xA1\x01\x10\x2A", 4), {8, 10}, 0);
    // [[ ]]: an array inside the array (and a self reference).
    QTest::newRow("nested array") << plist(QByteArray("\xA1\x01\xA0", 3), {8, 10}, 0);
    QTest::newRow("self reference") << plist(QByteArray("\xA1\x00", 2), {8}, 0);
    // A reference past the object count.
    QTest::newRow("reference out of range") << plist(QByteArray("\xA1\x05\x51x", 4), {8, 10}, 0);
    // A string longer than what follows it.
    QTest::newRow("string past the table") << plist(QByteArray("\xA1\x01\x5Ex", 4), {8, 10}, 0);
    // An array claiming more elements than fit.
    QTest::newRow("array count too large") << plist(QByteArray("\xAF\x13\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 10), {8}, 0);
    // Object offsets pointing into the header or past the objects.
    QTest::newRow("offset into header") << plist(QByteArray("\xA0", 1), {2}, 0);
    QTest::newRow("offset past objects") << plist(QByteArray("\xA0", 1), {60}, 0);
    QTest::newRow("top object out of range") << plist(QByteArray("\xA0", 1), {8}, 3);
    QTest::newRow("bad reference width") << plist(QByteArray("\xA0", 1), {8}, 0, 3);
    QByteArray badTable = good;
    badTable[badTable.size() - 1] = char(0xFF); // offset table past the end
    QTest::newRow("offset table past the end") << badTable;
}

void tst_BinaryPlist::rejected()
{
    QFETCH(QByteArray, data);
    QCOMPARE(BinaryPropertyList::stringArray(data), std::nullopt);
}

void tst_BinaryPlist::everyTruncationIsSafe()
{
    // Every prefix and every single-byte change of a valid list either reads
    // as some array of strings or as nothing; none reads out of bounds (the
    // sanitizer builds catch that).
    const QByteArray good = BinaryPropertyList::encodeStringArray({"https://a.example/x", "ü page"});
    for (qsizetype n = 0; n < good.size(); ++n)
        QVERIFY(!BinaryPropertyList::stringArray(good.left(n)));
    for (qsizetype i = 0; i < good.size(); ++i) {
        QByteArray changed = good;
        changed[i] = char(changed[i] ^ 0xA5);
        (void)BinaryPropertyList::stringArray(changed);
    }
}

void tst_BinaryPlist::recordedWhereFromsAttribute()
{
    QTemporaryDir dir;
    const QString file = TestSupport::writeFile(dir.path() + "/copied.zip", "x");
    const QByteArray path = QFile::encodeName(file);
    if (::setxattr(path.constData(), "user.selvane.probe", "1", 1, 0) != 0)
        QSKIP("the file system keeps no user extended attributes");
    auto set = [&](const char* name, const QByteArray& v) {
        return ::setxattr(path.constData(), name, v.constData(), size_t(v.size()), 0) == 0;
    };
    QVERIFY(set(ExtendedAttributes::originUrl, "https://xdg.example/file.zip"));
    // No recorded list: the freedesktop attributes.
    QCOMPARE(ExtendedAttributes::whereFroms(file), QStringList({"https://xdg.example/file.zip"}));
    // A recorded list wins, without its empty entries.
    QVERIFY(
        set(ExtendedAttributes::macWhereFroms,
            BinaryPropertyList::encodeStringArray({"https://files.slack.com/f.zip", "", "https://app.slack.com/"})));
    QCOMPARE(ExtendedAttributes::whereFroms(file),
             QStringList({"https://files.slack.com/f.zip", "https://app.slack.com/"}));
    // A recorded value that is not a list of strings counts as none.
    QVERIFY(set(ExtendedAttributes::macWhereFroms, "not a plist"));
    QCOMPARE(ExtendedAttributes::recordedWhereFroms(path), std::nullopt);
    QCOMPARE(ExtendedAttributes::whereFroms(file), QStringList({"https://xdg.example/file.zip"}));
}

QTEST_GUILESS_MAIN(tst_BinaryPlist)
#include "tst_binaryplist.moc"
