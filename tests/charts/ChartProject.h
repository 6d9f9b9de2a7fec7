#pragma once

// The open project the chart tests work in: a folder of its own under the
// test's data root, current, with its params.ini open.

#include "shell/Dirs.h"
#include "shell/Settings.h"

#include <QDir>
#include <QString>

namespace charttest {

inline void OpenTestProject(const QString &root, const QString &name = QStringLiteral("П"))
{
    SetDataRootDir(root + u'/');
    QDir(root).mkpath(QStringLiteral("Projects/") + name);
    SetCurrentProjectName(name);
    OpenParamsIni(GetProjectDir() + QStringLiteral("params.ini"));
}

inline void CloseTestProject()
{
    CloseParamsIni();
    SetCurrentProjectName(QString());
    SetDataRootDir(QString());
}

} // namespace charttest
