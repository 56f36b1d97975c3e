#include "UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>

#include <cmath>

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

} // namespace

UserDefaults& UserDefaults::standard()
{
    static UserDefaults* instance = [] {
        auto* d = new UserDefaults(standardFilePath());
        if (QCoreApplication::instance())
            d->moveToThread(QCoreApplication::instance()->thread());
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
    m_values = readFile(m_path).value_or(QHash<QString, QVariant>());
    watch();
}

UserDefaults::~UserDefaults() = default;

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

std::optional<QHash<QString, QVariant>> UserDefaults::readFile(const QString& path)
{
    QHash<QString, QVariant> out;
    QFile f(path);
    if (!f.exists())
        return out;
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // A settings file is small; refuse to read something absurd.
    if (f.size() > 64 * 1024 * 1024)
        return std::nullopt;
    // One invalid UTF-8 sequence would make the whole file unreadable, and the
    // next write would then drop every setting; replace it instead, so that
    // only the text holding it is touched.
    const QByteArray bytes = QString::fromUtf8(f.readAll()).toUtf8();
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject values = doc.object().value("values").toObject();
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (auto v = decodeValue(it.value()))
            out.insert(it.key(), *v);
    }
    return out;
}

bool UserDefaults::writeFile(const QHash<QString, QVariant>& values) const
{
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QJsonObject obj;
    for (auto it = values.begin(); it != values.end(); ++it)
        obj.insert(it.key(), encodeValue(it.value()));
    QJsonObject root;
    root.insert("format", 1);
    root.insert("values", obj);
    QSaveFile f(m_path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(QJsonDocument(root).toJson(QJsonDocument::Indented));
    return f.commit();
}

void UserDefaults::watch()
{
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
    bool differs = false;
    {
        QMutexLocker lock(&m_mutex);
        if (!value.isValid()) {
            differs = m_values.remove(key) > 0;
        } else {
            auto norm = normalized(value);
            if (!norm)
                return;
            differs = !sameValue(m_values.value(key), *norm);
            m_values.insert(key, *norm);
        }
        writeFile(m_values);
    }
    watch();
    if (differs) {
        auto notify = [this, key] {
            emit valueChanged(key);
            emit changed();
        };
        if (QThread::currentThread() == thread())
            notify();
        else
            QMetaObject::invokeMethod(this, notify, Qt::QueuedConnection);
    }
}

void UserDefaults::remove(const QString& key)
{
    setValue(key, QVariant());
}

void UserDefaults::reload()
{
    // A file that does not read as a settings document is most likely being
    // rewritten in place right now; keep what we have until it is complete.
    if (auto fresh = readFile(m_path))
        applyExternal(*fresh);
    watch();
}

void UserDefaults::applyExternal(const QHash<QString, QVariant>& fresh)
{
    QStringList changedKeys;
    {
        QMutexLocker lock(&m_mutex);
        for (auto it = m_values.begin(); it != m_values.end(); ++it) {
            if (!sameValue(it.value(), fresh.value(it.key())))
                changedKeys << it.key();
        }
        for (auto it = fresh.begin(); it != fresh.end(); ++it) {
            if (!m_values.contains(it.key()))
                changedKeys << it.key();
        }
        m_values = fresh;
    }
    for (const QString& k : changedKeys)
        emit valueChanged(k);
    if (!changedKeys.isEmpty())
        emit changed();
}
