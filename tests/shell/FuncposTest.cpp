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
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>

#include <limits>

namespace {

TEST(ClampFormPosition, BringsCornersBackOntoTheScreens)
{
    const QRect one = UniteScreenRects({QRect(0, 0, 1920, 1080)});
    const QRect two = UniteScreenRects({QRect(-1280, 0, 1280, 1024), QRect(0, 0, 1920, 1080)});
    EXPECT_EQ(two, QRect(-1280, 0, 3200, 1080));
    EXPECT_EQ(UniteScreenRects({}), QRect(0, 0, 0, 0));

    const struct { const char *name; QRect screens; QPoint in, want; } kCases[] = {
        {"detached second monitor", one, {3000, 200}, {0, 200}},
        {"left of every screen", one, {-100, 50}, {0, 50}},
        {"left monitor", two, {-100, 50}, {-100, 50}},
        {"last column on screen", one, {1919, 1079}, {1919, 1079}},
        {"right edge is outside", one, {1920, 1080}, {0, 0}},
        {"below every screen", one, {10, 5000}, {10, 0}},
        {"above", two, {-5, -1}, {-5, 0}},
        {"no screens", UniteScreenRects({}), {300, 400}, {0, 0}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClampFormPosition(c.in, c.screens), c.want);
    }
}

TEST(FitStoredFormRect, HoldsSizeAndCornerToTheScreens)
{
    constexpr int kMax = std::numeric_limits<int>::max();
    constexpr int kMin = std::numeric_limits<int>::min();
    const QRect one = UniteScreenRects({QRect(0, 0, 1920, 1080)});
    const QRect two = UniteScreenRects({QRect(-1280, 0, 1280, 1024), QRect(0, 0, 1920, 1080)});
    const struct {
        const char *name;
        QRect screens;
        int left, top, width, height;
        QRect want;
    } kCases[] = {
        {"fits as stored", one, 100, 50, 800, 600, {100, 50, 800, 600}},
        {"exactly the screen", one, 0, 0, 1920, 1080, {0, 0, 1920, 1080}},
        {"width of millions", one, 10, 20, 6777215, 400, {10, 20, 1920, 400}},
        {"height of millions", one, 10, 20, 300, 6777215, {10, 20, 300, 1080}},
        {"both sides across two screens", two, -1280, 0, kMax, kMax, {-1280, 0, 3200, 1080}},
        {"negative size", one, 10, 20, -5, kMin, {10, 20, 0, 0}},
        {"corner far off, size too large", one, kMax, kMin, kMax, 500, {0, 0, 1920, 500}},
        {"corner kept, most of it off the screen", one, 1900, 1000, 640, 480, {1900, 1000, 640, 480}},
        {"no screens: size as stored", UniteScreenRects({}), 300, 400, 640, 480, {0, 0, 640, 480}},
        {"no screens, extreme numbers", UniteScreenRects({}), kMax, kMax, kMax, kMax, {0, 0, kMax, kMax}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        const QRect got = FitStoredFormRect(c.left, c.top, c.width, c.height, c.screens);
        EXPECT_EQ(got.topLeft(), c.want.topLeft());
        EXPECT_EQ(got.size(), c.want.size());
    }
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
    const QRect screens = GetVirtualScreenRect();
    ASSERT_FALSE(screens.isEmpty()) << "the offscreen platform has a screen";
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
    EXPECT_EQ(form.geometry(), QRect(0, screens.y() + 30, 310, 220));

    // The same once the window is on screen.
    form.show();
    ini.WriteInteger(QStringLiteral("FormPlcList"), QStringLiteral("Top"), screens.y() + screens.height() + 50);
    RestoreFormPosition(&form);
    EXPECT_EQ(form.geometry(), QRect(0, 0, 310, 220));

    // Save writes what restore reads.
    form.setGeometry(12, 34, 256, 128);
    SaveFormPosition(&form);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("FormPlcList"), QStringLiteral("Left"), -1), 12);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("FormPlcList"), QStringLiteral("Height"), -1), 128);
}

TEST_F(Funcpos, SectionWithoutLeftKeepsDesignPositionButClamps)
{
    ASSERT_TRUE(OpenParamsIni(GetDataRootFile(QStringLiteral("params.ini"))));
    ParamsIni()->WriteInteger(QStringLiteral("FormChart"), QStringLiteral("Width"), 999);
    const QRect screens = GetVirtualScreenRect();
    QWidget form;
    form.setObjectName(QStringLiteral("FormChart"));
    form.setGeometry(screens.x() + screens.width() + 10, screens.y() + 5, 150, 90);
    RestoreFormPosition(&form);
    EXPECT_EQ(form.geometry(), QRect(0, screens.y() + 5, 150, 90));
}

// A stored size the screens cannot show, from a damaged or hand-edited file,
// never reaches the window: it would ask for gigabytes of backing store.
TEST_F(Funcpos, AbsurdStoredSizeIsHeldToTheScreens)
{
    const QRect screens = GetVirtualScreenRect();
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
    form.show();
    EXPECT_EQ(form.geometry(), QRect(screens.x() + 10, screens.y() + 20, screens.width(), screens.height()));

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
