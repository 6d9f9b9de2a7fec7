/*
 * Tests for TParameterList, the list of value boxes on a map page, run against a fake host that
 * records which boxes it wires up and how often the map is marked modified. The fixture adds one
 * FBD and one CScript controller, builds boxes through small helpers and reads the polling plan
 * back through CollectReads. The tests cover placement, saving to and loading from an ini file,
 * linking boxes to controllers by address, relinking points and variables by caption or name,
 * routing values by box Id, dropping values of controllers that are gone, and the selection and
 * layout operations. Format settings, NetVars and ParameterIdCounter are global, so the tests put
 * back what they change.
 */
#include <gtest/gtest.h>

#include "params/FakeParamHost.h"
#include "params/Tparamlist.h"
#include "params/Viewnetvar.h"
#include "shell/Fastini.h"
#include "shell/Formatmask.h"

#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <bit>
#include <cmath>

namespace {

// A map page with two controllers and its parameter list.
class ParamList : public testing::Test
{
protected:
    void SetUp() override
    {
        m_saved = DefaultFormatSettings();
        SetDefaultFormatSettings(TFormatSettings());
        fbd = host.AddPlc(QStringLiteral("10.0.0.7"), ptFbd);
        cscript = host.AddPlc(QStringLiteral("10.0.0.8"), ptCScript);
    }
    void TearDown() override { SetDefaultFormatSettings(m_saved); }

    // Appends a box of the given kind. With a controller it also copies the controller's address
    // into the box data and links it, so the box can be polled without ResolvePlcs; with null the
    // box has no IP and no link.
    TParameter *Add(int type, TPlc *plc)
    {
        TParameter *box = list.AddNew();
        box->Data().Type = type;
        if (plc) {
            box->Data().IP = plc->Ip();
            box->SetPlc(plc);
        }
        return box;
    }
    // For control points the number goes in WpIndex, the field the relink and polling tests check,
    // while the caption goes in ControlPoint.
    TParameter *AddControlPoint(TPlc *plc, const QString &caption, int index)
    {
        TParameter *box = Add(pkControlPoint, plc);
        box->Data().ControlPoint.Caption = caption;
        box->Data().WpIndex = index;
        return box;
    }
    // Set points keep caption and number together in SetPoint; a number of -1 keeps the box out of
    // polling and writing.
    TParameter *AddSetPoint(TPlc *plc, const QString &caption, int index)
    {
        TParameter *box = Add(pkSetPoint, plc);
        box->Data().SetPoint.Caption = caption;
        box->Data().SetPoint.Index = index;
        return box;
    }

    // Builds a controller-side control point with only caption and divider set; its position in
    // points is its number.
    static void AddPoint(TControlPointList &points, const QString &caption, quint32 divider)
    {
        TControlPoint p;
        p.Caption = caption;
        p.Divider = divider;
        points.Add(p);
    }

    // Boxes in the order CollectReads queues them, which tests compare against list order.
    std::vector<TParameter *> Polled() const
    {
        std::vector<TParameter *> boxes;
        for (const TParamRead &r : list.CollectReads())
            boxes.push_back(r.Box);
        return boxes;
    }
    // Rebuilds the whole read plan on each call, so the answer reflects the list's state at the
    // moment of asking.
    bool IsPolled(const TParameter *box) const
    {
        const auto boxes = Polled();
        return std::find(boxes.begin(), boxes.end(), box) != boxes.end();
    }

    // Declared before list, so the fake host exists when list is constructed with its address and
    // is destroyed after it.
    kortest::TFakeParamHost host;
    TParameterList list{&host};
    // Set in SetUp; tests that delete a controller clear or reassign these.
    TPlc *fbd = nullptr;
    TPlc *cscript = nullptr;

private:
    TFormatSettings m_saved;
};

} // namespace

// A fresh box gets default bounds 10,10,200,20, is parented to the host's widget and reported to
// the host once. Adding alone does not mark the map modified, and Get answers nullptr for indexes
// outside 0..Count-1.
TEST_F(ParamList, NewBoxIsPlacedAndWired)
{
    TParameter *box = list.AddNew();
    EXPECT_EQ(box->Bounds(), (TParamBounds{10, 10, 200, 20}));
    EXPECT_EQ(box->parentWidget(), &host.Widget);
    ASSERT_EQ(host.Wired.size(), 1u);
    EXPECT_EQ(host.Wired[0], box);
    EXPECT_EQ(host.Modified, 0);
    EXPECT_EQ(list.Get(0), box);
    EXPECT_EQ(list.Get(1), nullptr);
    EXPECT_EQ(list.Get(-1), nullptr);
    EXPECT_EQ(list.FindById(box->Id()), box);
}

