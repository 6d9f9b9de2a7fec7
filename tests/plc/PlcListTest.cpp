/*
 * Checks TPlcList, which holds a map's controllers, through its public calls. It covers loading
 * sections from a map ini file, lookups by address, name, folder, icon and id, counts by kind,
 * handing controllers out and back, deleting them with their windows closed, and filling icons,
 * names and titles. Most controllers here are made with FindOrAddByIp, so list order is the order
 * of those calls. A window spy records close requests, and a host with a settable style drives the
 * icon pictures.
 */
#include <gtest/gtest.h>

#include <QObject>
#include <QTemporaryDir>

#include "common/TestUtil.h"
#include "plc/Plc.h"
#include "shell/Fastini.h"

namespace {

// Stands in for a controller window: records that it was asked to close and,
// like a real window's close handler, empties its controller's slot.
class TWindowSpy : public QObject
{
    Q_OBJECT

public:
    TWindowSpy(QStringList *log, QString name)
        : m_log(log)
        , m_name(std::move(name))
    {
    }
    // Set only for spies that must empty their controller's events-window slot when closed; left
    // null, close just logs the name.
    TPlc *Plc = nullptr;

public slots:
    void close()
    {
        m_log->append(m_name);
        // Clears the slot only while the controller still points at this spy, so closing a window
        // the controller has already let go of changes nothing.
        if (Plc && Plc->FbdEventsWindow() == this)
            Plc->SetFbdEventsWindow(nullptr);
    }

private:
    // Not owned: each test declares its log before its spies, so the list outlives every close
    // call.
    QStringList *m_log;
    QString m_name;
};

// Host whose only live answer is the icon style: no icon view is created, no map folder is known
// and C variable area tasks are dropped.
class TStyleHost : public TPlcHost
{
public:
    std::unique_ptr<TPlcIconView> CreatePlcIcon() override { return nullptr; }
    QString MapFolderPath() const override { return {}; }
    int PlcIconStyle() const override { return Style; }
    void AddSetCVarArea(TPlc *, std::uint32_t, std::uint16_t) override {}
    // Read whenever pictures are refreshed, so a test sets it before calling UpdateIcons.
    int Style = 0;
};

QString WriteMap(const QTemporaryDir &dir, const QByteArray &text)
{
    // Every call rewrites the same map.ini, so each case of a loop sees only its own text; a
    // failed write is reported but does not stop the test.
    const QString path = dir.filePath(QStringLiteral("map.ini"));
    EXPECT_TRUE(kortest::WriteAll(path, text));
    return path;
}

} // namespace

TEST(PlcList, LoadStopsAtGapOrSectionWithoutAddress)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Sections are read from PLC0 upward until one is missing or has an empty IP. The first case
    // loads PLC0 and PLC1 and never reaches PLC3 because PLC2 is missing; the last loads nothing
    // although PLC1 exists.
    const struct {
        const char *label;
        QByteArray text;
        int count;
    } kCases[] = {
        {"gap after PLC1",
         "[PLC0]\r\nIP=10.0.0.1\r\n[PLC1]\r\nIP=10.0.0.2\r\n[PLC3]\r\nIP=10.0.0.4\r\n", 2},
        {"PLC1 without address",
         "[PLC0]\r\nIP=10.0.0.1\r\n[PLC1]\r\nIP=\r\nName=x\r\n[PLC2]\r\nIP=10.0.0.3\r\n", 1},
        {"PLC1 without IP key", "[PLC0]\r\nIP=10.0.0.1\r\n[PLC1]\r\nName=x\r\n", 1},
        {"no controller sections", "[MAP]\r\nName=x\r\n[PLC1]\r\nIP=10.0.0.2\r\n", 0},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.label);
        TFastIni ini(WriteMap(dir, c.text));
        TPlcList list(nullptr);
        list.FindOrAddByIp(QStringLiteral("10.9.9.9"));  // a load starts from an empty list
        list.LoadFromIni(ini);
        EXPECT_EQ(list.Count(), c.count);
        EXPECT_EQ(list.FindByIp(QStringLiteral("10.9.9.9")), nullptr);
    }
}

