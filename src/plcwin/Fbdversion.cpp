/*
 * Compares the project record read from a controller with the PROJECT section of its scheme file
 * and turns the outcome into the text shown to the user.
 */
#include "plcwin/Fbdversion.h"

#include "plc/Modbus.h"
#include "plcwin/Fbdscheme.h"

TFbdVersionVerdict FbdVersionVerdict(const TFbdProjectInfo &info, const TFbdSchemeProject *project)
{
    // No section means the scheme file was not read.
    if (!project)
        return TFbdVersionVerdict::NotCompiled;
    // Name, then version, then date: the first difference decides.
    if (project->Descr != info.Name)
        return TFbdVersionVerdict::OtherScheme;
    if (project->Ver != info.Version)
        return TFbdVersionVerdict::VersionDiffers;
    if (project->Time != info.Date)
        return TFbdVersionVerdict::DateDiffers;
    return TFbdVersionVerdict::Same;
}

QString FbdVersionVerdictText(TFbdVersionVerdict verdict)
{
    switch (verdict) {
    case TFbdVersionVerdict::NotCompiled:
        // Shares the text after the switch, which also serves any value outside the enum.
        break;
    case TFbdVersionVerdict::OtherScheme:
        return QStringLiteral("Загружена другая схема !");
    case TFbdVersionVerdict::VersionDiffers:
        return QStringLiteral("Версия не совпадает !");
    case TFbdVersionVerdict::DateDiffers:
        return QStringLiteral("Дата не совпадает !");
    case TFbdVersionVerdict::Same:
        return QStringLiteral("Схема совпадает !");
    }
    return QStringLiteral("Схема не компилировалась...");
}
