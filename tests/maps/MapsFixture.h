#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QTabWidget>
#include <QTemporaryDir>

#include "common/TestUtil.h"
#include "maps/Mapfile.h"
#include "maps/Mapslist.h"
#include "shell/Dirs.h"
#include "shell/Fastini.h"

namespace kortest {

// An open project "P" in a temporary data root, a tab widget that holds the
// maps' tab sheets, and an empty MapsList before and after each test.
class TMapsFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        SetDataRootDir(m_root.path());
        SetCurrentProjectName(QStringLiteral("P"));
        ASSERT_TRUE(QDir().mkpath(GetProjectDir()));
        MapsList.Clear();
        TMapsList::SetModified(false);
    }

    void TearDown() override
    {
        MapsList.Clear();
        TMapsList::SetModified(false);
        SetCurrentProjectName(QString());
        SetDataRootDir(QString());
    }

    // A new tab sheet at the end of the tab widget, as the main window makes
    // one for every map.
    QWidget *NewSheet(const QString &caption = QStringLiteral("sheet"))
    {
        auto *sheet = new QWidget;
        m_tabs.addTab(sheet, caption);
        return sheet;
    }

    // A map made the way the project store makes one.
    TMapItem *AddMap(const QString &name, const QString &folder)
    {
        TMapItem *map = MapsList.FindOrAdd(NewSheet(name), name);
        EXPECT_TRUE(map->SetFolder(folder));
        map->SetPage(map->FrameOwner());
        return map;
    }

    // Opens a map from its folder the way the project store does: name
    // first, then the record, then the rest of the file.
    TMapItem *OpenMap(const QString &folder)
    {
        const QString path = GetProjectDir() + folder + QStringLiteral("/map.ini");
        TFastIni ini(path);
        TMapItem *map = AddMap(ReadMapName(ini), folder);
        map->LoadFromIni(ini);
        return map;
    }

    QString MapFile(const QString &folder) const
    {
        return GetProjectDir() + folder + QStringLiteral("/map.ini");
    }

    void WriteMapFile(const QString &folder, const QByteArray &text)
    {
        ASSERT_TRUE(QDir().mkpath(GetProjectDir() + folder));
        ASSERT_TRUE(WriteAll(MapFile(folder), text));
    }

    QTemporaryDir m_root;
    QTabWidget m_tabs;
};

} // namespace kortest
