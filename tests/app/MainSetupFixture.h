#pragma once

// A main window in a documents folder of its own, for the tests of the
// settings and project properties commands; a second window can be made in
// a fresh folder within one test.

#include <gtest/gtest.h>

#include "common/FakeDialogs.h"
#include "common/TestUtil.h"
#include "maps/Mapslist.h"
#include "maps/Ufrmap.h"
#include "plc/Localaddr.h"
#include "shell/Codepage.h"
#include "shell/Dirs.h"
#include "shell/Settings.h"
#include "app/Ufmain.h"
#include "app/UfmainStyles.h"

#include <QAction>
#include <QDir>
#include <QTemporaryDir>

#include <memory>

namespace kortest {

class TMainSetupFixture : public ::testing::Test
{
protected:
    void SetUp() override { NewFolder(); }
    void TearDown() override
    {
        Stop();
        SetAdapterProvider({});
        TrySetStyle(QLatin1String(kSystemStyleName));
    }

    // Ends the window and leaves a fresh, empty documents folder.
    void NewFolder()
    {
        Stop();
        m_docs = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(m_docs->isValid());
        SetDocumentsDirSource([dir = m_docs->path()] { return dir; });
        SetDataRootDir(QString());
        SetCurrentProjectName(QString());
        TMapsList::SetModified(false);
    }

    void Stop()
    {
        m_form.reset();
        SetMapThreadSetup({});
        MapsList.Clear();
        CloseParamsIni();
        CloseSettingsIni();
        SetProjectsDirSetting({});
        SetDocumentsDirSource({});
        SetDataRootDir(QString());
        SetCurrentProjectName(QString());
        LocalInterfaceAddress = QStringLiteral("0.0.0.0");
    }

    QString Docs() const { return m_docs->path() + QLatin1Char('/'); }
    QString Root() const { return Docs() + QStringLiteral("KorPlcStudio/"); }
    QString Projects() const { return Root() + QStringLiteral("Projects/"); }
    QString SettingsFile() const { return Root() + QStringLiteral("KorPlcStudio.ini"); }

    void Start()
    {
        m_form = std::make_unique<TFormKorPlcMain>();
        ASSERT_EQ(FormKorPlcMain, m_form.get());
    }

    // Settings of a later start ("[Setup]" and the lines given).
    void WriteSettings(const QByteArray &setup)
    {
        ASSERT_TRUE(QDir().mkpath(Root()));
        ASSERT_TRUE(WriteAll(SettingsFile(), "[Setup]\r\n" + setup));
    }

    // Project name with one map "m" holding one FBD controller at ip; the
    // settings open it at start.
    void WriteProjectWithController(const QString &name, const QString &ip, const QByteArray &setup = {})
    {
        const QString dir = Projects() + name + QLatin1Char('/');
        ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("m")));
        ASSERT_TRUE(WriteAll(dir + QStringLiteral("project.ini"),
                             "[PROJECT]\r\nDisplayName=\r\nUser=\r\nCreated=10:00:00  01.02.2024\r\nVersion=1.0\r\n"
                             "Description=\r\nPict=0\r\n[MAPS]\r\n0=m\r\n"));
        ASSERT_TRUE(WriteAll(dir + QStringLiteral("m/map.ini"),
                             "[MAP]\r\nName=m\r\n[PLC0]\r\nName=P0\r\nIP=" + ip.toLatin1()
                                 + "\r\nType=FBD\r\nActive=1\r\nX=10\r\nY=10\r\n"));
        WriteSettings("ProjectName=" + StringToAnsi(name) + "\r\n" + setup);
    }

    // Answers every box of the test; made before the window.
    TFakeDialogs m_dialogs;
    std::unique_ptr<QTemporaryDir> m_docs;
    std::unique_ptr<TFormKorPlcMain> m_form;
};

} // namespace kortest
