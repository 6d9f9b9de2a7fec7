#include <gtest/gtest.h>

#include "shell/Dirs.h"
#include "shell/Fastini.h"
#include "shell/FastiniWidgets.h"
#include "shell/Funcpos.h"
#include "shell/Settings.h"

#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QShowEvent>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <limits>
#include <ostream>

// Readable failures: where a window stands, not its bytes.
static void PrintTo(const QPoint &p, std::ostream *os)
{
    *os << '(' << p.x() << ", " << p.y() << ')';
}

static void PrintTo(const QSize &s, std::ostream *os)
{
    *os << s.width() << 'x' << s.height();
}

static void PrintTo(const QRect &r, std::ostream *os)
{
    *os << '(' << r.x() << ", " << r.y() << ") " << r.width() << 'x' << r.height();
}

namespace {

// Screens as the window system gives them: a primary 1920x1080 with a
// 1280x1024 one on its right, and a 1280x1024 one on the left of a primary.
const QList<QRect> kOne = {QRect(0, 0, 1920, 1080)};
const QList<QRect> kRightSmaller = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
const QList<QRect> kLeftSmaller = {QRect(0, 0, 1920, 1080), QRect(-1280, 0, 1280, 1024)};

TEST(ClampFormPosition, BringsCornersBackOntoOneScreen)
{
    const struct { const char *name; QList<QRect> screens; QPoint in, want; } kCases[] = {
        {"detached second monitor", kOne, {3000, 200}, {0, 200}},
        {"left of every screen", kOne, {-100, 50}, {0, 50}},
        {"left monitor", kLeftSmaller, {-100, 50}, {-100, 50}},
        {"last column on screen", kOne, {1919, 1079}, {1919, 1079}},
        {"right edge is outside", kOne, {1920, 1080}, {0, 0}},
        {"below every screen", kOne, {10, 5000}, {10, 0}},
        {"above", kLeftSmaller, {-5, -1}, {-5, 0}},
        // Within the rectangle holding both screens, yet below the smaller
        // one and right of the larger one: on no screen at all.
        {"below the smaller screen", kRightSmaller, {2200, 1040}, {2200, 0}},
        {"on the smaller screen", kRightSmaller, {2200, 1000}, {2200, 1000}},
        {"below the smaller screen on the left", kLeftSmaller, {-200, 1050}, {-200, 0}},
        {"beside both, in the larger one's rows", kRightSmaller, {4000, 1050}, {0, 1050}},
        {"far off every way", kRightSmaller, {-9000, -9000}, {0, 0}},
        {"no screens", {}, {300, 400}, {0, 0}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClampFormPosition(c.in, c.screens), c.want);
    }
}

TEST(FitStoredFormRect, TheCornerDecides)
{
    constexpr int kMax = std::numeric_limits<int>::max();
    constexpr int kMin = std::numeric_limits<int>::min();
    // A small screen whose panel takes the top 40 rows.
    const QList<QRect> kSmall = {QRect(0, 40, 1600, 960)};
    const struct {
        const char *name;
        QList<QRect> screens;
        int left, top, width, height;
        QRect want;
    } kCases[] = {
        {"fits as stored", kOne, 100, 50, 800, 600, {100, 50, 800, 600}},
        {"exactly the screen", kOne, 0, 0, 1920, 1080, {0, 0, 1920, 1080}},
        {"most of it off the screen", kOne, 1900, 1000, 640, 480, {1900, 1000, 640, 480}},
        {"last column and row", kOne, 1919, 1079, 640, 480, {1919, 1079, 640, 480}},
        {"on the left monitor, across into the primary", kLeftSmaller, -100, 50, 800, 600, {-100, 50, 800, 600}},
        {"on the larger screen, across into the smaller", kRightSmaller, 1500, 100, 800, 600, {1500, 100, 800, 600}},
        {"on the smaller screen, past its bottom", kRightSmaller, 2200, 900, 800, 600, {2200, 900, 800, 600}},
        {"designed size below a smaller screen's end", kSmall, 200, 535, 620, 480, {200, 535, 620, 480}},
        // Corners on no screen come back; the size stays.
        {"detached second monitor", kOne, 3000, 200, 800, 1000, {0, 200, 800, 1000}},
        {"stored below the smaller screen", kRightSmaller, 2200, 1040, 800, 600, {2200, 0, 800, 600}},
        {"on the panel, taller than the screen", kSmall, 200, 15, 620, 1000, {200, 40, 620, 960}},
        // A size the screens cannot show is cut, and moves nothing.
        {"width of millions", kOne, 10, 20, 6777215, 400, {10, 20, 1920, 400}},
        {"height of millions", kOne, 10, 20, 300, 6777215, {10, 20, 300, 1080}},
        {"as large as it gets: what both monitors span", kLeftSmaller, -1280, 0, kMax, kMax, {-1280, 0, 3200, 1080}},
        {"as large as it gets, corner at the far end", kOne, 1919, 1079, kMax, kMax, {1919, 1079, 1920, 1080}},
        {"negative size", kOne, 10, 20, -5, kMin, {10, 20, 0, 0}},
        {"corner far off, size too large", kOne, kMax, kMin, kMax, 500, {0, 0, 1920, 500}},
        {"no screens: size as stored", {}, 300, 400, 640, 480, {0, 0, 640, 480}},
        {"no screens, extreme numbers", {}, kMax, kMax, kMax, kMax, {0, 0, kMax, kMax}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        const QRect got = FitStoredFormRect(c.left, c.top, c.width, c.height, c.screens);
        EXPECT_EQ(got.topLeft(), c.want.topLeft());
        EXPECT_EQ(got.size(), c.want.size());
    }
}

// The stored size is the client area's: with its frame the window is cut to
// what the screens span, and the frame never moves the corner.
TEST(FitStoredFormRect, TheFrameCountsInTheSizeOnly)
{
    const QMargins frame(4, 24, 4, 4);
    EXPECT_EQ(FitStoredFormRect(0, 0, 800, 600, kOne, frame), QRect(0, 0, 800, 600));
    EXPECT_EQ(FitStoredFormRect(1900, 1000, 800, 600, kOne, frame), QRect(1900, 1000, 800, 600));
    EXPECT_EQ(FitStoredFormRect(10, 20, 6777215, 6777215, kOne, frame), QRect(10, 20, 1912, 1052));
    EXPECT_EQ(FitStoredFormRect(10, 20, 500, 500, {QRect(0, 0, 6, 20)}, frame).size(), QSize(0, 0))
        << "a frame larger than the screen";
}

class Funcpos : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        SetDataRootDir(m_root.path());
    }
    void TearDown() override
    {
        CloseParamsIni();
        CloseSettingsIni();
        SetProjectsDirSetting({});
        SetDataRootDir(QString());
    }
    QTemporaryDir m_root;
};

