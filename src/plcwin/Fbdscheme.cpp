/*
 * Reads the compiled scheme description of a controller into a TFbdScheme and gives the path and
 * texts the windows show about it. The path is the controller's folder followed by the file name,
 * or empty without a folder. ReadFbdScheme clears the scheme first, reads the PROJECT keys with
 * their defaults, then walks ELEM sections from 1 up to the first missing one, keeping events and
 * network variables in element order.
 */
#include "plcwin/Fbdscheme.h"

#include "plc/Plc.h"
#include "shell/Fastini.h"

#include <QFileInfo>

namespace {

const QString kProject = QStringLiteral("PROJECT");

} // namespace

QString TFbdSchemeNetVar::TypeText() const
{
    return Type == fetNetVarInput ? QStringLiteral("Вход") : QStringLiteral("ВЫХОД");
}

QString TFbdSchemeNetVar::NetVarText(int group) const
{
    if (group < 0)
        return Var;
    // Example: group 3 and Var "X" give "3.X".
    return QString::number(group) + QLatin1Char('.') + Var;
}

QString FbdSchemePath(const TPlc *plc)
{
    if (!plc)
        return {};
    const QString folder = plc->GetFolderPath();
    if (folder.isEmpty())
        return {};
    return folder + QLatin1StringView(kFbdSchemeFileName);
}

QString FbdSchemeMissingText()
{
    return QStringLiteral("Не найден файл \"scheme.fbdtxt\" !\nВыполните компиляцию схемы !");
}

bool ReadFbdScheme(const QString &path, TFbdScheme &scheme)
{
    // Cleared before any check, so a false return never leaves an older scheme behind.
    scheme = TFbdScheme();
    // An empty path would make TFastIni look in the working folder.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;

    const TFastIni ini(path);

    TFbdSchemeProject &project = scheme.Project;
    project.Descr = ini.ReadString(kProject, QStringLiteral("DESCR"), QString());
    project.Ver = ini.ReadString(kProject, QStringLiteral("VER"), QString());
    project.Time = ini.ReadString(kProject, QStringLiteral("TIME"), QString());
    project.NvUse = ini.ReadBool(kProject, QStringLiteral("NVUSE"), false);
    project.NvPort = ini.ReadInteger(kProject, QStringLiteral("NVPORT"), 0);
    project.NvGroup = ini.ReadInteger(kProject, QStringLiteral("NVGROUP"), -1);

    // ELEM1, ELEM2, ... up to the first number without a section.
    for (qint64 number = 1;; ++number) {
        const QString section = QStringLiteral("ELEM") + QString::number(number);
        if (!ini.SectionExists(section))
            break;
        // A missing TYPE reads as -1, matching no kind; the element is skipped but the walk goes
        // on.
        const int type = ini.ReadInteger(section, QStringLiteral("TYPE"), -1);
        if (type == fetEvent) {
            const int set = ini.ReadInteger(section, QStringLiteral("SET"), 0);
            // Events are appended only here, so an event's index counts TYPE 37 elements alone.
            TFbdEvent &event = scheme.Events.Add();
            event.Name = ini.ReadString(section, QStringLiteral("NAME"), QString());
            event.Text = ini.ReadString(section, QStringLiteral("TEXT"), QString());
            // Example: SET 4608 gives Kind (18 & 3) = 2 and Condition (1 & 3) = 1.
            event.Kind = std::uint8_t((set >> 8) & 3);
            event.Condition = std::uint8_t((set >> 12) & 3);
            event.Value = ini.ReadInteger(section, QStringLiteral("VAL"), 0);
        } else if (type == fetNetVarOutput || type == fetNetVarInput) {
            // Only an element that names its variable counts; an empty name
            // still does.
            if (!ini.ValueExists(section, QStringLiteral("VAR")))
                continue;
            TFbdSchemeNetVar var;
            var.Type = type;
            var.Name = ini.ReadString(section, QStringLiteral("NAME"), QString());
            var.Var = ini.ReadString(section, QStringLiteral("VAR"), QString());
            scheme.NetVars.push_back(std::move(var));
        }
    }
    // ini was only read: its destructor writes nothing.
    return true;
}