// Three boxes of different kinds are saved as sections Param0..Param2 and read into a second list
// on a second host.
TEST_F(ParamList, SaveAndLoadRoundTrip)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("map.ini"));

    TParameter *cp = AddControlPoint(fbd, QStringLiteral("Т подачи"), 3);
    cp->SetBounds(40, 50, 160, 22);
    TParameter *nv = Add(pkNetVar, nullptr);
    nv->Data().NvIndex = 5;
    nv->Data().NvGroup = 2;
    nv->SetHdr(QStringLiteral("5.2"));
    TParameter *sp = AddSetPoint(fbd, QStringLiteral("Уставка"), 1);
    sp->Data().Format = QStringLiteral("0.0");
    sp->SetActive(false);
    {
        TFastIni ini(path, true);
        // Sections of a longer list saved before are removed.
        for (int n = 0; n < 5; ++n)
            ini.WriteString(QStringLiteral("Param") + QString::number(n), QStringLiteral("Type"), QStringLiteral("4"));
        // Saving three boxes overwrites Param0..Param2 of the five stale sections, so Param3 and
        // Param4 are the two that must go.
        list.SaveToIni(ini);
        EXPECT_FALSE(ini.SectionExists(QStringLiteral("Param3")));
        EXPECT_FALSE(ini.SectionExists(QStringLiteral("Param4")));
        // The scope ends after Save so the file is complete before it is opened again for reading.
        ASSERT_TRUE(ini.Save());
    }

    TFastIni ini(path);
    kortest::TFakeParamHost host2;
    // host2 knows only the FBD address, so ResolvePlcs can link the control point but leaves the
    // net var, which has no IP, without a controller.
    host2.AddPlc(QStringLiteral("10.0.0.7"));
    TParameterList loaded(&host2);
    // Loading creates new boxes and wires each to host2 but links no controller; ResolvePlcs does
    // that as a separate step.
    loaded.LoadFromIni(ini);
    ASSERT_EQ(loaded.Count(), 3);
    const int kinds[] = {pkControlPoint, pkNetVar, pkSetPoint};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const TParameter *was = list.Get(i);
        const TParameter *now = loaded.Get(i);
        EXPECT_EQ(now->Type(), kinds[i]);
        EXPECT_EQ(now->Hdr(), was->Hdr());
        EXPECT_EQ(now->Data().IP, was->Data().IP);
        EXPECT_EQ(now->Active(), was->Active());
        EXPECT_NE(now->Id(), was->Id()); // ids are never stored
        EXPECT_EQ(now->Plc(), nullptr);  // linked afterwards
    }
    EXPECT_EQ(loaded.Get(0)->Left(), 40);
    EXPECT_EQ(loaded.Get(0)->Top(), 50);
    EXPECT_EQ(loaded.Get(0)->Data().WpIndex, 3);
    EXPECT_EQ(loaded.Get(1)->Data().NvGroup, 2);
    EXPECT_EQ(loaded.Get(2)->Data().SetPoint.Caption, QStringLiteral("Уставка"));
    EXPECT_EQ(loaded.Get(2)->Data().Format, QStringLiteral("0.0"));
    EXPECT_EQ(host2.Wired.size(), 3u);

    loaded.ResolvePlcs();
    EXPECT_EQ(loaded.Get(0)->Plc(), host2.Plcs.Get(0));
    EXPECT_EQ(loaded.Get(1)->Plc(), nullptr);

    // Loading again replaces the boxes.
    loaded.LoadFromIni(ini);
    EXPECT_EQ(loaded.Count(), 3);
}

// A controller's caption may end in a blank, or be cut to 79 characters
// just after one; the map file gives it back without that blank. After a
// save and a load every box still finds its point, in place or moved.
TEST_F(ParamList, CaptionsEndingInABlankRelinkAfterSaveAndLoad)
{
    // head78 plus a blank and one letter makes 80 characters, so a cut at 79 ends just after the
    // blank.
    const QString head78(78, u'Ж');
    const QString kCaptions[] = {
        QStringLiteral("Т подачи "),
        QStringLiteral("Уставка  "),
        head78 + QStringLiteral(" Ж"),   // 80: the set point field's size
        QString(82, u'Д'),                // 82: the control point field's size
    };
    const int n = int(std::size(kCaptions));
    // The controller's lists: another point first, then caption i at i + 1.
    TControlPointList controlPoints;
    TSetPointList setPoints;
    // Другая takes number 0 in both lists, so caption i sits at i + 1, and a box stored with
    // number 0 finds a different caption there and has to search.
    AddPoint(controlPoints, QStringLiteral("Другая"), 1);
    TSetPoint other;
    other.Caption = QStringLiteral("Другая");
    setPoints.Add(other);
    for (const QString &caption : kCaptions) {
        AddPoint(controlPoints, caption, 10);
        TSetPoint sp;
        // The set point list holds the caption as cut to its field, and the set point boxes below
        // copy that cut caption from the list.
        sp.Caption = caption.left(TSetPoint::kCaptionSize);
        setPoints.Add(sp);
    }
    // Per caption a box that finds its point in place and one whose point
    // has moved since (stored as number 0).
    for (int i = 0; i < n; ++i) {
        AddControlPoint(fbd, kCaptions[i], i + 1);
        AddControlPoint(fbd, kCaptions[i], 0);
        AddSetPoint(fbd, setPoints.Get(i + 1)->Caption, i + 1);
        AddSetPoint(fbd, setPoints.Get(i + 1)->Caption, 0);
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("map.ini"));
    {
        TFastIni ini(path, true);
        list.SaveToIni(ini);
        ASSERT_TRUE(ini.Save());
    }

    TFastIni ini(path);
    kortest::TFakeParamHost host2;
    TPlc *plc = host2.AddPlc(QStringLiteral("10.0.0.7"), ptFbd);
    TParameterList loaded(&host2);
    loaded.LoadFromIni(ini);
    loaded.ResolvePlcs();
    // Four boxes per caption in the order control point in place, control point moved, set point
    // in place, set point moved.
    ASSERT_EQ(loaded.Count(), 4 * n);
    loaded.RelinkControlPoints(plc, controlPoints);
    loaded.RelinkSetPoints(plc, setPoints);
    // i % 4 < 2 picks the control point number, and i / 4 + 1 is where caption i / 4 sits. For i =
    // 6: a set point box for caption 1, expected at number 2.
    for (int i = 0; i < 4 * n; ++i) {
        SCOPED_TRACE(i);
        const TParameter *box = loaded.Get(i);
        EXPECT_FALSE(box->Data().SourceLost);
        EXPECT_NE(box->ValueText(), QStringLiteral("Нет параметра"));
        EXPECT_EQ(i % 4 < 2 ? box->Data().WpIndex : box->Data().SetPoint.Index, i / 4 + 1);
    }
}

