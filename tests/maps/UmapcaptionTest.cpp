/*
 * Checks map captions, which are text labels on a test canvas owned by a caption list. The tests
 * cover a new caption's defaults, keeping its own font, the key-by-key ini format, reading stored
 * sections, auto size, selection and arranging, removal and put back, the caption clipboard and
 * mouse handling. EncodeCaptionText escapes line breaks for storage and DecodeCaptionText restores
 * them. The fixture counts modified-handler calls and resets the global CaptionClipboard around
 * each test. SavedSection turns one caption into the text of its saved Cap0 section.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTemporaryDir>
#include <QWidget>

#include <vector>

#include "common/TestUtil.h"
#include "maps/MapElementsFixture.h"
#include "maps/Umapcaption.h"
#include "shell/Codepage.h"
#include "shell/Fastini.h"

namespace {

// The section name under which SavedSection saves a lone caption, and which the first caption of a
// saved list takes.
const QString kCap0 = QStringLiteral("Cap0");

using TCanvas = kortest::TElementCanvas;

// A canvas with its caption list; the program-wide clipboard starts empty.
class MapCaptions : public testing::Test
{
protected:
    void SetUp() override
    {
        // Tests that write map.ini need the temporary directory, so setup stops here if it could
        // not be made.
        ASSERT_TRUE(m_dir.isValid());
        CaptionClipboard = TMapCaptionState();
        list.SetModifiedHandler([this] { ++modified; });
    }
    void TearDown() override { CaptionClipboard = TMapCaptionState(); }

    // The label keeps the size the list gives it, 150 x 48, unlike the fixture for buttons, which
    // resizes them.
    TMapCaption *Add(int x, int y, const QString &text = QStringLiteral("Новый текст"))
    {
        return list.Add(&canvas, x, y, text);
    }
    QString Path() const { return m_dir.filePath(QStringLiteral("map.ini")); }

    // One caption saved alone; the file's Cap0 section as text.
    QString SavedSection(TMapCaption *caption)
    {
        TFastIni ini(Path(), true);
        caption->SaveToIni(ini, kCap0);
        EXPECT_TRUE(ini.Save());
        // The file's bytes go through AnsiToString, so expectations are written as Unicode text
        // while the file holds single-byte text.
        return AnsiToString(kortest::ReadAll(Path()));
    }

    TCanvas canvas;
    TMapCaptionList list;
    int modified = 0;
    QTemporaryDir m_dir;
};

TEST(CaptionText, LineBreaksAsBackslashN)
{
    // Only line breaks are escaped: CR LF and a lone LF become backslash n, a lone CR is dropped,
    // and backslashes are left as they are. Text that already holds a backslash followed by n
    // therefore does not round-trip and reads back with a line break in its place.
    const struct
    {
        const char *name;
        QString text;
        QString stored;
        QString readBack;
    } kCases[] = {
        {"CR LF", QStringLiteral("A\r\nB"), QStringLiteral("A\\nB"), QStringLiteral("A\nB")},
        {"LF alone", QStringLiteral("A\nB\n"), QStringLiteral("A\\nB\\n"), QStringLiteral("A\nB\n")},
        {"CR alone is dropped", QStringLiteral("A\rB"), QStringLiteral("AB"), QStringLiteral("AB")},
        {"one line", QStringLiteral("Насос 1"), QStringLiteral("Насос 1"), QStringLiteral("Насос 1")},
        {"a typed backslash n reads as a break", QStringLiteral("C:\\new"), QStringLiteral("C:\\new"),
         QStringLiteral("C:\new")},
        {"other backslashes stay", QStringLiteral("a\\b\\"), QStringLiteral("a\\b\\"), QStringLiteral("a\\b\\")},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EncodeCaptionText(c.text), c.stored);
        EXPECT_EQ(DecodeCaptionText(c.stored), c.readBack);
    }
}

TEST_F(MapCaptions, NewCaption)
{
    TMapCaption *c = Add(20, 30);
    TMapLabel *l = c->Label();
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->parentWidget(), &canvas);
    // A new caption is 150 x 48 and not auto-sized.
    EXPECT_EQ(l->geometry(), QRect(20, 30, 150, 48));
    EXPECT_EQ(l->Text(), QStringLiteral("Новый текст"));
    EXPECT_FALSE(l->AutoSize());
    EXPECT_EQ(l->FontColor(), clBlack);
    EXPECT_EQ(l->FontName(), QStringLiteral("Tahoma"));
    EXPECT_EQ(l->FontSize(), 10);
    EXPECT_TRUE(l->Transparent());
    EXPECT_EQ(l->Color(), clBtnFace);
    EXPECT_EQ(l->Alignment(), caLeft);
    EXPECT_FALSE(l->Italic() || l->Bold() || l->Underline() || l->StrikeOut());
    EXPECT_FALSE(c->Selected());
    EXPECT_TRUE(c->Marker()->isHidden());

    c->SetSelected(true);
    // The marker lies 2 px outside on every side: (20 - 2, 30 - 2), 150 + 4 wide and 48 + 4 high.
    EXPECT_EQ(c->Marker()->geometry(), QRect(18, 28, 154, 52));
    EXPECT_FALSE(c->Marker()->isHidden());
}

// A caption keeps its own font whatever font the program sets for its
// windows, before or after the caption was made.
TEST_F(MapCaptions, KeepsItsOwnFontUnderTheApplicationFont)
{
    const QFont saved = QApplication::font();
    TMapCaption *before = Add(0, 0);
    QFont loud(QStringLiteral("Courier"), 20);
    loud.setBold(true);
    loud.setItalic(true);
    loud.setUnderline(true);
    QApplication::setFont(loud);
    // This caption is made after the application font has changed.
    TMapCaption *after = Add(0, 100);
    for (const TMapCaption *c : {before, after}) {
        const QFont f = c->Label()->font();
        EXPECT_EQ(f.family(), QStringLiteral("Tahoma"));
        EXPECT_EQ(f.pointSize(), 10);
        EXPECT_FALSE(f.bold() || f.italic() || f.underline());
    }
    // Restores the application font so that later tests start with the font they expect.
    QApplication::setFont(saved);
}

TEST_F(MapCaptions, KeysWrittenOnlyWhenNotDefault)
{
    TMapCaption *c = Add(5, 6, QStringLiteral("A\r\nB"));
    const QString plain = SavedSection(c);
    // A plain section always lists Caption, X, Y, W, H and FS in this order, FS even at its
    // default of 10, and the CR LF in the text is stored as backslash n.
    EXPECT_EQ(plain, QStringLiteral("[Cap0]\r\nCaption=A\\nB\r\nX=5\r\nY=6\r\nW=150\r\nH=48\r\nFS=10\r\n"));

    // Each change from a default adds exactly one key, after FS. The font name comparison is
    // case-sensitive: tahoma differs from the default Tahoma and is therefore written.
    const struct
    {
        const char *name;
        void (*change)(TMapLabel &);
        QString line; // the one more line written
    } kCases[] = {
        {"font colour", [](TMapLabel &l) { l.SetFontColor(clRed); }, QStringLiteral(u"F\u0421=255")},
        {"font name in lower case", [](TMapLabel &l) { l.SetFontName(QStringLiteral("tahoma")); },
         QStringLiteral("FN=tahoma")},
        {"italic", [](TMapLabel &l) { l.SetItalic(true); }, QStringLiteral("Italic=1")},
        {"bold", [](TMapLabel &l) { l.SetBold(true); }, QStringLiteral("Bold=1")},
        {"underline", [](TMapLabel &l) { l.SetUnderline(true); }, QStringLiteral("Underline=1")},
        {"strike out", [](TMapLabel &l) { l.SetStrikeOut(true); }, QStringLiteral("StrikeOut=1")},
        {"opaque", [](TMapLabel &l) { l.SetTransparent(false); }, QStringLiteral("Transparent=0")},
        {"centred", [](TMapLabel &l) { l.SetAlignment(caCenter); }, QStringLiteral("Alignment=2")},
        {"white background", [](TMapLabel &l) { l.SetColor(clWhite); }, QStringLiteral("Color=16777215")},
        {"system colour background", [](TMapLabel &l) { l.SetColor(clInfoBk); },
         QStringLiteral("Color=-16777192")},
    };
    for (const auto &k : kCases) {
        SCOPED_TRACE(k.name);
        // Clearing and adding again lets each case change a single property of a fresh caption.
        list.Clear();
        TMapCaption *changed = Add(5, 6, QStringLiteral("A\r\nB"));
        k.change(*changed->Label());
        EXPECT_EQ(SavedSection(changed), plain + k.line + QStringLiteral("\r\n"));
    }
}

// The key of the font colour is F and the Cyrillic С, byte 0xD1.
TEST_F(MapCaptions, FontColourKeyIsTheCyrillicEs)
{
    TMapCaption *c = Add(0, 0);
    // RgbToColor(0, 128, 0) is stored as 32768 = 128 * 256, the green value sitting in the second
    // byte.
    c->Label()->SetFontColor(RgbToColor(0, 128, 0));
    SavedSection(c);
    const QByteArray bytes = kortest::ReadAll(Path());
    // The raw file bytes are searched, so the key is checked as written rather than as
    // AnsiToString maps it.
    EXPECT_TRUE(bytes.contains(QByteArray("F\xD1=32768\r\n")));

    ASSERT_TRUE(kortest::WriteAll(Path(), "[Cap0]\r\nFC=255\r\n"));
    TFastIni latin(Path());
    list.LoadFromIni(&canvas, latin);
    // With only a Latin FC key the font colour keeps its default of black.
    EXPECT_EQ(list.Get(0)->Label()->FontColor(), clBlack); // a Latin C is another key
}

TEST_F(MapCaptions, SectionsAsStoredLoad)
{
    // The same reading rules as for buttons apply. Reading stops at the first missing CapN. Absent
    // keys keep a new caption's values: 150 x 48 at (0, 0), transparent. A negative Y reads as 0
    // while a negative X stays. The two-line case stores single-byte text with an escaped break,
    // which is read back through the code page and DecodeCaptionText.
    const struct
    {
        const char *name;
        QByteArray text;
        int count;
        QRect first;
        QString text0;
    } kCases[] = {
        {"negative Y reads as 0, negative X stays", "[Cap0]\r\nX=-7\r\nY=-7\r\n", 1, QRect(-7, 0, 150, 48), {}},
        {"gap ends the list", "[Cap0]\r\nCaption=a\r\n[Cap1]\r\n[Cap3]\r\n", 2, QRect(0, 0, 150, 48),
         QStringLiteral("a")},
        {"two lines", "[Cap0]\r\nCaption=\xd1\xf2\xf0\xee\xea\xe0 1\\n\xd1\xf2\xf0\xee\xea\xe0 2\r\n", 1,
         QRect(0, 0, 150, 48), QStringLiteral("Строка 1\nСтрока 2")},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(kortest::WriteAll(Path(), c.text));
        TFastIni ini(Path());
        // Loading replaces whatever the previous case left in the list.
        list.LoadFromIni(&canvas, ini);
        ASSERT_EQ(list.Count(), c.count);
        EXPECT_EQ(list.Get(0)->Label()->geometry(), c.first);
        EXPECT_EQ(list.Get(0)->Label()->Text(), c.text0);
        EXPECT_TRUE(list.Get(0)->Label()->Transparent());
    }
}

TEST_F(MapCaptions, AutoSizeFollowsTheText)
{
    // With AutoSize on, the stored 400 x 300 gives way to the size of the text.
    ASSERT_TRUE(kortest::WriteAll(Path(), "[Cap0]\r\nCaption=x\r\nW=400\r\nH=300\r\nAutoSize=1\r\n"));
    TFastIni ini(Path());
    list.LoadFromIni(&canvas, ini);
    TMapLabel *l = list.Get(0)->Label();
    EXPECT_TRUE(l->AutoSize());
    const QSize one = l->size();
    // While AutoSize is on, the label's size equals TextSize().
    EXPECT_EQ(one, l->TextSize());
    EXPECT_LT(one.width(), 400);
    // Adding a line, or later enlarging the font, resizes the label at once.
    l->SetText(QStringLiteral("x\nx"));
    EXPECT_GT(l->height(), one.height());
    l->SetFontSize(30);
    EXPECT_GT(l->width(), one.width());
    // Turning AutoSize off keeps the current size, and later text changes leave it alone.
    l->SetAutoSize(false);
    const QSize fixed = l->size();
    l->SetText(QStringLiteral("a much longer line than before"));
    EXPECT_EQ(l->size(), fixed);
}

TEST_F(MapCaptions, SelectionAndArrangement)
{
    TMapCaption *a = Add(100, 0);
    TMapCaption *b = Add(10, 10);
    TMapCaption *c = Add(50, 25);
    TMapCaption *d = Add(0, 500);
    for (TMapCaption *s : {a, b, c})
        s->SetSelected(true);
    // b already stands at left 10 while a and c move, and the one call reports one change.
    EXPECT_TRUE(list.AlignSelectedLeft(10));
    EXPECT_EQ(modified, 1);
    EXPECT_EQ(a->Left(), 10);
    EXPECT_EQ(c->Left(), 10);
    EXPECT_EQ(d->Left(), 0);
    // Tops 0, 10, 25 become 0, 12, 24 because 25 / 2 = 12. DistributeSelected does not call the
    // handler, so modified stays 1.
    EXPECT_TRUE(list.DistributeSelected());
    EXPECT_EQ(a->Top(), 0);
    EXPECT_EQ(b->Top(), 12);
    EXPECT_EQ(c->Top(), 24);
    // The marker follows: (10 - 2, 24 - 2).
    EXPECT_EQ(c->Marker()->geometry().topLeft(), QPoint(8, 22));
    // The spacing is already even, so nothing moves and the call returns false.
    EXPECT_FALSE(list.DistributeSelected());
    EXPECT_EQ(modified, 1);

    list.SelectInRect(0, 490, 10, 500); // d's top left corner only
    // The band replaces the earlier selection, so a, b and c are deselected.
    EXPECT_EQ(list.SelectedCount(), 1);
    EXPECT_EQ(list.FirstSelected(), d);
    list.RememberPositions();
    EXPECT_TRUE(list.MoveSelected(0, 5));
    // RememberPositions kept d's top from before the move.
    EXPECT_EQ(d->DragTop, 500);
    EXPECT_EQ(d->Top(), 505);
    EXPECT_EQ(modified, 2);
}

TEST_F(MapCaptions, DeletedCaptionIsNotSavedUntilPutBack)
{
    TMapCaption *a = Add(0, 0, QStringLiteral("первый"));
    TMapCaption *b = Add(0, 60, QStringLiteral("второй"));
    std::unique_ptr<TMapCaption> held = list.Remove(a);
    held->Label()->hide();
    {
        TFastIni ini(Path(), true);
        // Only captions in the list are saved, numbered from Cap0, so b is written as Cap0.
        list.SaveToIni(ini);
        EXPECT_EQ(ini.ReadString(kCap0, QStringLiteral("Caption"), {}), QStringLiteral("второй"));
        EXPECT_FALSE(ini.SectionExists(QStringLiteral("Cap1")));
        // A band over everything does not select the removed caption.
        list.SelectInRect(-10, -10, 1000, 1000);
        EXPECT_FALSE(held->Selected());

        // a goes back at the end of the list, so it is now saved as Cap1 after b.
        list.AddIfAbsent(std::move(held));
        list.SaveToIni(ini);
        EXPECT_EQ(ini.ReadString(QStringLiteral("Cap1"), QStringLiteral("Caption"), {}), QStringLiteral("первый"));
    }

    QPointer<TMapLabel> label = b->Label();
    // A widget that is not a caption label is ignored.
    list.DeleteCaption(&canvas);
    EXPECT_EQ(list.Count(), 2);
    // Deleting by label destroys the label along with the caption.
    list.DeleteCaption(label);
    EXPECT_TRUE(label.isNull());
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.FindByControl(a->Label()), a);
}

TEST_F(MapCaptions, ClipboardServesOneNewCaption)
{
    TMapCaption *source = Add(300, 300, QStringLiteral("Образец"));
    TMapLabel *l = source->Label();
    l->resize(200, 60);
    l->SetFontSize(16);
    l->SetFontName(QStringLiteral("Arial"));
    l->SetFontColor(clNavy);
    l->SetStrikeOut(true);
    l->SetTransparent(false);
    l->SetColor(clYellow);
    l->SetAlignment(caRight);
    // TakeFrom copies the source's size, text, font, colours, transparency and alignment into the
    // global snapshot.
    CaptionClipboard.TakeFrom(*source);

    TMapCaption *first = Add(1, 2);
    // Position is not carried, so the new caption stays at (1, 2).
    EXPECT_TRUE(ApplyCaptionClipboard(*first));
    const TMapLabel *f = first->Label();
    EXPECT_EQ(f->pos(), QPoint(1, 2));
    EXPECT_EQ(f->size(), QSize(200, 60));
    EXPECT_EQ(f->Text(), QStringLiteral("Образец"));
    EXPECT_EQ(f->FontSize(), 16);
    EXPECT_EQ(f->FontName(), QStringLiteral("Arial"));
    EXPECT_EQ(f->FontColor(), clNavy);
    EXPECT_TRUE(f->StrikeOut());
    // Underline was never set on the source and stays off.
    EXPECT_FALSE(f->Underline());
    EXPECT_FALSE(f->Transparent());
    EXPECT_EQ(f->Color(), clYellow);
    EXPECT_EQ(f->Alignment(), caRight);

    TMapCaption *second = Add(3, 4);
    // The caption clipboard serves one apply only: the second returns false and the new caption
    // keeps its defaults.
    EXPECT_FALSE(ApplyCaptionClipboard(*second));
    EXPECT_EQ(second->Label()->Text(), QStringLiteral("Новый текст"));
    EXPECT_EQ(second->Label()->size(), QSize(150, 48));
    EXPECT_TRUE(second->Label()->Transparent());
    EXPECT_FALSE(second->Label()->StrikeOut());
}

TEST_F(MapCaptions, MouseReachesThePageAndNotTheBackgroundMenu)
{
    TMapLabel *l = Add(10, 10)->Label();
    int downs = 0;
    Qt::MouseButton which = Qt::NoButton;
    QObject::connect(l, &TMapLabel::MouseDown, l, [&](TMapElementControl *sender, Qt::MouseButton b, Qt::KeyboardModifiers, QPoint) {
        EXPECT_EQ(sender, l);
        which = b;
        ++downs;
    });
    const QPoint local(3, 4);
    // A right press still reaches MouseDown, so the page receives it.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(local), QPointF(l->mapToGlobal(local)), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(l, &press);
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(which, Qt::RightButton);
    // The context-menu event sent to the label must not reach the canvas, whose ContextMenus
    // counter stays 0.
    QContextMenuEvent menu(QContextMenuEvent::Mouse, local, l->mapToGlobal(local));
    QApplication::sendEvent(l, &menu);
    EXPECT_EQ(canvas.ContextMenus, 0);
}

} // namespace