TEST_F(Funcpos, SavedPositionOutsideEveryScreenComesBack)
{
    const QList<QRect> areas = GetScreenAreas();
    ASSERT_EQ(areas.size(), 1) << "the offscreen platform has a screen";
    const QRect screens = areas.first();
    const int farRight = screens.x() + screens.width() + 1000;

    QWidget form;
    form.setObjectName(QStringLiteral("FormPlcList"));
    form.setGeometry(40, 50, 200, 100);
    SaveFormPosition(&form); // no window-state file: nothing, no crash
    RestoreFormPosition(&form);
    EXPECT_EQ(form.geometry(), QRect(40, 50, 200, 100));

    ASSERT_TRUE(OpenParamsIni(GetDataRootFile(QStringLiteral("params.ini"))));
    TFastIni &ini = *ParamsIni();
    ini.WriteInteger(QStringLiteral("FormPlcList"), QStringLiteral("Left"), farRight);
    ini.WriteInteger(QStringLiteral("FormPlcList"), QStringLiteral("Top"), screens.y() + 30);
    ini.WriteInteger(QStringLiteral("FormPlcList"), QStringLiteral("Width"), 310);
    ini.WriteInteger(QStringLiteral("FormPlcList"), QStringLiteral("Height"), 220);
    RestoreFormPosition(&form);
    EXPECT_EQ(form.geometry(), QRect(screens.x(), screens.y() + 30, 310, 220));

    // The same once the window is on screen, its frame at the corner.
    form.show();
    ini.WriteInteger(QStringLiteral("FormPlcList"), QStringLiteral("Top"), screens.y() + screens.height() + 50);
    RestoreFormPosition(&form);
    EXPECT_EQ(form.frameGeometry().topLeft(), screens.topLeft());
    EXPECT_EQ(form.size(), QSize(310, 220));

    // Save writes what restore reads.
    form.move(12, 34);
    form.resize(256, 128);
    SaveFormPosition(&form);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("FormPlcList"), QStringLiteral("Left"), -1), 12);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("FormPlcList"), QStringLiteral("Height"), -1), 128);
}