// Sections are read from Param0 upward until the first missing one: Param2 is absent, so Param3 is
// never read and the count is 2.
TEST_F(ParamList, LoadingStopsAtFirstGap)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TFastIni ini(dir.filePath(QStringLiteral("map.ini")), true);
    for (int n : {0, 1, 3})
        ini.WriteString(QStringLiteral("Param") + QString::number(n), QStringLiteral("Hdr"), QString::number(n));
    list.LoadFromIni(ini);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Get(1)->Hdr(), QStringLiteral("1"));
}

// ResolvePlcs looks each box's IP up among the host's controllers: a match links it, no match
// clears an earlier link. A net var box counts as linked with no controller at all.
TEST_F(ParamList, ResolveLinksByIpAcrossTheProject)
{
    TParameter *known = Add(pkControlPoint, nullptr);
    known->Data().IP = QStringLiteral("10.0.0.8");
    TParameter *unknown = Add(pkControlPoint, nullptr);
    unknown->Data().IP = QStringLiteral("10.0.0.99");
    unknown->SetPlc(fbd); // a stale link is dropped
    TParameter *netvar = Add(pkNetVar, nullptr);
    list.ResolvePlcs();
    EXPECT_EQ(known->Plc(), cscript);
    EXPECT_EQ(unknown->Plc(), nullptr);
    EXPECT_FALSE(unknown->IsLinked());
    EXPECT_EQ(netvar->Plc(), nullptr);
    EXPECT_TRUE(netvar->IsLinked());
}

// Each setter takes a box Id and changes only that box; an Id no box has is ignored.
TEST_F(ParamList, ValuesReachOnlyTheirBox)
{
    TParameter *a = AddControlPoint(fbd, QStringLiteral("A"), 0);
    TParameter *b = AddControlPoint(fbd, QStringLiteral("B"), 1);
    list.SetFloatById(a->Id(), 12.5f);
    list.SetFloatById(b->Id(), 7.0f);
    list.SetFloatById(-1, 99.0f); // no such box
    EXPECT_EQ(a->ValueText(), QStringLiteral("12.5"));
    EXPECT_EQ(b->ValueText(), QStringLiteral("7"));

    list.SetUnknownById(a->Id());
    EXPECT_EQ(a->ValueText(), QStringLiteral("?"));
    EXPECT_EQ(b->ValueText(), QStringLiteral("7"));

    // Float registers holding an infinity or a NaN show as unknown.
    list.SetFloatById(b->Id(), std::bit_cast<float>(0x7F800000u));
    EXPECT_EQ(b->ValueText(), QStringLiteral("?"));
    list.SetFloatById(b->Id(), std::bit_cast<float>(0xFFC00000u));
    EXPECT_EQ(b->ValueText(), QStringLiteral("?"));

    TParameter *var = Add(pkCScriptVar, cscript);
    // With the short int type only the low 16 bits count: 0xFFFE read as signed is -2, and the
    // upper 0x1234 plays no part.
    var->Data().CScriptVar.FromString(u"s;3;0;10;"); // short int
    list.SetCVarRawById(var->Id(), 0x1234FFFE);
    EXPECT_EQ(var->ValueText(), QStringLiteral("-2"));

    TParameter *kor = Add(pkLmrItem, fbd);
    // A signed byte keeps only the low 8 bits: 0x81 read as signed is -127.
    kor->Data().LmrItem.DataType = ldtSignedByte;
    list.SetLmrRawById(kor->Id(), 0xFFFFFF81);
    EXPECT_EQ(kor->ValueText(), QStringLiteral("-127"));
    // Not a KOR box: the raw bits as an unsigned number.
    list.SetLmrRawById(a->Id(), 0xFFFFFFFF);
    EXPECT_EQ(a->ValueText(), QStringLiteral("4294967295"));

    list.SetDoubleById(kor->Id(), 2.5);
    EXPECT_EQ(kor->ValueText(), QStringLiteral("2.5"));

    // A text keeps the last number and shows on the normal colour.
    TColorAlarm *alarm = kor->Data().ColorAlarms.Add();
    // The alarm paints values above 1 red; setting 3.0 makes ValueColor red first, so the reset by
    // the text can be seen.
    alarm->Operation = coGreater;
    alarm->Value = 1;
    alarm->Color = clRed;
    list.SetDoubleById(kor->Id(), 2.5);
    list.SetDoubleById(kor->Id(), 3.0);
    ASSERT_EQ(kor->Data().ValueColor, clRed);
    list.SetTextById(kor->Id(), QStringLiteral("12:30:00"));
    EXPECT_EQ(kor->ValueText(), QStringLiteral("12:30:00"));
    EXPECT_EQ(kor->Data().ValueColor, kor->Data().Color);
    EXPECT_EQ(kor->Value(), 3.0);
}

