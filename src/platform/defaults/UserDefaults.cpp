#include "UserDefaults.h"

#include "platform/defaults/SettingsFile.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QMetaObject>
#include <QStandardPaths>
#include <QThread>

#include <limits>

namespace {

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

} // namespace

UserDefaults& UserDefaults::standard()
{
    static UserDefaults* instance = [] {
        auto* d = new UserDefaults(standardFilePath());
        if (QCoreApplication* app = QCoreApplication::instance()) {
            d->moveToThread(app->thread());
            // Never destroyed: what is not written yet is written as the
            // application ends (also without an event loop).
            QObject::connect(
                app, &QCoreApplication::aboutToQuit, d, [d] { d->flush(); }, Qt::DirectConnection);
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
    : QObject(parent), m_path(filePath), m_file(filePath)
{
    // Only here does a missing file mean "no settings". A file that does not
    // read stays where it is until the first write sets it aside.
    const SettingsFile::State disk = m_file.read();
    if (disk.status == SettingsFile::State::Readable) {
        m_root = disk.root;
        m_values = SettingsFile::decodedValues(m_root);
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
    case QMetaType::QByteArray: return v;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::UShort: return QVariant(v.toLongLong());
    case QMetaType::ULongLong:
    case QMetaType::ULong:
        if (v.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return QVariant(v.toLongLong());
    case QMetaType::Float: return QVariant(double(v.toFloat()));
    default: return std::nullopt;
    }
}

void UserDefaults::rebuildValues()
{
    QHash<QString, QVariant> fresh = SettingsFile::decodedValues(m_root);
    for (const QString& key : std::as_const(m_dirty)) {
        const auto it = m_values.constFind(key);
        if (it != m_values.constEnd())
            fresh.insert(key, it.value());
        else
            fresh.remove(key);
    }
    m_values = fresh;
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

    const SettingsFile::WriteOutcome out = m_file.writeChanges(changes, knownRoot);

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
        QMetaObject::invokeMethod(
            this, [this, problem] { emit writeFailed(problem); }, Qt::QueuedConnection);
}

void UserDefaults::flush() { writePending(); }

void UserDefaults::watch()
{
    // The watcher lives on this object's thread.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this] { watch(); }, Qt::QueuedConnection);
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

void UserDefaults::remove(const QString& key) { setValue(key, QVariant()); }

void UserDefaults::reload()
{
    QStringList keys;
    {
        QMutexLocker lock(&m_mutex);
        // A file that is missing or does not read as a settings document is
        // most likely being replaced or rewritten right now: keep what we have
        // until a complete file is there.
        const SettingsFile::State disk = m_file.read();
        if (disk.status == SettingsFile::State::Readable) {
            const QHash<QString, QVariant> before = m_values;
            m_root = disk.root;
            rebuildValues();
            keys = changedKeys(before, m_values);
        }
    }
    watch();
    notify(keys);
}