TEST_F(Funcpos, SectionWithoutLeftKeepsDesignPositionButClamps)
{
    ASSERT_TRUE(OpenParamsIni(GetDataRootFile(QStringLiteral("params.ini"))));
    ParamsIni()->WriteInteger(QStringLiteral("FormChart"), QStringLiteral("Width"), 999);
    const QRect screens = GetScreenAreas().value(0);
    ASSERT_FALSE(screens.isEmpty());
    QWidget form;
    form.setObjectName(QStringLiteral("FormChart"));
    form.setGeometry(screens.x() + screens.width() + 10, screens.y() + 5, 150, 90);
    RestoreFormPosition(&form);
    EXPECT_EQ(form.geometry(), QRect(screens.x(), screens.y() + 5, 150, 90));

    // A window opened at its designed size, its corner on the screen and the
    // rest past the screen's bottom, stays where it is.
    const QRect past(screens.x() + 20, screens.y() + screens.height() - 50, 150, 90);
    form.setGeometry(past);
    RestoreFormPosition(&form);
    EXPECT_EQ(form.geometry(), past);
}

// Left and Top are where the window's frame stands; the window system puts
// the client area inside it. A window stored at Top 0 shows its title bar,
// and one saved and reopened comes back where it was.
TEST_F(Funcpos, LeftAndTopAreTheFramesCorner)
{
    const QRect screens = GetScreenAreas().value(0);
    ASSERT_FALSE(screens.isEmpty()) << "the offscreen platform has a screen";
    ASSERT_TRUE(OpenParamsIni(GetDataRootFile(QStringLiteral("params.ini"))));
    TFastIni &ini = *ParamsIni();
    const QString section = QStringLiteral("FormViewNetVars");
    ini.WriteInteger(section, QStringLiteral("Left"), screens.x());
    ini.WriteInteger(section, QStringLiteral("Top"), screens.y());
    ini.WriteInteger(section, QStringLiteral("Width"), 300);
    ini.WriteInteger(section, QStringLiteral("Height"), 200);

    // Restored on screen (the frame known), before it is shown (the frame
    // added when it maps) and while it is being shown, as dialogs do.
    class TRestoresOnShow : public QWidget
    {
    protected:
        void showEvent(QShowEvent *event) override
        {
            RestoreFormPosition(this);
            QWidget::showEvent(event);
        }
    };
    QWidget shown;
    shown.setObjectName(section);
    shown.show();
    ASSERT_NE(shown.frameGeometry(), shown.geometry()) << "the offscreen platform gives windows a frame";
    RestoreFormPosition(&shown);
    QWidget before;
    before.setObjectName(section);
    RestoreFormPosition(&before);
    before.show();
    TRestoresOnShow onShow;
    onShow.setObjectName(section);
    onShow.show();
    for (const QWidget *form : std::initializer_list<const QWidget *>{&shown, &before, &onShow}) {
        EXPECT_EQ(form->frameGeometry().topLeft(), screens.topLeft());
        EXPECT_EQ(form->size(), QSize(300, 200)) << "the client area keeps the stored size";
    }

    // Saved and reopened: the same place, not one frame lower or higher.
    shown.move(screens.x() + 100, screens.y() + 120);
    const QRect frame = shown.frameGeometry();
    SaveFormPosition(&shown);
    EXPECT_EQ(ini.ReadInteger(section, QStringLiteral("Left"), -1), frame.x());
    EXPECT_EQ(ini.ReadInteger(section, QStringLiteral("Top"), -1), frame.y());
    EXPECT_EQ(ini.ReadInteger(section, QStringLiteral("Width"), -1), shown.width());
    TRestoresOnShow reopened;
    reopened.setObjectName(section);
    reopened.show();
    EXPECT_EQ(reopened.frameGeometry(), frame);

    // Held to the screens by the frame's corner: on the screen's last pixel
    // it stays, though the client area starts past the screen.
    const QPoint last = screens.bottomRight();
    reopened.move(last);
    ClampFormToScreens(&reopened);
    EXPECT_EQ(reopened.frameGeometry().topLeft(), last);
}