// The Id index follows the boxes as they come and go: a value reaches the
// box that has its Id now, never one that left, never a freed one.
TEST_F(ParamList, IdFindsItsBoxWhileBoxesComeAndGo)
{
    // Three boxes, so taking the middle one out shows the Id lookup still reaches the box after
    // it.
    TParameter *a = AddControlPoint(fbd, QStringLiteral("A"), 0);
    TParameter *b = AddControlPoint(fbd, QStringLiteral("B"), 1);
    TParameter *c = AddControlPoint(fbd, QStringLiteral("C"), 2);
    const qint32 idA = a->Id();
    const qint32 idB = b->Id();
    const qint32 idC = c->Id();

    // Taken out, as the undo stack holds a deleted box: its values stop, the
    // boxes after it are still found.
    std::unique_ptr<TParameter> taken = list.Remove(b);
    EXPECT_EQ(list.FindById(idB), nullptr);
    list.SetDoubleById(idB, 5.0);
    EXPECT_EQ(taken->ValueText(), kParamUnknownText);
    list.SetDoubleById(idC, 3.0);
    EXPECT_EQ(c->ValueText(), QStringLiteral("3"));

    // Put back: found again.
    ASSERT_EQ(list.AddExisting(std::move(taken)), b);
    list.SetDoubleById(idB, 5.0);
    EXPECT_EQ(b->ValueText(), QStringLiteral("5"));

    // Moved to another list: found there only.
    kortest::TFakeParamHost host2;
    TParameterList other(&host2);
    // Remove hands ownership out and AddExisting takes it in, so a box moves between lists in one
    // expression.
    ASSERT_EQ(other.AddExisting(list.Remove(a)), a);
    EXPECT_EQ(list.FindById(idA), nullptr);
    EXPECT_EQ(other.FindById(idA), a);
    list.SetDoubleById(idA, 1.0);
    EXPECT_EQ(a->ValueText(), kParamUnknownText);
    other.SetDoubleById(idA, 1.0);
    EXPECT_EQ(a->ValueText(), QStringLiteral("1"));

    // Loading replaces the boxes: the old Ids reach nothing (the boxes are
    // freed), every new box is found by its own.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TFastIni ini(dir.filePath(QStringLiteral("map.ini")), true);
    // The list now holds c and b (b was appended on its return), so two boxes are saved and loaded
    // back.
    list.SaveToIni(ini);
    list.LoadFromIni(ini);
    ASSERT_EQ(list.Count(), 2);
    for (qint32 gone : {idB, idC}) {
        EXPECT_EQ(list.FindById(gone), nullptr);
        // Values for old Ids are still sent: with no box holding them, nothing may be written.
        list.SetDoubleById(gone, 9.0);
    }
    std::vector<qint32> loadedIds;
    for (int i = 0; i < list.Count(); ++i) {
        TParameter *box = list.Get(i);
        EXPECT_EQ(list.FindById(box->Id()), box);
        EXPECT_EQ(box->ValueText(), kParamUnknownText);
        loadedIds.push_back(box->Id());
    }

    // Clear removes every box and empties the Id index with them.
    list.Clear();
    for (qint32 gone : loadedIds) {
        EXPECT_EQ(list.FindById(gone), nullptr);
        list.SetDoubleById(gone, 9.0);
    }
}

// Ids are unique while the counter has not wrapped; should it ever wrap onto
// an Id still in use, the first box keeps the values until it leaves.
TEST_F(ParamList, SharedIdReachesTheFirstBoxThenTheNext)
{
    // Setting the counter one below first's Id makes the next AddNew hand out that same Id, which
    // shows the counter is advanced before use; it is restored at once so later boxes get fresh
    // Ids.
    TParameter *first = list.AddNew();
    const qint32 saved = ParameterIdCounter;
    ParameterIdCounter = first->Id() - 1;
    TParameter *second = list.AddNew();
    ParameterIdCounter = saved;
    ASSERT_EQ(second->Id(), first->Id());

    // With two boxes on one Id, values go only to the one added first.
    list.SetDoubleById(first->Id(), 1.0);
    EXPECT_EQ(first->ValueText(), QStringLiteral("1"));
    EXPECT_EQ(second->ValueText(), kParamUnknownText);

    // Once first is out, the lookup falls through to second, while first keeps its last value.
    std::unique_ptr<TParameter> taken = list.Remove(first);
    EXPECT_EQ(list.FindById(second->Id()), second);
    list.SetDoubleById(second->Id(), 2.0);
    EXPECT_EQ(second->ValueText(), QStringLiteral("2"));
    EXPECT_EQ(taken->ValueText(), QStringLiteral("1"));
}

