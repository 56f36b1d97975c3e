#pragma once

#include "platform/process/UserEnvironment.h"
#include "platform/workspace/UserOpener.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace TestSupport {
// A folder that holds a stand-in for the desktop's opener (xdg-open), or none,
// to be the whole PATH of what the test runs. The stand-in writes each address
// it is given to a record, one a line, using nothing but the shell: it
// succeeds (status 0), fails as xdg-open does when nothing opens the file
// (status 3), or hangs until it is ended, as an xdg-open that runs the
// application in its place, after writing its process id.
class StandInOpener {
public:
    enum class Kind { none, succeeds, fails, hangs };

    explicit StandInOpener(Kind kind)
    {
        if (kind == Kind::none || !m_folder.isValid())
            return;
        QByteArray script = "#!/bin/sh\nprintf '%s\\n' \"$1\" >>'" + QFile::encodeName(record()) + "'\n";
        switch (kind) {
        case Kind::succeeds: script += "exit 0\n"; break;
        case Kind::fails: script += "exit 3\n"; break;
        case Kind::hangs:
            // One small write: a reader sees no id or the whole one.
            script += "printf '%s' \"$$\" >'" + QFile::encodeName(pidFile()) + "'\nexec /bin/sleep 600\n";
            break;
        case Kind::none: break;
        }
        QFile file(m_folder.filePath(QStringLiteral("xdg-open")));
        if (file.open(QIODevice::WriteOnly))
            file.write(script);
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    bool isValid() const { return m_folder.isValid(); }
    // The folder, for PATH.
    QString folder() const { return m_folder.path(); }
    // The addresses the stand-in was given, in order.
    QStringList calls() const
    {
        QFile file(record());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    // The process id of the hanging stand-in, once it wrote it (0 before).
    qint64 pid() const
    {
        QFile file(pidFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll().toLongLong() : 0;
    }

private:
    QString record() const { return m_folder.filePath(QStringLiteral("calls")); }
    QString pidFile() const { return m_folder.filePath(QStringLiteral("pid")); }

    QTemporaryDir m_folder;
};

// While it lives, this process opens as the program does (through its
// opener, UserOpener) with a stand-in of `kind` as the user's opener: the
// PATH the user gave (UserEnvironment) is the stand-in's folder alone. The
// test's own PATH is left as it was.
class StandInInUse {
public:
    explicit StandInInUse(StandInOpener::Kind kind) : m_standIn(kind)
    {
        const ScopedVariable path("PATH", QFile::encodeName(m_standIn.folder()));
        UserEnvironment::record();
    }
    ~StandInInUse()
    {
        m_opener.reset();
        UserEnvironment::record();
    }
    StandInInUse(const StandInInUse&) = delete;
    StandInInUse& operator=(const StandInInUse&) = delete;

    bool isValid() const { return m_standIn.isValid(); }
    const StandInOpener& standIn() const { return m_standIn; }
    // Ends the opener now (what it still runs with it).
    void endOpener() { m_opener.reset(); }

private:
    StandInOpener m_standIn;
    std::unique_ptr<UserOpener> m_opener = std::make_unique<UserOpener>();
};
} // namespace TestSupport

Q_DECLARE_METATYPE(TestSupport::StandInOpener::Kind)
