#include "UserDefaults.h"

#include "platform/files/OutsideFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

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
    default:
        break;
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

bool sameValue(const QVariant& a, const QVariant& b)
{
    if (a.isValid() != b.isValid())
        return false;
    if (!a.isValid())
        return true;
    if (a.metaType() != b.metaType())
        return false;
    return a == b;
}

// The keys whose value differs between two states of the store.
QStringList changedKeys(const QHash<QString, QVariant>& before, const QHash<QString, QVariant>& after)
{
    QStringList keys;
    for (auto it = before.begin(); it != before.end(); ++it) {
        if (!sameValue(it.value(), after.value(it.key())))
            keys << it.key();
    }
    for (auto it = after.begin(); it != after.end(); ++it) {
        if (!before.contains(it.key()))
            keys << it.key();
    }
    return keys;
}

// A settings file is small (a few kilobytes); reading and merging one of a
// megabyte at every write and every change on disk takes half a second.
constexpr qint64 kMaxFileSize = UserDefaults::maximumFileBytes;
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
        m_fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (m_fd < 0) // made by another user, say: a lock needs no write access
            m_fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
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

bool writeAll(int fd, const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

bool syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// The file a write replaces: the target of a symbolic link (settings kept
// elsewhere and linked into the config folder stay so), else the path itself.
QString writtenPath(const QString& path)
{
    const QFileInfo fi(path);
    if (fi.isSymLink()) {
        const QString target = fi.canonicalFilePath();
        if (!target.isEmpty())
            return target;
    }
    return path;
}

// Renames without replacing anything at `to` (errno EEXIST when something is there).
bool renameNoReplace(const QByteArray& from, const QByteArray& to)
{
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
#endif
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return true;
    }
    if (errno == EEXIST)
        return false;
    struct stat st;
    if (::lstat(to.constData(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.constData(), to.constData()) == 0;
}

} // namespace

UserDefaults& UserDefaults::standard()
{
    static UserDefaults* instance = [] {
        auto* d = new UserDefaults(standardFilePath());
        if (QCoreApplication* app = QCoreApplication::instance()) {
            d->moveToThread(app->thread());
            // Never destroyed: what is not written yet is written as the
            // application ends (also without an event loop).
            QObject::connect(app, &QCoreApplication::aboutToQuit, d, [d] { d->flush(); }, Qt::DirectConnection);
            qAddPostRoutine([] { UserDefaults::standard().flush(); });
        }
        return d;
    }();
    return *instance;
}

QString UserDefaults::standardFilePath()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (base.isEmpty())
        base = QDir::homePath() + "/.config";
    return base + "/selvane/defaults.json";
}

UserDefaults::UserDefaults(const QString& filePath, QObject* parent)
    : QObject(parent), m_path(filePath)
{
    // Only here does a missing file mean "no settings". A file that does not
    // read stays where it is until the first write sets it aside.
    const FileState disk = readFile(m_path);
    if (disk.status == FileState::Readable) {
        m_root = disk.root;
        m_values = decodedValues(m_root);
    }
    watch();
}

UserDefaults::~UserDefaults()
{
    // A write not yet begun is not run by the pool any more; it is made here.
    m_work.requestStop();
    m_work.waitForRunning();
    writePending();
}