// Only the first four boxes are complete enough to be read: linked, active, of a polled kind, with
// a usable number and a controller. The read plan keeps list order and records each read's
// controller and kind.
TEST_F(ParamList, OnlyLinkedActiveReachableBoxesArePolled)
{
    TParameter *cp = AddControlPoint(fbd, QStringLiteral("Т подачи"), 0);
    TParameter *sp = AddSetPoint(fbd, QStringLiteral("Уставка"), 0);
    TParameter *kor = Add(pkLmrItem, fbd);
    TParameter *var = Add(pkCScriptVar, cscript);
    var->Data().CScriptVar.FromString(u"counter;6;0;256;");
    TParameter *inactive = AddControlPoint(fbd, QStringLiteral("Т подачи"), 0);
    inactive->SetActive(false);
    // A number of -1 marks an unknown set point; 0 is a valid number.
    TParameter *noNumber = AddSetPoint(fbd, QStringLiteral("Уставка"), -1);
    TParameter *noPlc = AddControlPoint(nullptr, QStringLiteral("Т подачи"), 0);
    // Net vars and controller inputs and outputs get their values through ApplyLocalValues, not
    // through reads.
    TParameter *netvar = Add(pkNetVar, nullptr);
    TParameter *inout = Add(pkPlcInOut, fbd);
    TParameter *kindless = Add(pkNone, fbd);

    const auto reads = list.CollectReads();
    ASSERT_EQ(reads.size(), 4u);
    EXPECT_EQ(reads[0].Box, cp);
    EXPECT_EQ(reads[0].Plc, fbd);
    EXPECT_EQ(reads[0].Kind, pkControlPoint);
    EXPECT_EQ(reads[1].Box, sp);
    EXPECT_EQ(reads[2].Box, kor);
    EXPECT_EQ(reads[3].Box, var);
    EXPECT_EQ(reads[3].Plc, cscript);
    for (TParameter *box : {inactive, noNumber, noPlc, netvar, inout, kindless})
        EXPECT_FALSE(IsPolled(box));

    // An unreachable controller: none of its boxes.
    fbd->SetReachable(false);
    EXPECT_EQ(list.CollectReads().size(), 1u);
    fbd->SetReachable(true);

    // A controller that is deleted takes its boxes out of the polling; they
    // are neither read nor written.
    EXPECT_TRUE(list.CanWriteSetPoint(sp));
    // After DeletePlc the fixture pointer is cleared; the boxes drop their link but keep the
    // address, which ResolvePlcs uses below.
    host.Plcs.DeletePlc(fbd);
    fbd = nullptr;
    EXPECT_EQ(list.CollectReads().size(), 1u);
    EXPECT_FALSE(list.CanWriteSetPoint(sp));
    EXPECT_FALSE(sp->IsLinked());

    // A new controller with the address links them again.
    host.AddPlc(QStringLiteral("10.0.0.7"));
    list.ResolvePlcs();
    EXPECT_EQ(list.CollectReads().size(), 4u);
    EXPECT_TRUE(list.CanWriteSetPoint(sp));
}

// A relink matches each box of fbd to the new control point list by caption: the number is kept if
// the caption is still there, number and divider are taken if it moved, and the box is lost if the
// caption is gone. Boxes of other controllers are not touched.
TEST_F(ParamList, LostControlPointIsNotPolledUntilFoundAgain)
{
    TParameter *stays = AddControlPoint(fbd, QStringLiteral("Т подачи"), 0);
    TParameter *moved = AddControlPoint(fbd, QStringLiteral("Т обратки"), 1);
    TParameter *gone = AddControlPoint(fbd, QStringLiteral("Давление"), 2);
    TParameter *other = AddControlPoint(cscript, QStringLiteral("Давление"), 2);

    // Numbers in points: Т подачи 0, Уровень 1, Т обратки 2. So stays matches in place, moved
    // finds Уровень at its number 1 and moves to 2, and gone has no match.
    TControlPointList points;
    AddPoint(points, QStringLiteral("Т подачи"), 10);
    AddPoint(points, QStringLiteral("Уровень"), 1);
    AddPoint(points, QStringLiteral("Т обратки"), 100);
    list.RelinkControlPoints(fbd, points);

    EXPECT_EQ(stays->Data().WpIndex, 0);
    EXPECT_EQ(stays->Data().ControlPoint.Divider, 0u); // found in place: untouched
    EXPECT_EQ(moved->Data().WpIndex, 2);
    EXPECT_EQ(moved->Data().ControlPoint.Divider, 100u);
    EXPECT_EQ(moved->Data().ControlPoint.Caption, QStringLiteral("Т обратки"));
    EXPECT_EQ(gone->ValueText(), QStringLiteral("Нет параметра"));
    EXPECT_TRUE(std::isnan(gone->Value()));
    // The relink marks the map modified once.
    EXPECT_EQ(host.Modified, 1);
    EXPECT_EQ(other->ValueText(), QStringLiteral("Значение неизвестно")); // another controller's box

    EXPECT_TRUE(IsPolled(stays));
    EXPECT_TRUE(IsPolled(moved));
    EXPECT_FALSE(IsPolled(gone));
    EXPECT_FALSE(gone->IsLinked());
    // "Нет параметра" stays: no read is queued that could overwrite it.
    EXPECT_EQ(gone->ValueText(), QStringLiteral("Нет параметра"));

    // The control point comes back: the box follows it and is polled again.
    AddPoint(points, QStringLiteral("Давление"), 1);
    // Давление is appended as number 3, so gone takes 3 and is linked again.
    list.RelinkControlPoints(fbd, points);
    EXPECT_EQ(gone->Data().WpIndex, 3);
    EXPECT_TRUE(IsPolled(gone));
}