// The size a window has when Qt makes its native window. Qt forgets that a
// position is the frame's when the window is resized after that and before
// the window system maps it: under X11 the title bar then lands above the
// stored corner, off the top of the screen. (The offscreen platform knows
// the frame from the start and shows no such thing; the resize is the fault.)
class TSizeWhenMade : public QObject
{
public:
    explicit TSizeWhenMade(QWidget *form) { form->installEventFilter(this); }
    QSize size;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::WinIdChange && size.isEmpty())
            size = static_cast<QWidget *>(watched)->size();
        return false;
    }
};

// A stored height below what the window's layout needs (a hand-edited file,
// or a window whose content grew after it was placed) is raised before the
// window is made, so that its frame lands where stored.
TEST_F(Funcpos, StoredSizeBelowTheLayoutsMinimumIsRaisedBeforeTheWindowIsMade)
{
    const QRect screens = GetScreenAreas().value(0);
    ASSERT_FALSE(screens.isEmpty());
    struct TCase
    {
        const char *name;
        bool growsAfterPlacing;
    };
    for (const TCase &c : {TCase{"placed below its minimum", false}, TCase{"grown after placing", true}}) {
        SCOPED_TRACE(c.name);
        QWidget form;
        auto *layout = new QVBoxLayout(&form);
        auto *first = new QWidget;
        first->setMinimumSize(200, 300);
        layout->addWidget(first);
        SetStoredFormGeometry(&form, screens.x(), screens.y(), 250, 100);
        if (c.growsAfterPlacing) {
            auto *second = new QWidget;
            second->setMinimumHeight(250);
            layout->addWidget(second);
            SettleFormSizeBeforeShow(&form);
        }
        const QSize least = layout->totalMinimumSize();
        EXPECT_EQ(form.size(), QSize(250, least.height())) << "raised to the minimum before it is shown";
        TSizeWhenMade made(&form);
        form.show();
        EXPECT_EQ(made.size, form.size()) << "no resize between making and mapping the window";
        EXPECT_EQ(form.frameGeometry().topLeft(), screens.topLeft());
    }
}