std::optional<QVariant> UserDefaults::normalized(const QVariant& v)
{
    switch (v.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::QString:
    case QMetaType::QStringList:
    case QMetaType::QByteArray:
        return v;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::UShort:
        return QVariant(v.toLongLong());
    case QMetaType::ULongLong:
    case QMetaType::ULong:
        if (v.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return QVariant(v.toLongLong());
    case QMetaType::Float:
        return QVariant(double(v.toFloat()));
    default:
        return std::nullopt;
    }
}

UserDefaults::FileState UserDefaults::readFile(const QString& path)
{
    FileState state;
    const OutsideFile::Result file = OutsideFile::read(path, kMaxFileSize);
    switch (file.status) {
    case OutsideFile::Status::Read:
        break;
    case OutsideFile::Status::Absent:
        return state;
    case OutsideFile::Status::NotRegular:
    case OutsideFile::Status::TooLarge:
        state.status = FileState::Unreadable;
        return state;
    case OutsideFile::Status::Failed:
        state.status = FileState::Inaccessible;
        return state;
    }
    const QByteArray& raw = file.bytes;

    // One invalid UTF-8 sequence would make the whole file unreadable; replace
    // it instead, so that only the text holding it is touched.
    const QByteArray bytes = QString::fromUtf8(raw).toUtf8();
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    const QJsonValue values = doc.object().value("values");
    if (err.error != QJsonParseError::NoError || !doc.isObject() || !(values.isObject() || values.isUndefined())) {
        state.status = FileState::Unreadable;
        return state;
    }
    state.status = FileState::Readable;
    state.root = doc.object();
    return state;
}

QHash<QString, QVariant> UserDefaults::decodedValues(const QJsonObject& root)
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

void UserDefaults::rebuildValues()
{
    QHash<QString, QVariant> fresh = decodedValues(m_root);
    for (const QString& key : std::as_const(m_dirty)) {
        const auto it = m_values.constFind(key);
        if (it != m_values.constEnd())
            fresh.insert(key, it.value());
        else
            fresh.remove(key);
    }
    m_values = fresh;
}

UserDefaults::WriteOutcome UserDefaults::writeChanges(const QHash<QString, std::optional<QVariant>>& changes,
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
        qWarning().noquote() << "Settings: could not lock" << m_path + ".lock" << "- writing without it";
    if (lock.locked() && !m_strayFilesChecked) {
        removeStrayTemporaryFiles();
        m_strayFilesChecked = true;
    }

    // Merge by key: what is in the file now, with only the keys changed
    // here replaced. A file being rewritten in place by some other program
    // gets a moment to become complete before it counts as damaged.
    FileState disk = readFile(m_path);
    for (int i = 0; i < 3 && disk.status == FileState::Unreadable; ++i) {
        QThread::msleep(30);
        disk = readFile(m_path);
    }
    QJsonObject root = knownRoot;
    switch (disk.status) {
    case FileState::Readable:
        root = disk.root;
        out.rootKnown = true;
        break;
    case FileState::Absent:
        // Gone for a moment or removed by hand: not "no settings"; what is
        // known here is written back.
        break;
    case FileState::Unreadable:
        // Never overwritten: kept aside, and what is known here written anew.
        if (!keepAside(&out.problem))
            return out;
        break;
    case FileState::Inaccessible:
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

void UserDefaults::scheduleWrite()
{
    // Called with m_mutex held.
    if (m_writeScheduled)
        return;
    m_writeScheduled = true;
    m_work.run(Background::Pool::disk, [this] { writePending(); });
}

void UserDefaults::writePending()
{
    QMutexLocker writing(&m_writeMutex);
    QHash<QString, std::optional<QVariant>> changes;
    QJsonObject knownRoot;
    {
        QMutexLocker lock(&m_mutex);
        m_writeScheduled = false;
        if (m_dirty.isEmpty())
            return;
        for (const QString& key : std::as_const(m_dirty)) {
            const auto it = m_values.constFind(key);
            changes.insert(key, it != m_values.constEnd() ? std::optional<QVariant>(it.value()) : std::nullopt);
        }
        knownRoot = m_root;
    }

    const WriteOutcome out = writeChanges(changes, knownRoot);

    QStringList keys;
    {
        QMutexLocker lock(&m_mutex);
        const QHash<QString, QVariant> before = m_values;
        if (out.rootKnown)
            m_root = out.root;
        if (out.written) {
            // A key changed again meanwhile stays to be written.
            for (auto it = changes.begin(); it != changes.end(); ++it) {
                const QVariant now = m_values.value(it.key());
                if (sameValue(now, it.value() ? *it.value() : QVariant()))
                    m_dirty.remove(it.key());
            }
        }
        rebuildValues();
        keys = changedKeys(before, m_values);
    }
    // A store being destroyed reports nothing more.
    if (m_work.isStopping()) {
        if (!out.written)
            qWarning().noquote() << "Settings: could not save the settings:" << out.problem;
        return;
    }
    // (Not while the application object goes: a last write at quit.)
    if (QCoreApplication::instance() && !QCoreApplication::closingDown())
        watch();
    notify(keys);
    reportWrite(!out.written, out.problem);
}

void UserDefaults::reportWrite(bool failed, const QString& problem)
{
    {
        QMutexLocker lock(&m_mutex);
        const bool wasFailing = m_writeFailing;
        m_writeFailing = failed;
        if (!failed || wasFailing)
            return;
    }
    qWarning().noquote() << "Settings: could not save the settings:" << problem << "- the change is kept in memory";
    if (QThread::currentThread() == thread())
        emit writeFailed(problem);
    else
        QMetaObject::invokeMethod(this, [this, problem] { emit writeFailed(problem); }, Qt::QueuedConnection);
}

void UserDefaults::flush()
{
    writePending();
}

bool UserDefaults::keepAside(QString* problem) const
{
    const QString file = writtenPath(m_path);
    const QByteArray path = QFile::encodeName(file);
    struct stat st;
    if (::lstat(path.constData(), &st) != 0) {
        if (errno == ENOENT)
            return true;
        *problem = QStringLiteral("the file %1 could not be looked at").arg(file);
        return false;
    }
    if (S_ISREG(st.st_mode) && st.st_size == 0)
        return true; // nothing in it to keep
    const QString stamp = QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss");
    for (int n = 0; n < 100; ++n) {
        const QString aside = file + ".corrupt-" + stamp + (n ? "-" + QString::number(n) : QString());
        if (renameNoReplace(path, QFile::encodeName(aside))) {
            qWarning().noquote() << "Settings: the file" << file << "could not be read; it is kept as" << aside
                                 << "and a new one started";
            return true;
        }
        if (errno == ENOENT)
            return true;
        if (errno != EEXIST)
            break;
    }
    *problem = QStringLiteral("the file %1 could not be read nor set aside").arg(file);
    return false;
}

bool UserDefaults::writeAtomically(const QJsonObject& root, QString* problem) const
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
    const QByteArray target = QFile::encodeName(file);
    QByteArray temp;
    int fd = -1;
    for (int i = 0; i < 16 && fd < 0; ++i) {
        temp = target + tempSuffix();
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        *problem = QStringLiteral("no file can be made beside %1 (%2)").arg(file, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    struct stat st;
    if (::stat(target.constData(), &st) == 0)
        ::fchmod(fd, st.st_mode & 07777); // keep the permissions of the file it replaces
    // The contents reach the disk before the rename, the rename after it.
    bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.constData(), target.constData()) == 0;
    if (!ok) {
        *problem = QStringLiteral("%1 could not be written (%2)").arg(file, QString::fromLocal8Bit(std::strerror(errno)));
        ::unlink(temp.constData());
        return false;
    }
    syncFolder(QFileInfo(file).absolutePath());
    return true;
}

void UserDefaults::removeStrayTemporaryFiles() const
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

void UserDefaults::watch()
{
    // The watcher lives on this object's thread.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this] { watch(); }, Qt::QueuedConnection);
        return;
    }
    if (!m_watcher) {
        m_watcher = new QFileSystemWatcher(this);
        // The file is replaced by rename on every write, so watch the folder too.
        connect(m_watcher, &QFileSystemWatcher::fileChanged, this, [this] { reload(); });
        connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { reload(); });
    }
    const QString dir = QFileInfo(m_path).absolutePath();
    QDir().mkpath(dir);
    if (!m_watcher->directories().contains(dir))
        m_watcher->addPath(dir);
    if (QFileInfo::exists(m_path) && !m_watcher->files().contains(m_path))
        m_watcher->addPath(m_path);
}

void UserDefaults::notify(const QStringList& keys)
{
    if (keys.isEmpty())
        return;
    auto emitAll = [this, keys] {
        for (const QString& k : keys)
            emit valueChanged(k);
        emit changed();
    };
    if (QThread::currentThread() == thread())
        emitAll();
    else
        QMetaObject::invokeMethod(this, emitAll, Qt::QueuedConnection);
}

QVariant UserDefaults::value(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    return m_values.value(key);
}

bool UserDefaults::contains(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    return m_values.contains(key);
}

std::optional<bool> UserDefaults::boolValue(const QString& key) const
{
    const QVariant v = value(key);
    if (v.metaType().id() == QMetaType::Bool)
        return v.toBool();
    return std::nullopt;
}

std::optional<qint64> UserDefaults::integer(const QString& key) const
{
    const QVariant v = value(key);
    if (v.metaType().id() == QMetaType::LongLong)
        return v.toLongLong();
    return std::nullopt;
}

std::optional<double> UserDefaults::doubleValue(const QString& key) const
{
    const QVariant v = value(key);
    if (v.metaType().id() == QMetaType::Double)
        return v.toDouble();
    if (v.metaType().id() == QMetaType::LongLong)
        return double(v.toLongLong());
    return std::nullopt;
}

std::optional<QString> UserDefaults::string(const QString& key) const
{
    const QVariant v = value(key);
    if (v.metaType().id() == QMetaType::QString)
        return v.toString();
    return std::nullopt;
}

std::optional<QStringList> UserDefaults::stringArray(const QString& key) const
{
    const QVariant v = value(key);
    if (v.metaType().id() == QMetaType::QStringList)
        return v.toStringList();
    return std::nullopt;
}

std::optional<QByteArray> UserDefaults::data(const QString& key) const
{
    const QVariant v = value(key);
    if (v.metaType().id() == QMetaType::QByteArray)
        return v.toByteArray();
    return std::nullopt;
}

void UserDefaults::setValue(const QString& key, const QVariant& value)
{
    QStringList keys;
    {
        QMutexLocker lock(&m_mutex);
        const QVariant before = m_values.value(key);
        if (!value.isValid()) {
            m_values.remove(key);
        } else {
            auto norm = normalized(value);
            if (!norm)
                return;
            m_values.insert(key, *norm);
        }
        // Written even when unchanged here: another process may have changed
        // it meanwhile, and the last write wins. Removing a key also removes a
        // value of it that this version does not understand.
        m_dirty.insert(key);
        if (!sameValue(before, m_values.value(key)))
            keys << key;
        scheduleWrite();
    }
    notify(keys);
}

void UserDefaults::remove(const QString& key)
{
    setValue(key, QVariant());
}

void UserDefaults::reload()
{
    QStringList keys;
    {
        QMutexLocker lock(&m_mutex);
        // A file that is missing or does not read as a settings document is
        // most likely being replaced or rewritten right now: keep what we have
        // until a complete file is there.
        const FileState disk = readFile(m_path);
        if (disk.status == FileState::Readable) {
            const QHash<QString, QVariant> before = m_values;
            m_root = disk.root;
            rebuildValues();
            keys = changedKeys(before, m_values);
        }
    }
    watch();
    notify(keys);
}