// The same caption relink for set points; a lost set point is also barred from writing, and a
// found one takes the controller's divider and limits.
TEST_F(ParamList, LostSetPointIsNeitherPolledNorWritten)
{
    TParameter *sp = AddSetPoint(fbd, QStringLiteral("Уставка"), 0);
    TSetPointList points;
    TSetPoint other;
    other.Caption = QStringLiteral("Гистерезис");
    points.Add(other);
    list.RelinkSetPoints(fbd, points);
    EXPECT_EQ(sp->ValueText(), QStringLiteral("Нет параметра"));
    EXPECT_FALSE(IsPolled(sp));
    EXPECT_FALSE(list.CanWriteSetPoint(sp));

    TSetPoint found;
    found.Caption = QStringLiteral("Уставка");
    found.Divider = 10;
    found.LowLimit = -100;
    found.UpperLimit = 800;
    points.Add(found);
    list.RelinkSetPoints(fbd, points);
    EXPECT_EQ(sp->Data().SetPoint.Index, 1);
    EXPECT_EQ(sp->Data().SetPoint.Divider, 10u);
    EXPECT_EQ(sp->Data().SetPoint.LowLimit, -100);
    EXPECT_EQ(sp->Data().SetPoint.UpperLimit, 800);
    EXPECT_TRUE(IsPolled(sp));
    EXPECT_TRUE(list.CanWriteSetPoint(sp));
    EXPECT_EQ(host.Modified, 1);

    // Writing needs a known number and a reachable controller.
    sp->Data().SetPoint.Index = -1;
    EXPECT_FALSE(list.CanWriteSetPoint(sp));
    sp->Data().SetPoint.Index = 1;
    fbd->SetReachable(false);
    EXPECT_FALSE(list.CanWriteSetPoint(sp));
    // A control point box is refused for writing, even on a reachable controller.
    TParameter *cp = AddControlPoint(fbd, QStringLiteral("Т"), 0);
    fbd->SetReachable(true);
    EXPECT_FALSE(list.CanWriteSetPoint(cp));
}

// Variables match by name only: counter is found with new data, old is missing and shows the
// lost-variable text, and level matches unchanged.
TEST_F(ParamList, VariablesRelinkByName)
{
    TParameter *changed = Add(pkCScriptVar, cscript);
    changed->Data().CScriptVar.FromString(u"counter;5;0;100;");
    TParameter *gone = Add(pkCScriptVar, cscript);
    gone->Data().CScriptVar.FromString(u"old;5;0;200;");
    TParameter *same = Add(pkCScriptVar, cscript);
    same->Data().CScriptVar.FromString(u"level;3;0;300;");

    TCScriptVarList watch;
    TCScriptVar v;
    v.FromString(u"counter;6;0;120;");
    watch.AddCopy(v);
    v.FromString(u"level;3;0;300;");
    watch.AddCopy(v);
    list.RelinkCScriptVars(cscript, watch);

    // The box now carries the watch entry's address 120 and its type in place of 100 and the old
    // type; this one change is the single modification reported.
    EXPECT_EQ(changed->Data().CScriptVar.Adr, 120);
    EXPECT_EQ(changed->Data().CScriptVar.Type, ctUInt);
    EXPECT_EQ(host.Modified, 1);
    EXPECT_EQ(gone->ValueText(), QStringLiteral("Нет переменной"));
    const auto polled = Polled();
    ASSERT_EQ(polled.size(), 2u);
    EXPECT_EQ(polled[0], changed);
    EXPECT_EQ(polled[1], same);
}

// A CVar value of ;; names no variable. The box still links to the CScript controller by address,
// but shows the lost-variable text and adds no read.
TEST_F(ParamList, VariableThatDoesNotParseIsNeverPolled)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TFastIni ini(dir.filePath(QStringLiteral("map.ini")), true);
    ini.WriteInteger(QStringLiteral("Param0"), QStringLiteral("Type"), pkCScriptVar);
    ini.WriteString(QStringLiteral("Param0"), QStringLiteral("IP"), QStringLiteral("10.0.0.8"));
    ini.WriteString(QStringLiteral("Param0"), QStringLiteral("CVar"), QStringLiteral(";;"));
    ini.WriteBool(QStringLiteral("Param0"), QStringLiteral("Active"), true);
    list.LoadFromIni(ini);
    list.ResolvePlcs();
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Get(0)->Plc(), cscript);
    EXPECT_EQ(list.Get(0)->ValueText(), QStringLiteral("Нет переменной"));
    EXPECT_TRUE(list.CollectReads().empty());
}

// Net vars and controller inputs are not polled per box: ApplyLocalValues copies them from the
// global NetVars list and each controller's I/O state.
TEST_F(ParamList, LocalValuesFromNetVarsAndIoState)
{
    TParameter *nv = Add(pkNetVar, nullptr);
    nv->Data().NvIndex = 5;
    nv->Data().NvGroup = 2;
    TParameter *di = Add(pkPlcInOut, fbd);
    di->Data().KorInOut = kIoChannelDi1 + 1; // DI2
    TParameter *cdi = Add(pkPlcInOut, cscript);
    cdi->Data().KorInOut = kIoChannelDi1; // DI1

    // Updates 0 means nothing was received yet, so -17 must not be shown; an I/O block marked
    // invalid likewise gives no input state.
    TNetVar *var = NetVars.FindOrAdd(5, 2);
    var->Value = -17;
    var->Updates = 0;
    TPlcIoState io;
    // Bit 1 of DiBits belongs to DI2, the channel of di, so once the block is valid di shows 1.
    io.DiBits = 0x0002;
    fbd->SetIoState(io, false);
    list.ApplyLocalValues();
    // Nothing received yet, no valid I/O block.
    EXPECT_EQ(nv->ValueText(), QStringLiteral("Значение неизвестно"));
    EXPECT_EQ(di->ValueText(), QStringLiteral("Значение неизвестно"));

    var->Updates = 1;
    fbd->SetIoState(io, true);
    TCScriptStatus status;
    status.Bytes[24] = 0x01; // word 12: DI bits
    cscript->SetCScriptStatus(status);
    list.ApplyLocalValues();
    EXPECT_EQ(nv->ValueText(), QStringLiteral("-17"));
    EXPECT_EQ(di->ValueText(), QStringLiteral("1"));
    EXPECT_EQ(cdi->ValueText(), QStringLiteral("1"));

    // NetVars outlives the test, so its last entry is deleted again.
    NetVars.Delete(NetVars.Count() - 1);
}