TEST(PlcList, DuplicateAddressFillsOneControllerAtItsFirstPosition)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TFastIni ini(WriteMap(dir, "[PLC0]\r\nIP=10.0.0.1\r\nName=first\r\nX=10\r\nY=20\r\nType=FBD\r\n"
                               "[PLC1]\r\nIP=10.0.0.2\r\nName=other\r\n"
                               "[PLC2]\r\nIP=10.0.0.1\r\nName=second\r\nX=50\r\n"));
    TPlcList list(nullptr);
    list.LoadFromIni(ini);
    // Two, not three: PLC2 repeats PLC0's address, so it is read into that same controller, which
    // stays at index 0.
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Get(0)->Ip(), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(list.Get(0)->Name(), QStringLiteral("second")) << "the later section wins";
    EXPECT_EQ(list.Get(0)->Icon()->Left(), 50);
    EXPECT_EQ(list.Get(0)->Icon()->Top(), 20) << "a key the later section lacks keeps the earlier value";
    // Unlike X and Y, a missing Type key does not keep the earlier FBD: the section reads as
    // ptCScript.
    EXPECT_EQ(list.Get(0)->Type(), ptCScript) << "the later section has no Type key";
    EXPECT_EQ(list.Get(1)->Name(), QStringLiteral("other"));
}

TEST(PlcList, LookUpsCompareLowerCaseAndKeepBlanks)
{
    TPlcList list(nullptr);
    TPlc *a = list.FindOrAddByIp(QStringLiteral("10.0.0.1"));
    // Addresses are stored as given and compared exactly, trailing blank included.
    TPlc *b = list.FindOrAddByIp(QStringLiteral("10.0.0.2 "));
    TPlc *c = list.FindOrAddByIp(QStringLiteral("10.0.0.3"));
    a->SetName(QStringLiteral("контроллер"));
    a->SetFolder(QStringLiteral("Ёлка"));
    b->SetName(QString());
    c->SetName(QStringLiteral("Pump"));

    EXPECT_EQ(list.FindByIp(QStringLiteral("10.0.0.1")), a);
    EXPECT_EQ(list.FindByIp(QStringLiteral("10.0.0.2")), nullptr) << "stored with a trailing blank";
    EXPECT_EQ(list.FindByIp(QStringLiteral("10.0.0.2 ")), b);
    EXPECT_EQ(list.FindByIp(QString()), nullptr);
    EXPECT_EQ(list.IndexOfIp(QStringLiteral("10.0.0.3")), 2);
    EXPECT_EQ(list.IndexOfIp(QString()), -1);
    EXPECT_EQ(list.IndexOfIp(QStringLiteral("10.0.0.4")), -1);

    // Names and folders match without regard to letter case, Cyrillic letters included, but a
    // trailing blank still makes them differ.
    EXPECT_EQ(list.FindByName(QStringLiteral("КОНТРОЛЛЕР")), a);
    EXPECT_EQ(list.FindByName(QStringLiteral("pUMP")), c);
    EXPECT_EQ(list.FindByName(QStringLiteral("контроллер ")), nullptr);
    EXPECT_EQ(list.FindByName(QString()), b) << "an empty text finds the controller without a name";
    EXPECT_EQ(list.FindByFolder(QStringLiteral("ёЛКА")), a);

    // The excepted controller is never returned, even as the only match.
    EXPECT_EQ(list.FindByName(QStringLiteral("контроллер"), a), nullptr);
    EXPECT_EQ(list.FindByIp(QStringLiteral("10.0.0.1"), a), nullptr);
    EXPECT_EQ(list.FindByFolder(QStringLiteral("ёлка"), a), nullptr);
    EXPECT_EQ(list.FindByName(QStringLiteral("Pump"), a), c);

    // Icons are matched by identity; ids come from each controller's shared state, and 0 matches
    // none.
    EXPECT_EQ(list.FindByIcon(b->Icon()), b);
    EXPECT_EQ(list.FindByIcon(nullptr), nullptr);
    EXPECT_EQ(list.FindById(c->State()->Id()), c);
    EXPECT_EQ(list.FindById(0), nullptr);

    EXPECT_EQ(list.Get(-1), nullptr);
    EXPECT_EQ(list.Get(3), nullptr);
}

