/*
 * Checks the controller icon widget TPlcIcon: every named picture loads from the resources at the
 * base width, the hint becomes the tooltip only while switched on, a fixed width scales the height
 * by the picture's aspect, a TPlc built through a host with real widgets moves and repaints its
 * icon, and mouse and context-menu events reach the page as signals. TWidgetHost stands in for a
 * map page, making each icon a child of its Page widget so a deleted controller can be checked by
 * its missing child.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QWidget>

#include "plc/Plc.h"
#include "plc/Ufplcicon.h"

namespace {

// A map page in miniature: icons are real widgets on a parent.
class TWidgetHost : public TPlcHost
{
public:
    // Icons made for this host become children of Page, so a test finds them, or their absence,
    // among Page's children.
    std::unique_ptr<TPlcIconView> CreatePlcIcon() override { return ::CreatePlcIcon(&Page); }
    QString MapFolderPath() const override { return {}; }
    int PlcIconStyle() const override { return Style; }
    void AddSetCVarArea(TPlc *, std::uint32_t, std::uint16_t) override {}

    QWidget Page;
    int Style = 0;
};

// Lists every picture: for each of FBD, C and KOR, styles 0 to 3, grey styles 0 to 2 and red style
// 3, which is 24 names from PNG_FBD_0 to PNG_KOR_RED_3.
QStringList AllPictureNames()
{
    QStringList names;
    for (const char *set : {"FBD", "C", "KOR"}) {
        const QLatin1String s(set);
        for (int style = 0; style <= 3; ++style)
            names << QStringLiteral("PNG_%1_%2").arg(s).arg(style);
        for (int style = 0; style <= 2; ++style)
            names << QStringLiteral("PNG_%1_GRAY_%2").arg(s).arg(style);
        names << QStringLiteral("PNG_%1_RED_3").arg(s);
    }
    return names;
}

} // namespace

TEST(PlcIcon, EveryPictureLoadsFromTheResources)
{
    for (const QString &name : AllPictureNames()) {
        SCOPED_TRACE(name.toStdString());
        TPlcIcon icon;
        icon.SetPicture(name);
        ASSERT_FALSE(icon.Pixmap().isNull());
        EXPECT_EQ(icon.Picture(), name);
        // The width equals the base width exactly while the height only has to reach the base
        // height, since 256 × 159 and 256 × 160 pictures both occur.
        EXPECT_EQ(icon.Pixmap().width(), kPlcPictureBaseWidth);
        EXPECT_GE(icon.Pixmap().height(), kPlcPictureBaseHeight);
        EXPECT_EQ(icon.size(), icon.Pixmap().size()) << "auto size takes the picture's own size";
    }

    // An unknown name leaves the pixmap null but still records the name.
    TPlcIcon unknown;
    unknown.SetPicture(QStringLiteral("PNG_NONE"));
    EXPECT_TRUE(unknown.Pixmap().isNull());
    EXPECT_EQ(unknown.Picture(), QStringLiteral("PNG_NONE"));
}

TEST(PlcIcon, ToolTipFollowsHintWhileShown)
{
    TPlcIcon icon;
    icon.SetHint(QStringLiteral("IP: 10.0.0.1"));
    EXPECT_TRUE(icon.toolTip().isEmpty()) << "hint display is off until switched on";
    icon.SetShowHint(true);
    EXPECT_EQ(icon.toolTip(), QStringLiteral("IP: 10.0.0.1"));
    icon.SetHint(QStringLiteral("IP: 10.0.0.2\nДоступен"));
    EXPECT_EQ(icon.toolTip(), QStringLiteral("IP: 10.0.0.2\nДоступен"));
    icon.SetShowHint(false);
    EXPECT_TRUE(icon.toolTip().isEmpty());
    EXPECT_EQ(icon.Hint(), QStringLiteral("IP: 10.0.0.2\nДоступен"));
}

TEST(PlcIcon, FixedWidthKeepsTheAspect)
{
    // The height follows the picture's aspect: 128 × 160 / 256 = 80, and 192 × 159 / 256 = 119.25,
    // kept as 119.
    const struct { const char *picture; int width, height; } kCases[] = {
        {"PNG_KOR_0", 128, 80},   // 256 x 160
        {"PNG_FBD_1", 192, 119},  // 256 x 159
        {"PNG_C_GRAY_2", 64, 39},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.picture);
        TPlcIcon icon;
        icon.SetPicture(QString::fromLatin1(c.picture));
        icon.move(40, 50);
        icon.SetFixedWidth(c.width);
        EXPECT_FALSE(icon.AutoSize());
        EXPECT_EQ(icon.size(), QSize(c.width, c.height));
        EXPECT_EQ(icon.pos(), QPoint(40, 50));
        // A new picture (the controller went grey) keeps the fixed size.
        icon.SetPicture(QStringLiteral("PNG_FBD_GRAY_0"));
        EXPECT_EQ(icon.size(), QSize(c.width, c.height));
        icon.SetAutoSize(true);
        // Switching auto size back on takes the new picture's own size, 256 × 159.
        EXPECT_EQ(icon.size(), QSize(256, 159));
    }
}

TEST(PlcIcon, ControllerDrivesItsWidget)
{
    TWidgetHost host;
    TPlcList list(&host);
    TPlc *plc = list.FindOrAddByIp(QStringLiteral("10.0.0.9"));
    auto *icon = dynamic_cast<TPlcIcon *>(plc->Icon());
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->parentWidget(), &host.Page);
    EXPECT_EQ(icon->Picture(), QStringLiteral("PNG_FBD_GRAY_0"));
    // A new, unreachable controller's icon starts at (8, 8) with the grey FBD picture.
    EXPECT_EQ(icon->pos(), QPoint(8, 8));
    EXPECT_EQ(icon->toolTip(), QStringLiteral("Неизвестно\nIP: 10.0.0.9\nНедоступен\nКаталог: "));
    EXPECT_EQ(list.FindByIcon(icon), plc) << "the page finds the controller from the widget";

    // Type and reachability together choose the picture: a reachable KOR controller shows
    // PNG_KOR_0 at its full 256 × 160.
    plc->SetType(ptKor);
    plc->SetReachable(true);
    EXPECT_EQ(icon->Picture(), QStringLiteral("PNG_KOR_0"));
    EXPECT_EQ(icon->size(), QSize(256, 160));
    // Scale 2 halves the icon once ApplyScale runs: 256 × 160 becomes 128 × 80.
    plc->SetScale(2);
    plc->ApplyScale();
    EXPECT_EQ(icon->size(), QSize(128, 80));
    // The position moves the icon's top-left corner and keeps its scaled size.
    plc->SetPosition(300, 200);
    EXPECT_EQ(icon->geometry(), QRect(300, 200, 128, 80));

    // Destroying the controller takes its widget off the page.
    list.Delete(0);
    EXPECT_TRUE(host.Page.findChildren<TPlcIcon *>().isEmpty());
}

TEST(PlcIcon, MouseReachesThePageThroughSignals)
{
    QWidget page;
    std::unique_ptr<TPlcIcon> icon = CreatePlcIcon(&page);
    TPlcIcon *sender = nullptr;
    Qt::KeyboardModifiers downModifiers;
    QPoint downPos, movePos, menuPos;
    Qt::MouseButtons moveButtons;
    int ups = 0, doubles = 0;
    // Each signal carries the icon as its first argument, so one page handler can serve every
    // icon.
    QObject::connect(icon.get(), &TPlcIcon::MouseDown, [&](TPlcIcon *i, Qt::MouseButton, Qt::KeyboardModifiers m, QPoint p) {
        sender = i;
        downModifiers = m;
        downPos = p;
    });
    QObject::connect(icon.get(), &TPlcIcon::MouseMove,
                     [&](TPlcIcon *, Qt::MouseButtons b, Qt::KeyboardModifiers, QPoint p) {
                         moveButtons = b;
                         movePos = p;
                     });
    QObject::connect(icon.get(), &TPlcIcon::MouseUp, [&](TPlcIcon *, Qt::MouseButton, Qt::KeyboardModifiers, QPoint) { ++ups; });
    QObject::connect(icon.get(), &TPlcIcon::DblClick, [&](TPlcIcon *) { ++doubles; });
    QObject::connect(icon.get(), &TPlcIcon::ContextMenu, [&](TPlcIcon *, QPoint g) { menuPos = g; });

    const QPointF local(12, 7);
    QMouseEvent press(QEvent::MouseButtonPress, local, icon->mapToGlobal(local), Qt::LeftButton, Qt::LeftButton,
                      Qt::ControlModifier);
    QApplication::sendEvent(icon.get(), &press);
    EXPECT_EQ(sender, icon.get());
    EXPECT_EQ(downModifiers, Qt::ControlModifier);
    EXPECT_EQ(downPos, QPoint(12, 7));

    const QPointF moved(20, 9);
    // A move reports the buttons held, here the left one, not a button that changed.
    QMouseEvent move(QEvent::MouseMove, moved, icon->mapToGlobal(moved), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(icon.get(), &move);
    EXPECT_EQ(movePos, QPoint(20, 9));
    EXPECT_EQ(moveButtons, Qt::LeftButton);

    QMouseEvent release(QEvent::MouseButtonRelease, moved, icon->mapToGlobal(moved), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(icon.get(), &release);
    EXPECT_EQ(ups, 1);

    QMouseEvent dbl(QEvent::MouseButtonDblClick, local, icon->mapToGlobal(local), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(icon.get(), &dbl);
    EXPECT_EQ(doubles, 1);

    // The context menu signal passes the global position (103, 204), not the local (3, 4).
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(3, 4), QPoint(103, 204));
    QApplication::sendEvent(icon.get(), &menu);
    EXPECT_EQ(menuPos, QPoint(103, 204));
}
