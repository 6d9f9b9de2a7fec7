// The button action editor: what it shows for an action, what OK hands back,
// and which actions it refuses to hand back.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "maps/MapElementsFixture.h"
#include "maps/MapsFixture.h"
#include "maps/Ufbtnaction.h"
#include "plc/Plc.h"

namespace {

using kortest::MakeAction;

// Fixture with two maps, "a" then "b", each holding one controller. The dialog lists controllers
// map by map, so Котёл is row 0 and Насос is row 1, and the tests rely on that order.
class FormBtnAction_ : public kortest::TMapsFixture
{
protected:
    void SetUp() override
    {
        TMapsFixture::SetUp();
        // The order of these two AddMap calls sets the order of the controller combo.
        TMapItem *a = AddMap(QStringLiteral("a"), QStringLiteral("a"));
        TMapItem *b = AddMap(QStringLiteral("b"), QStringLiteral("b"));
        AddPlc(a, QStringLiteral("10.0.0.1"), QStringLiteral("Котёл"));
        AddPlc(b, QStringLiteral("10.0.0.2"), QStringLiteral("Насос"));
    }

    // Adds a controller to the map at the given address and names it. The name is the text the
    // dialog's controller combo shows and matches against.
    static void AddPlc(TMapItem *map, const QString &ip, const QString &name)
    {
        TPlc *plc = map->Plcs()->FindOrAddByIp(ip);
        plc->SetName(name);
        plc->SetType(ptFbd);
    }

    // Picks a kind by its combo row. The tests pass the ak constants as row numbers, so each
    // constant must equal its row index.
    static void ChooseKind(TFormBtnAction &d, int kind) { d.ComboBoxType->setCurrentIndex(kind); }
};

TEST_F(FormBtnAction_, NewActionOpensAsSwitchOffWithNothingElseChosen)
{
    TFormBtnAction d(nullptr, MakeAction(akPlcOff, {}, {}, {}));
    EXPECT_EQ(d.ComboBoxType->currentIndex(), akPlcOff);
    EXPECT_EQ(d.ComboBoxType->currentText(), QStringLiteral("Выключить PLC"));
    EXPECT_TRUE(d.PanelSP->isHidden());
    EXPECT_TRUE(d.PanelIp->isHidden());
    EXPECT_EQ(d.ComboBoxPlc->currentIndex(), -1);
    EXPECT_EQ(d.ComboBoxPlc->count(), 2) << "every controller of every map, maps in order";
    EXPECT_EQ(d.ComboBoxPlc->itemText(0), QStringLiteral("Котёл"));
    EXPECT_EQ(d.ComboBoxPlc->itemText(1), QStringLiteral("Насос"));
    EXPECT_EQ(d.EditPointName->text(), QString());
    EXPECT_EQ(d.EditValue->text(), QString());
    EXPECT_EQ(d.EditIp->text(), QStringLiteral("192.168.1.100"));
    EXPECT_TRUE(d.ButtonOk->isEnabled());
}

// One dialog per kind, checking which panel shows, the set-point header text, and what lands in
// the value and address fields. The stored value "1.5" reaches the address field, while "1,5", "2"
// and "0" leave it at its default.
TEST_F(FormBtnAction_, OpensTheFieldsOfTheKind)
{
    const struct {
        const char *name;
        int kind;
        const char *value;
        bool setPointPanel, ipPanel;
        const char *header;
        const char *editValue, *editIp;
    } kCases[] = {
        {"address", akSetPlcIp, "10.1.2.3", false, true, "", "10.1.2.3", "10.1.2.3"},
        {"value with a comma", akWriteSetPoint, "1,5", true, false, "Записываемое значение", "1,5", "192.168.1.100"},
        {"value with a point", akWriteSetPoint, "1.5", true, false, "Записываемое значение", "1.5", "1.5"},
        {"step up", akIncSetPoint, "2", true, false, "Величина инкремента", "2", "192.168.1.100"},
        {"step down", akDecSetPoint, "2", true, false, "Величина декремента", "2", "192.168.1.100"},
        {"switch on", akPlcOn, "0", false, false, "", "0", "192.168.1.100"},
    };
    // A new dialog is built per row, so nothing typed in one row carries into the next.
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        TFormBtnAction d(nullptr, MakeAction(c.kind, QStringLiteral("Насос"), QStringLiteral("T"),
                                             QString::fromUtf8(c.value)));
        EXPECT_EQ(d.ComboBoxType->currentIndex(), c.kind);
        EXPECT_EQ(d.ComboBoxPlc->currentText(), QStringLiteral("Насос"));
        EXPECT_EQ(!d.PanelSP->isHidden(), c.setPointPanel);
        EXPECT_EQ(!d.PanelIp->isHidden(), c.ipPanel);
        // Only set-point kinds show the header, so the other rows leave it unchecked.
        if (c.setPointPanel) {
            EXPECT_EQ(d.LabelSpValueHdr->text(), QString::fromUtf8(c.header));
        }
        EXPECT_EQ(d.EditPointName->text(), QStringLiteral("T"));
        EXPECT_EQ(d.EditValue->text(), QString::fromUtf8(c.editValue));
        EXPECT_EQ(d.EditIp->text(), QString::fromUtf8(c.editIp));
    }
}

