#pragma once

// A record viewer on screen in a project of its own, for tests that open
// records built byte by byte.

#include "charts/ChartProject.h"
#include "charts/Ufchartview.h"
#include "common/FakeDialogs.h"
#include "common/TestUtil.h"
#include "shell/Dirs.h"
#include "shell/Settings.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QTemporaryDir>

namespace charttest {

class TRecordViewerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        charttest::OpenTestProject(m_root.path());
        m_view = new TFormChartView(nullptr);
        m_view->resize(900, 600);
        m_view->show();
    }
    void TearDown() override
    {
        if (m_view)
            m_view->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        charttest::CloseTestProject();
    }

    // Writes bytes as a new record file of the fixture's folder and opens it
    // as a click on the list would; the path it was written to.
    QString WriteAndLoad(const QByteArray &bytes)
    {
        const QString path = m_root.filePath(QStringLiteral("Запись %1.dat").arg(++m_files));
        EXPECT_TRUE(kortest::WriteAll(path, bytes));
        m_view->LoadRecord(path);
        QCoreApplication::processEvents();
        return path;
    }

    QTemporaryDir m_root;
    kortest::TFakeDialogs m_dialogs;
    QPointer<TFormChartView> m_view;
    int m_files = 0;
};

} // namespace charttest
