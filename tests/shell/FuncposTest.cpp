#include <gtest/gtest.h>

#include "shell/Dirs.h"
#include "shell/Fastini.h"
#include "shell/Funcpos.h"
#include "shell/Settings.h"

#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>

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
