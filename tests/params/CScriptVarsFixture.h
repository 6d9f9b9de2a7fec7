#pragma once

// A Z-Urirez controller for the variables window and the selection dialog:
// a controller list on a fake page whose map folder is a temporary folder,
// the controller's folder "C1" in it for "main.map", and the window hooks
// pointed at that list and at a clock the test sets.

#include <gtest/gtest.h>

#include "common/FakeDialogs.h"
#include "common/TestUtil.h"
#include "plc/Cscriptvars.h"
#include "params/Ufcscriptvars.h"
#include "plc/Plc.h"

#include <QApplication>
#include <QCoreApplication>
#include <QWidget>
#include <QDir>
#include <QEvent>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>
#include <vector>

namespace kortest {

// Five variables, one of them an array, at the addresses where the
// simulator's demo program keeps its counters, flags and text.
inline const QByteArray kMainMapFixture = "[VAR0]\r\nName=counter\r\nType=unsigned int\r\nSize=0\r\nAdr=8\r\n"
                                          "[VAR1]\r\nName=days\r\nType=int\r\nSize=0\r\nAdr=12\r\n"
                                          "[VAR2]\r\nName=flags\r\nType=short int\r\nSize=2\r\nAdr=16\r\n"
                                          "[VAR3]\r\nName=letter\r\nType=char\r\nSize=0\r\nAdr=32\r\n"
                                          "[VAR4]\r\nName=level\r\nType=unsigned char\r\nSize=0\r\nAdr=33\r\n";

// The page side of a controller: its map folder, and the areas it would hand
// to the map thread.
class TCVarsPlcHost : public TPlcHost
{
public:
    std::unique_ptr<TPlcIconView> CreatePlcIcon() override { return nullptr; }
    QString MapFolderPath() const override { return mapFolder; }
    int PlcIconStyle() const override { return 0; }
    void AddSetCVarArea(TPlc *, std::uint32_t start, std::uint16_t length) override
    {
        areas.push_back({start, length});
    }

    QString mapFolder;
    std::vector<TCScriptVarArea> areas;
};

class TCScriptVarsFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_host.mapFolder = m_dir.path() + QStringLiteral("/");
        m_plc = AddPlc(QStringLiteral("127.0.0.5"), QStringLiteral("Котельная"), QStringLiteral("C1"));
        TCScriptVarsHooks hooks;
        hooks.FindPlcById = [this](std::uint64_t id) { return m_onMap ? m_plcs.FindById(id) : nullptr; };
        hooks.FindPlcByIp = [this](const QString &ip) { return m_onMap ? m_plcs.FindByIp(ip) : nullptr; };
        hooks.MainWindow = [] { return nullptr; };
        hooks.CurrentMapPage = [] { return nullptr; };
        hooks.TickCount = [this] { return m_tick; };
        SetCScriptVarsHooks(std::move(hooks));
    }

    void TearDown() override
    {
        CloseCScriptVarForms(CScriptVarForms);
        // Whatever else a test left open (the floating window of a value
        // drag it started) ends with the test.
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (window->isVisible())
                window->close();
        }
        FlushDeletes();
        SetCScriptVarsHooks({});
    }

    TPlc *AddPlc(const QString &ip, const QString &name, const QString &folder)
    {
        TPlc *plc = m_plcs.FindOrAddByIp(ip);
        plc->SetType(ptCScript);
        plc->SetName(name);
        plc->SetFolder(folder);
        EXPECT_TRUE(QDir().mkpath(m_host.mapFolder + folder));
        return plc;
    }

    void WriteMainMap(const QByteArray &text, TPlc *plc = nullptr)
    {
        ASSERT_TRUE(WriteAll((plc ? plc : m_plc)->GetFolderPath() + QStringLiteral("main.map"), text));
    }

    // A watch list of the variables given by (name, type, count, address).
    struct TVarDef
    {
        const char *name;
        int type;
        int size;
        int adr;
    };
    static void SetWatch(TPlc *plc, std::initializer_list<TVarDef> defs)
    {
        TCScriptVarList list;
        for (const TVarDef &d : defs) {
            TCScriptVar var;
            var.Name = QString::fromLatin1(d.name);
            var.Type = d.type;
            var.Size = d.size;
            var.Adr = d.adr;
            list.AddCopy(var);
        }
        plc->SetWatchList(list);
    }

    // Windows closed meanwhile are freed.
    static void FlushDeletes()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    QTemporaryDir m_dir;
    TCVarsPlcHost m_host;
    TPlcList m_plcs{&m_host};
    TPlc *m_plc = nullptr;
    bool m_onMap = true;     // false: the look-ups find no controller
    quint32 m_tick = 5000;
    TFakeDialogs m_dialogs;
};

} // namespace kortest