// Typed text survives switching kinds. OK then returns the text of the field that belongs to the
// chosen kind: the value edit for set-point kinds, the address edit for the address kind, and "0"
// for on and off.
TEST_F(FormBtnAction_, OkTakesTheFieldOfTheChosenKind)
{
    TButtonAction start = MakeAction(akWriteSetPoint, QStringLiteral("Котёл"), QStringLiteral("T"), QStringLiteral("5"));
    TFormBtnAction d(nullptr, start);
    // The value edit is typed before the kind moves to address and back, to show a kind change
    // does not clear it.
    d.EditValue->setText(QStringLiteral("7,5"));
    ChooseKind(d, akSetPlcIp);
    d.EditIp->setText(QStringLiteral("10.0.0.9"));
    ChooseKind(d, akWriteSetPoint);
    EXPECT_EQ(d.EditValue->text(), QStringLiteral("7,5")) << "switching kinds keeps what was typed";
    EXPECT_EQ(d.EditIp->text(), QStringLiteral("10.0.0.9"));

    const struct {
        int kind;
        const char *value;
    } kCases[] = {
        {akWriteSetPoint, "7,5"}, {akIncSetPoint, "7,5"}, {akDecSetPoint, "7,5"},
        {akPlcOff, "0"},          {akPlcOn, "0"},         {akSetPlcIp, "10.0.0.9"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.kind);
        ChooseKind(d, c.kind);
        ASSERT_TRUE(d.ButtonOk->isEnabled()) << d.LabelCheck->text().toStdString();
        // out is reset from start on each row. Each row reports a change because start holds "5"
        // and every expected value differs from it.
        TButtonAction out = start;
        EXPECT_TRUE(EditButtonAction(d, out));
        EXPECT_EQ(out.Kind, c.kind);
        EXPECT_EQ(out.PlcName, QStringLiteral("Котёл"));
        EXPECT_EQ(out.PointName, QStringLiteral("T")) << "the caption is kept whatever the kind";
        EXPECT_EQ(out.Value, QString::fromUtf8(c.value));
    }
}

// EditButtonAction returns false when the dialog would give back exactly the action passed in.
// After picking row 0 it returns true, because the controller goes from Насос to Котёл.
TEST_F(FormBtnAction_, OkWithoutAChangeReportsNoChange)
{
    const TButtonAction start = MakeAction(akIncSetPoint, QStringLiteral("Насос"), QStringLiteral("T"), QStringLiteral("1,5"));
    TFormBtnAction d(nullptr, start);
    TButtonAction out = start;
    EXPECT_FALSE(EditButtonAction(d, out));
    EXPECT_TRUE(SameButtonAction(out, start));

    // out still equals start here, so the only difference is the newly chosen controller.
    d.ComboBoxPlc->setCurrentIndex(0);
    EXPECT_TRUE(EditButtonAction(d, out));
    EXPECT_EQ(out.PlcName, QStringLiteral("Котёл"));
}

// A controller name found in no map leaves the combo unselected, shows the name as placeholder
// text, and returns it unchanged. Choosing row 1 replaces it with Насос.
TEST_F(FormBtnAction_, KeepsAControllerNameNoMapHasUntilAnotherIsChosen)
{
    const TButtonAction start = MakeAction(akPlcOn, QStringLiteral("Старый"), {}, QStringLiteral("0"));
    TFormBtnAction d(nullptr, start);
    EXPECT_EQ(d.ComboBoxPlc->currentIndex(), -1);
    EXPECT_EQ(d.ComboBoxPlc->placeholderText(), QStringLiteral("Старый"));
    TButtonAction out = start;
    EXPECT_FALSE(EditButtonAction(d, out));
    EXPECT_EQ(out.PlcName, QStringLiteral("Старый"));

    d.ComboBoxPlc->setCurrentIndex(1);
    EXPECT_TRUE(EditButtonAction(d, out));
    EXPECT_EQ(out.PlcName, QStringLiteral("Насос"));
}

TEST_F(FormBtnAction_, ControllerNameIsFoundWhateverItsLetterCase)
{
    // The lowercase "насос" still selects row 1, Насос, so the name match ignores letter case.
    TFormBtnAction d(nullptr, MakeAction(akPlcOn, QStringLiteral("насос"), {}, QStringLiteral("0")));
    EXPECT_EQ(d.ComboBoxPlc->currentIndex(), 1);
}