TEST(PlcList, FindOrAddByIpMakesOneControllerPerAddress)
{
    TPlcList list(nullptr);
    TPlc *first = list.FindOrAddByIp(QStringLiteral("10.0.0.1"));
    TPlc *again = list.FindOrAddByIp(QStringLiteral("10.0.0.1"));
    EXPECT_EQ(first, again);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(first->Ip(), QStringLiteral("10.0.0.1"));
    // The shared state carries the address too, so the map thread sees it without touching the
    // controller.
    EXPECT_EQ(first->State()->Ip(), QStringLiteral("10.0.0.1"));
    // The constructor leaves the hint off; adding through the list turns it on and fills it with
    // the default name, the address, the unreachable line and an empty folder.
    EXPECT_TRUE(first->Icon()->ShowHint());
    EXPECT_EQ(first->Icon()->Hint(), QStringLiteral("Неизвестно\nIP: 10.0.0.1\nНедоступен\nКаталог: "));
}

TEST(PlcList, CountsByKind)
{
    TPlcList list(nullptr);
    EXPECT_EQ(list.CountFbd() + list.CountCScript() + list.CountKor() + list.CountReachableFbd(), 0);

    // Types 0, 1 and 2 count as FBD, C-script and KOR; type 5 is in no count, though its icon uses
    // the KOR pictures.
    const struct { int type; bool reachable; } kPlcs[] = {
        {0, true}, {0, false}, {0, true}, {1, false}, {1, true}, {2, true}, {5, true},
    };
    int n = 0;
    for (const auto &p : kPlcs) {
        TPlc *plc = list.FindOrAddByIp(QStringLiteral("10.0.0.%1").arg(++n));
        plc->SetType(p.type);
        plc->SetReachable(p.reachable);
    }
    EXPECT_EQ(list.CountFbd(), 3);
    EXPECT_EQ(list.CountReachableFbd(), 2);
    EXPECT_EQ(list.CountCScript(), 2);
    EXPECT_EQ(list.CountReachableCScript(), 1);
    EXPECT_EQ(list.CountKor(), 1) << "an unknown kind counts nowhere";
    EXPECT_EQ(list.CountReachableKor(), 1);
}

TEST(PlcList, RemoveHandsOwnershipBackAndAddPutsItBack)
{
    TPlcList list(nullptr);
    TPlc *a = list.FindOrAddByIp(QStringLiteral("10.0.0.1"));
    TPlc *b = list.FindOrAddByIp(QStringLiteral("10.0.0.2"));
    // Held so the Removed flag can still be read after the controller leaves the list.
    TPlcSharedStatePtr stateA = a->State();

    // Remove hands ownership to the caller: the controller is out of the list and its icon is no
    // longer found, but the object is still alive.
    std::unique_ptr<TPlc> kept = list.Remove(a);
    ASSERT_EQ(kept.get(), a);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Get(0), b);
    EXPECT_EQ(list.FindByIcon(a->Icon()), nullptr);
    EXPECT_FALSE(stateA->Removed.load()) << "removed, not destroyed: undo may bring it back";
    // A controller no longer held and a null pointer both give an empty pointer back.
    EXPECT_EQ(list.Remove(a), nullptr);
    EXPECT_EQ(list.Remove(nullptr), nullptr);

    // Add takes ownership back, appends and returns the same raw pointer.
    EXPECT_EQ(list.Add(std::move(kept)), a);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Get(1), a) << "put back at the end";

    // Adding a controller the list already holds changes nothing (and must
    // not leave two owners).
    EXPECT_EQ(list.Add(std::unique_ptr<TPlc>(b)), b);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Add(nullptr), nullptr);
    EXPECT_EQ(list.Count(), 2);
}