// A controller that stops answering, or is switched off, takes the values of
// all its boxes with it at once: each shows "?", never its last value. Boxes
// of other controllers, and boxes that never showed a value, stay as they are.
TEST_F(ParamList, BoxesOfAControllerThatIsGoneShowUnknown)
{
    // Boxes of each kind fbd serves, one box on cscript, and two boxes on fbd that never got a
    // value.
    TParameter *cp = AddControlPoint(fbd, QStringLiteral("Т подачи"), 0);
    TParameter *sp = AddSetPoint(fbd, QStringLiteral("Уставка"), 0);
    TParameter *kor = Add(pkLmrItem, fbd);
    TParameter *korText = Add(pkLmrItem, fbd);
    TParameter *inout = Add(pkPlcInOut, fbd);
    inout->Data().KorInOut = kIoChannelDi1;
    TParameter *var = Add(pkCScriptVar, cscript);
    var->Data().CScriptVar.FromString(u"counter;6;0;256;");
    TParameter *never = AddControlPoint(fbd, QStringLiteral("Т обратки"), 1);
    TParameter *noVariable = Add(pkCScriptVar, fbd);
    noVariable->SetValueText(QStringLiteral("Нет переменной"));

    // Puts a value in each box the way polling and ApplyLocalValues would, including a valid I/O
    // block with DI1 set.
    const auto showValues = [&] {
        list.SetFloatById(cp->Id(), 61.5f);
        list.SetFloatById(sp->Id(), 70.0f);
        list.SetDoubleById(kor->Id(), 3.0);
        list.SetTextById(korText->Id(), QStringLiteral("Авария"));
        list.SetCVarRawById(var->Id(), 7);
        TPlcIoState io;
        io.DiBits = 0x0001;
        fbd->SetIoState(io, true);
        list.ApplyLocalValues();
    };
    const auto shown = [](std::initializer_list<TParameter *> boxes) {
        QStringList texts;
        for (TParameter *box : boxes)
            texts << box->ValueText();
        return texts;
    };

    struct TCase
    {
        const char *name;
        std::function<void()> loseFbd;
    };
    const TCase kCases[] = {
        {"unreachable", [&] { fbd->SetReachable(false); }},
        {"switched off", [&] { fbd->SetActive(false); }},
        {"deleted", [&] { host.Plcs.DeletePlc(fbd); }},
    };
    for (const TCase &c : kCases) {
        SCOPED_TRACE(c.name);
        // The previous case may have deleted fbd; then a new controller with its address is added
        // and the boxes are relinked to it.
        if (!host.Plcs.FindByIp(QStringLiteral("10.0.0.7"))) {
            fbd = host.AddPlc(QStringLiteral("10.0.0.7"), ptFbd);
            list.ResolvePlcs();
        }
        fbd->SetReachable(true);
        fbd->SetActive(true);
        showValues();
        ASSERT_EQ(shown({cp, sp, kor, korText, inout, var}),
                  (QStringList{"61.5", "70", "3", "Авария", "1", "7"}));

        c.loseFbd();
        // Both steps together must leave every fbd box showing ?, while boxes of other controllers
        // and boxes without a shown value keep their text.
        list.ForgetUnreadableValues();
        list.ApplyLocalValues();
        EXPECT_EQ(shown({cp, sp, kor, korText, inout}), (QStringList{"?", "?", "?", "?", "?"}));
        EXPECT_EQ(var->ValueText(), QStringLiteral("7"));
        EXPECT_EQ(never->ValueText(), QStringLiteral("Значение неизвестно"));
        EXPECT_EQ(noVariable->ValueText(), QStringLiteral("Нет переменной"));
    }

    // A failed read of the I/O block is no state of the inputs either.
    fbd = host.AddPlc(QStringLiteral("10.0.0.7"), ptFbd);
    list.ResolvePlcs();
    fbd->SetReachable(true);
    showValues();
    // Same bits, but marked as a failed read: the I/O box must not keep showing 1.
    fbd->SetIoState(fbd->IoState(), false);
    list.ApplyLocalValues();
    EXPECT_EQ(inout->ValueText(), QStringLiteral("?"));
}

// The set point dialog starts from the box's copy of its set point: every
// value read lands there too.
TEST_F(ParamList, SetPointValueReadIsKeptInTheBoxCopy)
{
    // The set point box copies each read value into Data().SetPoint.Value; the control point box's
    // copy stays 0.
    TParameter *sp = AddSetPoint(fbd, QStringLiteral("Уставка"), 0);
    TParameter *cp = AddControlPoint(fbd, QStringLiteral("Т подачи"), 0);
    list.SetFloatById(sp->Id(), 70.0f);
    list.SetFloatById(cp->Id(), 12.0f);
    EXPECT_FLOAT_EQ(sp->Data().SetPoint.Value, 70.0f);
    EXPECT_FLOAT_EQ(cp->Data().SetPoint.Value, 0.0f);
}