// Kind 7 has no combo row. The combo shows -1, both panels stay hidden, OK stays enabled, and kind
// 7 with value "x" come back untouched. Choosing switch-off replaces them with akPlcOff and "0".
TEST_F(FormBtnAction_, KeepsAnUnknownKindAndItsValueUntilAKindIsChosen)
{
    const TButtonAction start = MakeAction(7, QStringLiteral("Котёл"), QStringLiteral("T"), QStringLiteral("x"));
    TFormBtnAction d(nullptr, start);
    EXPECT_EQ(d.ComboBoxType->currentIndex(), -1);
    EXPECT_TRUE(d.PanelSP->isHidden());
    EXPECT_TRUE(d.PanelIp->isHidden());
    EXPECT_TRUE(d.ButtonOk->isEnabled());
    TButtonAction out = start;
    EXPECT_FALSE(EditButtonAction(d, out));
    EXPECT_EQ(out.Kind, 7);
    EXPECT_EQ(out.Value, QStringLiteral("x"));

    ChooseKind(d, akPlcOff);
    EXPECT_TRUE(EditButtonAction(d, out));
    EXPECT_EQ(out.Kind, akPlcOff);
    EXPECT_EQ(out.Value, QStringLiteral("0"));
}

// What the runner could not carry out as typed, or the map file could not
// hold, is not handed back: OK stays disabled and the line says why.
TEST_F(FormBtnAction_, RefusesWhatCannotRunOrBeStored)
{
    const struct {
        const char *name;
        int kind;
        const char *point, *value, *ip;
        bool ok;
        const char *why;   // part of the line's text
    } kCases[] = {
        {"number", akWriteSetPoint, "T", "12,5", "", true, ""},
        {"empty value", akWriteSetPoint, "T", "", "", false, "не является числом"},
        {"letters", akIncSetPoint, "T", "abc", "", false, "\"abc\" не является числом"},
        {"two separators", akDecSetPoint, "T", "1,2.3", "", false, "не является числом"},
        {"semicolon in the value", akWriteSetPoint, "T", "1;2", "", false, "Значение не может содержать"},
        {"semicolon in the caption", akWriteSetPoint, "a;b", "1", "", false, "точки регулирования не может"},
        {"semicolon in the caption, switch off", akPlcOff, "a;b", "", "", false, "точки регулирования не может"},
        {"value not checked for switch on", akPlcOn, "T", "abc", "bad", true, ""},
        {"address", akSetPlcIp, "", "", "010.0.0.7", true, ""},
        {"address with a fifth part", akSetPlcIp, "", "", "10.0.0.7.1", false, "не является IP адресом"},
        {"address part 256", akSetPlcIp, "", "", "10.0.0.256", false, "не является IP адресом"},
        {"address with a blank", akSetPlcIp, "", "", "10.0. 0.7", false, "не является IP адресом"},
        {"address with a semicolon", akSetPlcIp, "", "", "10;0.0.7", false, "не является IP адресом"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // Each dialog starts from an action with empty caption and value, and the three edits are
        // then typed. OK's state follows the typed text at once, without pressing OK.
        TFormBtnAction d(nullptr, MakeAction(c.kind, QStringLiteral("Котёл"), {}, {}));
        d.EditPointName->setText(QString::fromUtf8(c.point));
        d.EditValue->setText(QString::fromUtf8(c.value));
        d.EditIp->setText(QString::fromUtf8(c.ip));
        EXPECT_EQ(d.ButtonOk->isEnabled(), c.ok);
        // The check line is visible exactly when OK is disabled.
        EXPECT_EQ(d.LabelCheck->isHidden(), c.ok);
        EXPECT_TRUE(d.LabelCheck->text().contains(QString::fromUtf8(c.why))) << d.LabelCheck->text().toStdString();
    }
}

// Renames Котёл to hold a semicolon. The dialog opens with no controller chosen and OK enabled.
// Choosing that controller disables OK and quotes its name on the check line, and choosing Насос
// enables OK again.
TEST_F(FormBtnAction_, SaysSoForAControllerWhoseNameHoldsASemicolon)
{
    MapsList.Get(0)->Plcs()->Get(0)->SetName(QStringLiteral("Котёл;1"));
    TFormBtnAction d(nullptr, MakeAction(akPlcOff, {}, {}, {}));
    EXPECT_TRUE(d.ButtonOk->isEnabled());
    d.ComboBoxPlc->setCurrentIndex(0);
    EXPECT_FALSE(d.ButtonOk->isEnabled());
    EXPECT_TRUE(d.LabelCheck->text().contains(QStringLiteral("\"Котёл;1\""))) << d.LabelCheck->text().toStdString();
    d.ComboBoxPlc->setCurrentIndex(1);
    EXPECT_TRUE(d.ButtonOk->isEnabled());
}

TEST_F(FormBtnAction_, ButtonsStayCentredInTheBottomPanel)
{
    TFormBtnAction d(nullptr, MakeAction(akPlcOff, {}, {}, {}));
    d.resize(700, 414);
    // The dialog is shown so the layout runs and the buttons get their final positions.
    d.show();
    // OK's right edge sits 16 pixels left of the bottom panel's centre, and Cancel starts 16 to
    // the right of it. For a 700-wide panel, half is 350, so Cancel would sit at x 366.
    const int half = d.PanelBot->width() / 2;
    EXPECT_EQ(d.ButtonOk->x(), half - d.ButtonOk->width() - 16);
    EXPECT_EQ(d.ButtonCancel->x(), half + 16);
    d.hide();
}

} // namespace
