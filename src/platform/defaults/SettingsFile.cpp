#include "SettingsFile.h"

#include "platform/files/AtomicFile.h"
#include "platform/files/OutsideFile.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// On disk each value is an object {"t": type, "v": value}, so that a double of
// 1.0 stays a double and data stays data.
QJsonObject encodeValue(const QVariant& v)
{
    QJsonObject o;
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        o.insert("t", "bool");
        o.insert("v", v.toBool());
        break;
    case QMetaType::LongLong:
        o.insert("t", "int");
        // JSON numbers are doubles; keep integers exact as text.
        o.insert("v", QString::number(v.toLongLong()));
        break;
    case QMetaType::Double:
        o.insert("t", "double");
        o.insert("v", v.toDouble());
        break;
    case QMetaType::QString:
        o.insert("t", "string");
        o.insert("v", v.toString());
        break;
    case QMetaType::QStringList:
        o.insert("t", "array");
        o.insert("v", QJsonArray::fromStringList(v.toStringList()));
        break;
    case QMetaType::QByteArray:
        o.insert("t", "data");
        o.insert("v", QString::fromLatin1(v.toByteArray().toBase64()));
        break;
    default: break;
    }
    return o;
}

std::optional<QVariant> decodeValue(const QJsonValue& jv)
{
    if (!jv.isObject())
        return std::nullopt;
    const QJsonObject o = jv.toObject();
    const QString t = o.value("t").toString();
    const QJsonValue v = o.value("v");
    if (t == "bool" && v.isBool())
        return QVariant(v.toBool());
    if (t == "int" && v.isString()) {
        bool ok = false;
        const qint64 n = v.toString().toLongLong(&ok);
        if (ok)
            return QVariant(n);
        return std::nullopt;
    }
    if (t == "double" && v.isDouble())
        return QVariant(v.toDouble());
    if (t == "string" && v.isString())
        return QVariant(v.toString());
    if (t == "array" && v.isArray()) {
        QStringList list;
        for (const QJsonValue& e : v.toArray()) {
            if (!e.isString())
                return std::nullopt;
            list << e.toString();
        }
        return QVariant(list);
    }
    if (t == "data" && v.isString()) {
        auto res = QByteArray::fromBase64Encoding(v.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (res)
            return QVariant(*res);
        return std::nullopt;
    }
    return std::nullopt;
}

// A settings file is small (a few kilobytes); reading and merging one of a
// megabyte at every write and every change on disk takes half a second.
constexpr qint64 kMaxFileSize = SettingsFile::maximumBytes;
// How long a write waits for another process's write to end before it goes on
// without the lock (the worst case is then the old "last writer wins").
constexpr int kLockWaitMs = 5000;
// A temporary file of ours younger than this may belong to a write in progress.
constexpr qint64 kStrayAgeSecs = 60;
// Temporary files are "<name>.tmp-<12 hex digits>" beside the settings file.
constexpr int kTempRandomDigits = 12;

QByteArray tempSuffix()
{
    const quint64 r = QRandomGenerator::global()->generate64() & ((quint64(1) << (4 * kTempRandomDigits)) - 1);
    return ".tmp-" + QByteArray::number(r, 16).rightJustified(kTempRandomDigits, '0');
}

// An exclusive lock on "<settings file>.lock", shared by every process (flock:
// also between two stores of one process, and released if a process dies).
class FileLock {
public:
    FileLock(const QString& path, int timeoutMs)
    {
        const QByteArray name = QFile::encodeName(path);
        // Never through a link (a dangling one would make a file where it
        // points), and only a regular file: a pipe or a device is no lock.
        constexpr int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
        m_fd = ::open(name.constData(), O_RDWR | O_CREAT | flags, 0666);
        if (m_fd < 0) // made by another user, say: a lock needs no write access
            m_fd = ::open(name.constData(), O_RDONLY | flags);
        struct stat st {};
        if (m_fd >= 0 && (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode))) {
            ::close(m_fd);
            m_fd = -1;
        }
        if (m_fd < 0)
            return;
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
                m_locked = true;
                return;
            }
            if (errno == EINTR)
                continue;
            if (errno != EWOULDBLOCK || waited.elapsed() >= timeoutMs)
                return;
            QThread::usleep(1000);
        }
    }
    ~FileLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // also releases the lock
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool locked() const { return m_locked; }

private:
    int m_fd = -1;
    bool m_locked = false;
};

// The file a write replaces or sets aside: the target of a symbolic link
// when that is a regular file (settings kept elsewhere and linked into the
// config folder stay so), else the path itself. A link to anything else (a
// device, a pipe, a folder) is never followed: it is set aside as itself and
// what it points to stays as it is.
QString writtenPath(const QString& path)
{
    const QFileInfo fi(path);
    if (fi.isSymLink()) {
        const QString target = fi.canonicalFilePath();
        struct stat st {};
        if (!target.isEmpty() && ::lstat(QFile::encodeName(target).constData(), &st) == 0 && S_ISREG(st.st_mode))
            return target;
    }
    return path;
}

} // namespace

SettingsFile::SettingsFile(QString path) : m_path(std::move(path)) {}

SettingsFile::State SettingsFile::read() const
{
    State state;
    const OutsideFile::Result file = OutsideFile::read(m_path, kMaxFileSize);
    switch (file.status) {
    case OutsideFile::Status::Read: break;
    case OutsideFile::Status::Absent: return state;
    case OutsideFile::Status::NotRegular:
    case OutsideFile::Status::TooLarge: state.status = State::Unreadable; return state;
    case OutsideFile::Status::Failed: state.status = State::Inaccessible; return state;
    }
    const QByteArray& raw = file.bytes;

    // One invalid UTF-8 sequence would make the whole file unreadable; replace
    // it instead, so that only the text holding it is touched.
    const QByteArray bytes = QString::fromUtf8(raw).toUtf8();
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    const QJsonValue values = doc.object().value("values");
    if (err.error != QJsonParseError::NoError || !doc.isObject() || !(values.isObject() || values.isUndefined())) {
        state.status = State::Unreadable;
        return state;
    }
    state.status = State::Readable;
    state.root = doc.object();
    return state;
}