TEST_F(ParamList, ControllerChangesReachItsBoxes)
{
    TParameter *box = AddControlPoint(fbd, QStringLiteral("Т"), 0);
    box->SetDescription(QStringLiteral("Контрольная точка FBD: \nКотёл : 10.0.0.7\n10.0.0.7 old"));
    TParameter *other = AddControlPoint(cscript, QStringLiteral("Т"), 0);

    // ApplyPlcIp changes only fbd's boxes: their IP is updated, the address on the description's
    // second line is replaced while the one on the third line stays, and the hint follows the
    // description.
    fbd->SetIp(QStringLiteral("10.0.0.17"));
    list.ApplyPlcIp(fbd);
    EXPECT_EQ(box->Data().IP, QStringLiteral("10.0.0.17"));
    EXPECT_EQ(box->Description(), QStringLiteral("Контрольная точка FBD: \nКотёл : 10.0.0.17\n10.0.0.7 old"));
    EXPECT_EQ(box->Hint(), box->Description());
    EXPECT_EQ(other->Data().IP, QStringLiteral("10.0.0.8"));

    // Switching fbd off makes its boxes inactive, so only the CScript box is left to read.
    fbd->SetActive(false);
    list.ApplyPlcActive(fbd);
    EXPECT_FALSE(box->Active());
    EXPECT_TRUE(other->Active());
    EXPECT_TRUE(list.CollectReads().size() == 1u && list.CollectReads()[0].Box == other);
}

// Selected boxes are spread evenly between the highest and lowest top, with the step cut by
// integer division. For tops 100, 0, 30, 31 the span is 100 and the step 100 / 3 = 33, giving 0,
// 33, 66, 99 in top order. With 0, 10, 11 the step 11 / 2 = 5 puts the lowest at 10, one up. Two
// boxes stay put, the unselected one is never moved, and no modification is reported.
TEST_F(ParamList, DistributeSelectedVertically)
{
    const struct { const char *name; std::vector<int> tops; std::vector<int> want; } kCases[] = {
        {"unsorted", {10, 50, 31}, {10, 50, 30}},
        {"lowest moves up by one", {0, 10, 11}, {0, 5, 10}},
        {"two boxes: nothing", {40, 10}, {40, 10}},
        {"four boxes", {100, 0, 30, 31}, {99, 0, 33, 66}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty list; the unselected box comes after the selected ones,
        // so Get(i) below the case size is a selected box.
        list.Clear();
        for (int top : c.tops) {
            TParameter *box = list.AddNew();
            box->move(5, top);
            box->SetSelected(true);
        }
        TParameter *unselected = list.AddNew();
        unselected->move(5, 1000);
        list.DistributeSelectedVertically();
        for (size_t i = 0; i < c.want.size(); ++i)
            EXPECT_EQ(list.Get(int(i))->Top(), c.want[i]) << i;
        EXPECT_EQ(unselected->Top(), 1000);
    }
    EXPECT_EQ(host.Modified, 0);
}

TEST_F(ParamList, SelectionOperations)
{
    TParameter *a = list.AddNew();
    a->SetBounds(100, 100, 50, 20);
    TParameter *b = list.AddNew();
    b->SetBounds(300, 300, 50, 20);
    TParameter *wide = list.AddNew();
    wide->SetBounds(0, 200, 600, 20);

    list.SelectInRect(90, 90, 310, 310); // a's top left, b's top left; wide has no corner inside
    EXPECT_TRUE(a->Selected());
    EXPECT_TRUE(b->Selected());
    EXPECT_FALSE(wide->Selected());
    EXPECT_EQ(list.SelectedCount(), 2);
    EXPECT_EQ(list.FirstSelected(), a);

    // RememberSelectedPositions stores each selected box's start (DragLeft for a is 100);
    // MoveSelected offsets from it, so 100 + 5 = 105 and 300 - 5 = 295, with one modification
    // reported.
    list.RememberSelectedPositions();
    list.MoveSelected(5, -5);
    EXPECT_EQ(a->Left(), 105);
    EXPECT_EQ(b->Top(), 295);
    EXPECT_EQ(a->DragLeft, 100);
    EXPECT_EQ(host.Modified, 1);

    // Aligning to 105 moves only b, as a is already there; the unselected wide box is left alone.
    list.AlignSelectedLeft(105);
    EXPECT_EQ(host.Modified, 2); // b moved
    list.AlignSelectedLeft(105);
    EXPECT_EQ(host.Modified, 2); // nothing moved
    EXPECT_EQ(b->Left(), 105);
    EXPECT_EQ(wide->Left(), 0);

    // With nothing selected, MoveSelected changes nothing and reports no modification.
    list.DeselectAll();
    EXPECT_EQ(list.SelectedCount(), 0);
    EXPECT_EQ(list.FirstSelected(), nullptr);
    list.MoveSelected(1, 1);
    EXPECT_EQ(host.Modified, 2);
}

// Remove hands back an unparented, hidden box, or nullptr for one not in the list. AddExisting
// appends, reparents to the host widget and returns the box; a box already listed comes back
// without a second entry, and null gives nullptr.
TEST_F(ParamList, RemoveAndPutBack)
{
    TParameter *a = list.AddNew();
    TParameter *b = list.AddNew();
    std::unique_ptr<TParameter> taken = list.Remove(a);
    ASSERT_EQ(taken.get(), a);
    EXPECT_EQ(taken->parentWidget(), nullptr);
    EXPECT_TRUE(taken->isHidden());
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Remove(a), nullptr);

    EXPECT_EQ(list.AddExisting(std::move(taken)), a);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Get(1), a);
    EXPECT_EQ(a->parentWidget(), &host.Widget);
    // A box already in the list is not added twice.
    EXPECT_EQ(list.AddExisting(std::unique_ptr<TParameter>(b)), b);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.AddExisting(nullptr), nullptr);
}
