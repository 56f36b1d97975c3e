/*
 * Builds a helper's path from the running program's folder, preferring the relative folder
 * compiled in, when there is one, if the file exists there.
 */
#include "HelperPath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString HelperPath::find(const char* name)
{
    if (!QCoreApplication::instance())
        return {};
    const QString programDir = QCoreApplication::applicationDirPath();
#ifdef SELVANE_HELPER_DIR_FROM_BINDIR
    const QString installed = QDir::cleanPath(programDir + u'/' + QStringLiteral(SELVANE_HELPER_DIR_FROM_BINDIR) + u'/'
                                              + QLatin1String(name));
    if (QFileInfo(installed).isFile())
        return installed;
#endif
    // This fallback is not checked, so the path returned may name no file.
    return programDir + u'/' + QLatin1String(name);
}