// A stored size the screens cannot show, from a damaged or hand-edited file,
// never reaches the window: it would ask for gigabytes of backing store.
TEST_F(Funcpos, AbsurdStoredSizeIsHeldToTheScreens)
{
    const QRect screens = GetScreenAreas().value(0);
    ASSERT_FALSE(screens.isEmpty()) << "the offscreen platform has a screen";
    ASSERT_TRUE(OpenParamsIni(GetDataRootFile(QStringLiteral("params.ini"))));
    TFastIni &ini = *ParamsIni();
    const QString section = QStringLiteral("FormViewText");
    ini.WriteInteger(section, QStringLiteral("Left"), screens.x() + 10);
    ini.WriteInteger(section, QStringLiteral("Top"), screens.y() + 20);
    ini.WriteInteger(section, QStringLiteral("Width"), 6777215);
    ini.WriteInteger(section, QStringLiteral("Height"), std::numeric_limits<int>::max());

    QWidget form;
    form.setObjectName(section);
    RestoreFormPosition(&form);
    EXPECT_EQ(form.geometry(), QRect(screens.topLeft() + QPoint(10, 20), screens.size()));
    // Shown, the frame stays at the corner and the size with it; restored
    // again, the window with its frame is cut to the screen.
    form.show();
    EXPECT_EQ(form.frameGeometry().topLeft(), screens.topLeft() + QPoint(10, 20));
    EXPECT_EQ(form.size(), screens.size());
    RestoreFormPosition(&form);
    EXPECT_EQ(form.frameGeometry().topLeft(), screens.topLeft() + QPoint(10, 20));
    EXPECT_EQ(form.frameGeometry().size(), screens.size());

    // The reader that windows with sections of their own call does the same.
    QWidget other;
    ReadFormPos(ini, section, &other);
    EXPECT_LE(other.width(), screens.width());
    EXPECT_LE(other.height(), screens.height());
}

TEST_F(Funcpos, PrepareFormTakesFontSizeFromSettings)
{
    // A status bar of a derived class looks after itself.
    class TOwnStatusBar : public QStatusBar
    {
    };
    QMainWindow form;
    auto *status = form.statusBar();
    auto *derived = new TOwnStatusBar;
    derived->setParent(&form);
    QFont small;
    small.setPointSize(7);
    derived->setFont(small);
    const int derivedHeight = derived->minimumHeight();
    auto *own = new QLabel(&form);
    own->setFont([] {
        QFont f;
        f.setPixelSize(21);
        return f;
    }());

    EXPECT_EQ(PrepareForm(&form), 10) << "no settings file";
    EXPECT_EQ(form.font().pointSize(), 10);

    ASSERT_TRUE(OpenSettingsIni(QStringLiteral("KorPlcStudio.ini")));
    EXPECT_EQ(PrepareForm(&form), 10) << "no \"Font\" section";
    SettingsIni()->WriteInteger(QStringLiteral("Font"), QStringLiteral("FontSize"), 14);
    EXPECT_EQ(PrepareForm(&form), 14);
    EXPECT_EQ(form.font().pointSize(), 14);
    EXPECT_EQ(status->font().pointSize(), 14) << "the status bar follows the form";
    EXPECT_GE(status->minimumHeight(), QFontMetrics(form.font()).height() + 4);
    EXPECT_EQ(own->font().pixelSize(), 21) << "a control with its own font keeps its size";
    EXPECT_EQ(derived->font().pointSize(), 7);
    EXPECT_EQ(derived->minimumHeight(), derivedHeight);
}

TEST(FindOwnerForm, FollowsOwnersToTheWindow)
{
    EXPECT_EQ(FindOwnerForm(nullptr), nullptr);

    QWidget form;
    auto *frame = new QWidget(&form);
    auto *button = new QPushButton(frame);
    auto *timer = new QTimer(frame);
    auto *menu = new QMenu(&form);
    EXPECT_EQ(FindOwnerForm(&form), &form);
    EXPECT_EQ(FindOwnerForm(button), &form);
    EXPECT_EQ(FindOwnerForm(timer), &form) << "a non-widget component";
    EXPECT_EQ(FindOwnerForm(menu), &form) << "a pop-up menu is not a form";

    auto *dialog = new QWidget(&form, Qt::Dialog);
    auto *inDialog = new QPushButton(dialog);
    EXPECT_EQ(FindOwnerForm(inDialog), dialog) << "the nearest window";

    QObject orphan;
    EXPECT_EQ(FindOwnerForm(&orphan), nullptr);
}

} // namespace