TEST(PlcList, DeleteClosesWindowsAndClearGoesInOrder)
{
    QStringList closed;
    TPlcList list(nullptr);
    TPlc *a = list.FindOrAddByIp(QStringLiteral("10.0.0.1"));
    TPlc *b = list.FindOrAddByIp(QStringLiteral("10.0.0.2"));
    TPlc *c = list.FindOrAddByIp(QStringLiteral("10.0.0.3"));

    TWindowSpy fbd(&closed, QStringLiteral("a.fbd"));
    TWindowSpy events(&closed, QStringLiteral("a.events"));
    events.Plc = a;
    a->SetFbdWindow(&fbd);
    a->SetFbdEventsWindow(&events);
    TPlcSharedStatePtr stateA = a->State();

    // Out-of-range indexes and a controller the list never held are ignored: nothing is deleted
    // and no window is closed.
    list.Delete(-1);
    list.Delete(3);
    TPlc stranger(nullptr);
    list.DeletePlc(&stranger);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_TRUE(closed.isEmpty());

    // Unlike Remove, DeletePlc closes the controller's windows, FBD window first and events window
    // second, and marks its shared state removed.
    list.DeletePlc(a);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(closed, (QStringList{QStringLiteral("a.fbd"), QStringLiteral("a.events")}));
    EXPECT_TRUE(stateA->Removed.load());

    // A window that went away before its controller is simply skipped.
    closed.clear();
    TWindowSpy bEvents(&closed, QStringLiteral("b.events"));
    TWindowSpy cEvents(&closed, QStringLiteral("c.events"));
    {
        // This window is destroyed at the end of the block while b still records it.
        auto gone = std::make_unique<TWindowSpy>(&closed, QStringLiteral("b.gone"));
        b->SetKorPropWindow(gone.get());
    }
    b->SetFbdEventsWindow(&bEvents);
    c->SetFbdEventsWindow(&cEvents);
    // Clear deletes in list order, b before c, closing each one's remaining windows.
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(closed, (QStringList{QStringLiteral("b.events"), QStringLiteral("c.events")}));
}

TEST(PlcList, IconsNamesAndTitles)
{
    TStyleHost host;
    TPlcList list(&host);
    TPlc *a = list.FindOrAddByIp(QStringLiteral("10.0.0.1"));
    TPlc *b = list.FindOrAddByIp(QStringLiteral("10.0.0.2"));
    a->SetName(QStringLiteral("Насос"));
    b->SetType(ptKor);
    b->SetReachable(true);

    // Style 3 has no grey pictures, so the unreachable FBD controller gets the red one, while the
    // reachable KOR controller gets the plain picture.
    host.Style = 3;
    list.UpdateIcons();
    EXPECT_EQ(a->Icon()->Picture(), QStringLiteral("PNG_FBD_RED_3"));
    EXPECT_EQ(b->Icon()->Picture(), QStringLiteral("PNG_KOR_3"));

    QStringList names{QStringLiteral("kept")};
    // FillNames appends to what the list already holds; b never got a name, so it shows the
    // default one.
    list.FillNames(names);
    EXPECT_EQ(names, (QStringList{QStringLiteral("kept"), QStringLiteral("Насос"), QStringLiteral("Неизвестно")}));
    QStringList titles;
    // A title is the name, a spaced colon and the address.
    list.FillTitles(titles);
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Насос : 10.0.0.1"), QStringLiteral("Неизвестно : 10.0.0.2")}));
}

#include "PlcListTest.moc"
