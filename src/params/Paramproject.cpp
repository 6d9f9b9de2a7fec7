/*
 * Keeps the installed project in a file-local pointer and routes the free lookup and modify steps
 * through it; each returns null or does nothing while no project is installed.
 */
#include "params/Paramproject.h"

namespace {

// Not owned; each step reads it anew, so a new install or a null takes effect at the next call.
TParamProject *g_project = nullptr;

} // namespace

void SetParamProject(TParamProject *project)
{
    g_project = project;
}

TParamProject *ParamProject()
{
    return g_project;
}

TPlc *ProjectPlcById(std::uint64_t id)
{
    return g_project ? g_project->FindPlcById(id) : nullptr;
}

TPlc *ProjectPlcByIp(const QString &ip)
{
    return g_project ? g_project->FindPlcByIp(ip) : nullptr;
}

TPlc *ProjectPlcByName(const QString &name)
{
    return g_project ? g_project->FindPlcByName(name) : nullptr;
}

void SetProjectModified()
{
    if (g_project)
        g_project->SetModified();
}
