#pragma once

// An open project "P" in a temporary data root with its window-state file,
// a folder of source files to import from, and every outside effect of the
// folder windows answered or recorded: the boxes (TFakeDialogs), the open
// dialog (chosen), the file manager (revealed) and the desktop opener
// (opened).

#include <gtest/gtest.h>

#include "common/FakeDialogs.h"
#include "common/TestUtil.h"
#include "plc/Plc.h"
#include "shell/Dirs.h"
#include "shell/Fastini.h"
#include "shell/Folderview.h"
#include "shell/Settings.h"
#include "shell/SettingsUi.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <deque>
#include <memory>
#include <vector>

namespace kortest {

// A map page stand-in for a controller: only the map's folder.
class TFolderPlcHost : public TPlcHost
{
public:
    std::unique_ptr<TPlcIconView> CreatePlcIcon() override { return nullptr; }
    QString MapFolderPath() const override { return MapPath; }
    int PlcIconStyle() const override { return 0; }
    void AddSetCVarArea(TPlc *, std::uint32_t, std::uint16_t) override {}

    QString MapPath;
};

class TFolderFormFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        SetDataRootDir(m_root.path());
        SetCurrentProjectName(QStringLiteral("P"));
        ASSERT_TRUE(QDir().mkpath(GetProjectDir()));
        ASSERT_TRUE(QDir().mkpath(SourceDir()));
        OpenParamsIni(GetProjectDir() + QStringLiteral("params.ini"));
        SetOpenFilesChooser([this](QWidget *, const TOpenDialogRequest &request) {
            requests.push_back(request);
            if (chosen.empty())
                return QStringList();
            const QStringList files = chosen.front();
            chosen.pop_front();
            return files;
        });
        SetFileRevealer([this](const QString &path) { revealed.append(path); });
        SetUrlOpener([this](const QUrl &url) {
            opened.append(url);
            return true;
        });
    }

    void TearDown() override
    {
        SetOpenFilesChooser({});
        SetFileRevealer({});
        SetUrlOpener({});
        CloseParamsIni();
        SetCurrentProjectName(QString());
        SetDataRootDir(QString());
    }

    QString SourceDir() const { return m_root.path() + QStringLiteral("/src/"); }
    // A file of the source folder with these bytes; its full path.
    QString Source(const QString &name, const QByteArray &bytes = "new")
    {
        const QString path = SourceDir() + name;
        EXPECT_TRUE(WriteAll(path, bytes)) << path.toStdString();
        return path;
    }
    static QString Put(const QString &folder, const QString &name, const QByteArray &bytes = "old")
    {
        EXPECT_TRUE(QDir().mkpath(folder));
        EXPECT_TRUE(WriteAll(folder + name, bytes));
        return folder + name;
    }

    // The window-state key of a section, -1 when absent.
    static int StoredInt(const QString &section, const QString &key)
    {
        const TFastIni *ini = ParamsIni();
        return ini ? ini->ReadInteger(section, key, -1) : -1;
    }
    static void Store(const QString &section, const QString &key, int value)
    {
        ParamsIni()->WriteInteger(section, key, value);
    }

    // Selects the entry of that name; false when the list has none.
    static bool Select(TFolderListView *list, const QString &name)
    {
        const int row = int(list->Names().indexOf(name));
        list->SelectRow(row);
        return row >= 0;
    }

    // The texts of the boxes of one kind, in order.
    QStringList Texts(TFakeDialogs::TKind kind) const
    {
        QStringList texts;
        for (const auto &call : dialogs.CallsOf(kind))
            texts.append(call.text);
        return texts;
    }

    // The controller of a map page stand-in whose map folder is mapPath.
    std::unique_ptr<TPlc> MakePlc(int type, const QString &folder, const QString &name = QStringLiteral("PLC1"))
    {
        auto plc = std::make_unique<TPlc>(&host);
        plc->SetType(type);
        plc->SetName(name);
        plc->SetFolder(folder);
        return plc;
    }

    TFakeDialogs dialogs;
    TFolderPlcHost host;
    std::deque<QStringList> chosen;
    std::vector<TOpenDialogRequest> requests;
    QStringList revealed;
    QList<QUrl> opened;
    QTemporaryDir m_root;
};

} // namespace kortest