QHash<QString, QVariant> SettingsFile::decodedValues(const QJsonObject& root)
{
    // Values this version does not understand stay in the root (and so in the
    // file) but are not offered to callers.
    QHash<QString, QVariant> out;
    const QJsonObject values = root.value("values").toObject();
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (auto v = decodeValue(it.value()))
            out.insert(it.key(), *v);
    }
    return out;
}

SettingsFile::WriteOutcome SettingsFile::writeChanges(const QHash<QString, std::optional<QVariant>>& changes,
                                                      const QJsonObject& knownRoot)
{
    WriteOutcome out;
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(folder)) {
        out.problem = QStringLiteral("the folder %1 cannot be made").arg(folder);
        return out;
    }
    FileLock lock(m_path + ".lock", kLockWaitMs);
    if (!lock.locked())
        qWarning().noquote() << "Settings: could not lock" << m_path + ".lock"
                             << "- writing without it";
    if (lock.locked() && !m_strayFilesChecked) {
        removeStrayTemporaryFiles();
        m_strayFilesChecked = true;
    }

    // Merge by key: what is in the file now, with only the keys changed
    // here replaced. A file being rewritten in place by some other program
    // gets a moment to become complete before it counts as damaged.
    State disk = read();
    for (int i = 0; i < 3 && disk.status == State::Unreadable; ++i) {
        QThread::msleep(30);
        disk = read();
    }
    QJsonObject root = knownRoot;
    switch (disk.status) {
    case State::Readable:
        root = disk.root;
        out.rootKnown = true;
        break;
    case State::Absent:
        // Gone for a moment or removed by hand: not "no settings"; what is
        // known here is written back.
        break;
    case State::Unreadable:
        // Never overwritten: kept aside, and what is known here written anew.
        if (!keepAside(&out.problem))
            return out;
        break;
    case State::Inaccessible:
        // It may hold settings that cannot be seen now; keep the changes
        // here until a later write can merge them.
        out.problem = QStringLiteral("the file %1 cannot be read").arg(m_path);
        return out;
    }

    QJsonObject values = root.value("values").toObject();
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        if (it.value())
            values.insert(it.key(), encodeValue(*it.value()));
        else
            values.remove(it.key());
    }
    QJsonObject written = root;
    if (!written.contains("format"))
        written.insert("format", 1);
    written.insert("values", values);
    if (!writeAtomically(written, &out.problem))
        return out;
    out.written = true;
    out.rootKnown = true;
    out.root = written;
    return out;
}

bool SettingsFile::keepAside(QString* problem) const
{
    // writtenPath follows a link only to a regular file: a link to what is no
    // file (a device, a pipe, a folder) is set aside itself, as what it
    // points to is not ours to move.
    const QString file = writtenPath(m_path);
    struct stat st;
    if (::lstat(QFile::encodeName(file).constData(), &st) != 0) {
        if (errno == ENOENT)
            return true;
        *problem = QStringLiteral("the file %1 could not be looked at").arg(file);
        return false;
    }
    if (S_ISREG(st.st_mode) && st.st_size == 0)
        return true; // nothing in it to keep
    const QString aside = AtomicFile::keepAside(file);
    if (!aside.isEmpty()) {
        qWarning().noquote() << "Settings: the file" << file << "could not be read; it is kept as" << aside
                             << "and a new one started";
        return true;
    }
    if (errno == ENOENT)
        return true;
    *problem = QStringLiteral("the file %1 could not be read nor set aside").arg(file);
    return false;
}

bool SettingsFile::writeAtomically(const QJsonObject& root, QString* problem) const
{
    // Never a file that would be refused when read back: without the
    // indentation when that makes it fit, else not at all.
    QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Indented);
    if (bytes.size() > kMaxFileSize)
        bytes = QJsonDocument(root).toJson(QJsonDocument::Compact);
    if (bytes.size() > kMaxFileSize) {
        *problem = QStringLiteral("the settings would take more than %1 KiB").arg(kMaxFileSize / 1024);
        return false;
    }
    const QString file = writtenPath(m_path);
    switch (AtomicFile::replace(QFile::encodeName(file), bytes, tempSuffix)) {
    case AtomicFile::Outcome::written: return true;
    case AtomicFile::Outcome::noTemporaryFile:
        *problem = QStringLiteral("no file can be made beside %1 (%2)")
                       .arg(file, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    case AtomicFile::Outcome::notWritten: break;
    }
    *problem = QStringLiteral("%1 could not be written (%2)").arg(file, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

void SettingsFile::removeStrayTemporaryFiles() const
{
    // Left by a write that was killed before its rename. Only our own names,
    // and only old ones: called under the lock, and a write that went on
    // without it is over within seconds.
    const QFileInfo file(writtenPath(m_path));
    const QRegularExpression ours("^" + QRegularExpression::escape(file.fileName()) + "\\.tmp-[0-9a-f]{"
                                  + QString::number(kTempRandomDigits) + "}$");
    const QDir folder = file.absoluteDir();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        if (!ours.match(name).hasMatch())
            continue;
        const QFileInfo temp(folder.filePath(name));
        if (temp.isSymLink() || temp.lastModified().toUTC().secsTo(now) < kStrayAgeSecs)
            continue;
        QFile::remove(temp.filePath());
    }
}
