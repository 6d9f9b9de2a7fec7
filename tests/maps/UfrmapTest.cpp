/*
 * Tests a map page's background picture, its menus, its selection frame, and the thread that polls
 * the map's controllers. The fixture creates the project's Pictures folder and writes PNG or
 * non-image files into it. TearDown clears the maps list and resets the map-thread setup and
 * picture chooser hooks. Picture tests go through SetBackground, the map file's Picture and
 * PictureScale keys, and the handlers pmSelPictClick and mPictureScaleClick, with dialogs captured
 * by TFakeDialogs. Thread tests start two simulated FBD controllers on loopback addresses sharing
 * one port, point the thread at that port through the setup hook, and watch the simulators'
 * counters.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QElapsedTimer>
#include <QImage>
#include <QMenu>
#include <QScrollArea>
#include <QPointer>

#include "common/FakeDialogs.h"
#include "maps/MapsFixture.h"
#include "maps/Ufrmap.h"
#include "plc/Plc.h"
#include "plc/Umapthread.h"
#include "sim/SimController.h"

using kortest::TFakeDialogs;
using kortest::WaitUntil;

namespace {

class FrameMap_ : public kortest::TMapsFixture
{
protected:
    void SetUp() override
    {
        TMapsFixture::SetUp();
        // The Pictures folder must exist before any test writes picture files into it.
        ASSERT_TRUE(QDir().mkpath(GetProjectSubDir(QStringLiteral("Pictures"))));
    }

    void TearDown() override
    {
        // The maps are cleared before the hooks are reset, so the pages, and with them their
        // threads and icons, go first.
        MapsList.Clear();
        SetMapThreadSetup({});
        SetPictureChooser({});
        TMapsFixture::TearDown();
    }

    QString PicturePath(const QString &name) const
    {
        return GetProjectSubDir(QStringLiteral("Pictures")) + name;
    }

    void MakePicture(const QString &name, int width, int height)
    {
        QImage image(width, height, QImage::Format_RGB32);
        // Only the image's size matters to the tests, so it is one solid colour.
        image.fill(Qt::darkCyan);
        ASSERT_TRUE(image.save(PicturePath(name), "PNG"));
    }

    void MakeBrokenPicture(const QString &name)
    {
        // A text file under a picture name exists but cannot be decoded as an image.
        ASSERT_TRUE(kortest::WriteAll(PicturePath(name), "this is not a picture"));
    }
};

// Two simulated FBD controllers on their own loopback addresses, one port.
struct TTwoSims
{
    TSimController first;
    TSimController second;
    quint16 port = 0;

    // The port that the first simulator reports after starting on 0 is reused by the second, so
    // both controllers answer on one port at different addresses.
    bool Start()
    {
        if (!first.Start(QStringLiteral("127.0.0.2"), 0))
            return false;
        port = first.Port();
        return second.Start(QStringLiteral("127.0.0.3"), port);
    }
};

// A map file in the project's INI layout with CRLF line ends, declaring two active FBD controllers
// whose IPs match TTwoSims' addresses.
const QByteArray kTwoControllers = "[MAP]\r\nName=Цех\r\n"
                                   "[PLC0]\r\nName=A\r\nIP=127.0.0.2\r\nType=FBD\r\nActive=1\r\n"
                                   "[PLC1]\r\nName=B\r\nIP=127.0.0.3\r\nType=FBD\r\nActive=1\r\n";

} // namespace

// ---------------------------------------------------------------------------
// Background

TEST_F(FrameMap_, BackgroundWidthFollowsTheScale)
{
    // The shown width is the picture's width times scale/100, truncated: at 33.3, 640*0.333=213.12
    // gives 213. Scales above 1000, zero or negative fall back to the full 640. The height stays
    // 120 in every case.
    MakePicture(QStringLiteral("plan.png"), 640, 120);
    TFrameMap *frame = AddMap(QStringLiteral("m"), QStringLiteral("m"))->Frame();
    const struct {
        double scale;
        int width;
    } kCases[] = {{100, 640}, {50, 320}, {33.3, 213}, {1000, 6400}, {1000.5, 640}, {0, 640}, {-5, 640}};
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.scale);
        ASSERT_TRUE(frame->SetBackground(QStringLiteral("plan.png"), c.scale));
        EXPECT_EQ(frame->PictureName(), QStringLiteral("plan.png"));
        EXPECT_EQ(frame->Image1->width(), c.width);
        EXPECT_EQ(frame->Image1->height(), 120);
        // The page scrolls over the whole picture.
        EXPECT_GE(frame->Canvas->width(), c.width);
    }
}

// Each case loads a good picture first, so the check shows that any failed load clears it.
// SetBackground returns false only for an existing file that cannot be decoded, and true for an
// empty name, a missing file or a path outside Pictures.
TEST_F(FrameMap_, MissingOrUnreadablePictureLeavesNoBackground)
{
    MakePicture(QStringLiteral("plan.png"), 64, 32);
    MakeBrokenPicture(QStringLiteral("broken.png"));
    TFrameMap *frame = AddMap(QStringLiteral("m"), QStringLiteral("m"))->Frame();

    const struct {
        const char *label;
        QString name;
        bool result;
    } kCases[] = {
        {"empty name", QString(), true},
        {"missing file", QStringLiteral("nothere.png"), true},
        {"outside the Pictures folder", QStringLiteral("../project.ini"), true},
        {"not a picture", QStringLiteral("broken.png"), false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(frame->SetBackground(QStringLiteral("plan.png"), 100));
        EXPECT_EQ(frame->SetBackground(c.name, 100), c.result);
        EXPECT_TRUE(frame->PictureName().isEmpty());
        EXPECT_TRUE(frame->Image1->Picture().isNull());
    }
}

// A 400-pixel picture at scale 25 shows 100 wide. When the picture file is gone, the page shows
// none, but the map item still reports the stored name and scale.
TEST_F(FrameMap_, LoadingAMapShowsItsScaledPictureAndKeepsAMissingName)
{
    MakePicture(QStringLiteral("plan.png"), 400, 50);
    WriteMapFile(QStringLiteral("m"), "[MAP]\r\nName=m\r\nPicture=plan.png\r\nPictureScale=25\r\n");
    TMapItem *map = OpenMap(QStringLiteral("m"));
    EXPECT_EQ(map->Frame()->PictureName(), QStringLiteral("plan.png"));
    EXPECT_EQ(map->Frame()->Image1->width(), 100);

    WriteMapFile(QStringLiteral("n"), "[MAP]\r\nName=n\r\nPicture=gone.png\r\nPictureScale=25\r\n");
    TMapItem *other = OpenMap(QStringLiteral("n"));
    EXPECT_TRUE(other->Frame()->PictureName().isEmpty());
    EXPECT_EQ(other->Picture(), QStringLiteral("gone.png"));
    EXPECT_DOUBLE_EQ(other->PictureScale(), 25.0);
}

// The command's enabled state is recomputed on aboutToShow. It stays off until a picture chooser
// hook is installed.
TEST_F(FrameMap_, ChoosingAnUnreadablePictureReportsAndClearsIt)
{
    MakePicture(QStringLiteral("good.png"), 200, 100);
    MakeBrokenPicture(QStringLiteral("bad.png"));
    TMapItem *map = AddMap(QStringLiteral("m"), QStringLiteral("m"));
    TFrameMap *frame = map->Frame();

    // Without the picture library the command is off.
    emit frame->PopupMenuMain->aboutToShow();
    EXPECT_FALSE(frame->pmSelPict->isEnabled());

    QString answer = QStringLiteral("good.png");
    QString preselected;
    // The chooser receives the current name and writes the chosen one back into it. Returning true
    // accepts the choice.
    SetPictureChooser([&](QWidget *, QString &name) {
        preselected = name;
        name = answer;
        return true;
    });
    emit frame->PopupMenuMain->aboutToShow();
    EXPECT_TRUE(frame->pmSelPict->isEnabled());

    TFakeDialogs dialogs;
    // At scale 50, the 200-pixel good picture shows 100 wide.
    map->SetPictureScale(50);
    frame->pmSelPictClick();
    EXPECT_TRUE(dialogs.calls.empty());
    EXPECT_EQ(map->Picture(), QStringLiteral("good.png"));
    EXPECT_EQ(frame->Image1->width(), 100);
    EXPECT_TRUE(TMapsList::GetModified());

    TMapsList::SetModified(false);
    answer = QStringLiteral("bad.png");
    frame->pmSelPictClick();
    // The chooser was handed the picture currently set on the map.
    EXPECT_EQ(preselected, QStringLiteral("good.png"));
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].kind, TFakeDialogs::TKind::MessageError);
    EXPECT_EQ(dialogs.calls[0].text,
              QStringLiteral("Не удалось загрузить картинку:\"bad.png\"\nПроверьте формат файла картинки!  ..."));
    EXPECT_EQ(dialogs.calls[0].caption, QStringLiteral("Ошибка"));
    // After the failed load, the picture name is cleared, the scale is reset to 100, and the
    // change still counts as a modification.
    EXPECT_TRUE(map->Picture().isEmpty());
    EXPECT_DOUBLE_EQ(map->PictureScale(), 100.0);
    EXPECT_TRUE(frame->PictureName().isEmpty());
    EXPECT_TRUE(TMapsList::GetModified());

    // Cancelled: nothing changes.
    TMapsList::SetModified(false);
    // Returning false is how the chooser cancels.
    SetPictureChooser([](QWidget *, QString &) { return false; });
    frame->pmSelPictClick();
    EXPECT_FALSE(TMapsList::GetModified());
}

// Tests the scale prompt. A comma works as a decimal point: "50,5" scales 200 pixels to 101.
// Values above 1000, negatives and text all give 100 rather than keeping the previous scale, and
// 1000 itself is accepted. The maps count as modified only when the scale changed.
TEST_F(FrameMap_, ScaleCommand)
{
    MakePicture(QStringLiteral("plan.png"), 200, 10);
    TMapItem *map = AddMap(QStringLiteral("m"), QStringLiteral("m"));
    TFrameMap *frame = map->Frame();
    TFakeDialogs dialogs;

    // A map without picture keeps 100 whatever is typed, unmodified.
    map->SetPictureScale(40);
    // The scale was set to 40, yet the result is 100 and the maps are not marked modified.
    dialogs.inputAnswers.push_back({true, QStringLiteral("300")});
    frame->mPictureScaleClick();
    EXPECT_DOUBLE_EQ(map->PictureScale(), 100.0);
    EXPECT_FALSE(TMapsList::GetModified());
    EXPECT_EQ(dialogs.calls.back().caption, QStringLiteral("Задайте масштаб картинки подложки ..."));

    map->SetPicture(QStringLiteral("plan.png"));
    map->SetPictureScale(100);
    ASSERT_TRUE(frame->SetBackground(QStringLiteral("plan.png"), 100));
    const struct {
        const char *typed;
        double scale;
        int width;
    } kCases[] = {
        {"50,5", 50.5, 101},
        {"25.25", 25.25, 50},
        {"2000", 100, 200},
        {"abc", 100, 200},
        {"-1", 100, 200},
        {"1000", 1000, 2000},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.typed);
        TMapsList::SetModified(false);
        // "abc" follows "2000", and both give 100, so that row expects no modification.
        const double before = map->PictureScale();
        dialogs.inputAnswers.push_back({true, QString::fromLatin1(c.typed)});
        frame->mPictureScaleClick();
        EXPECT_DOUBLE_EQ(map->PictureScale(), c.scale);
        EXPECT_EQ(frame->Image1->width(), c.width);
        EXPECT_EQ(TMapsList::GetModified(), before != c.scale);
    }

    // The prompt shows the scale as it stands; cancel changes nothing.
    dialogs.inputAnswers.push_back({false, QStringLiteral("10")});
    frame->mPictureScaleClick();
    // The prompt was filled with "1000", the scale left by the last row.
    EXPECT_EQ(dialogs.calls.back().text, QStringLiteral("1000"));
    EXPECT_DOUBLE_EQ(map->PictureScale(), 1000.0);

    // A picture that cannot be read: reported, the new scale is stored.
    MakeBrokenPicture(QStringLiteral("plan.png"));
    dialogs.inputAnswers.push_back({true, QStringLiteral("20")});
    frame->mPictureScaleClick();
    EXPECT_EQ(dialogs.calls.back().kind, TFakeDialogs::TKind::MessageError);
    EXPECT_DOUBLE_EQ(map->PictureScale(), 20.0);
}

// ---------------------------------------------------------------------------
// Menus and selection frame

TEST_F(FrameMap_, MenusCarryTheirCommands)
{
    // A new page's object names, menu texts, hidden items (pmCreateParam, pmReadflash), disabled
    // pmMoveToMap, and the five actions in pmFbdParams.
    TFrameMap *frame = AddMap(QStringLiteral("m"), QStringLiteral("m"))->Frame();
    EXPECT_EQ(frame->objectName(), QStringLiteral("FrameMap"));
    EXPECT_EQ(frame->findChild<QWidget *>(QStringLiteral("ScrollBox1")), static_cast<QWidget *>(frame->ScrollBox1));
    EXPECT_EQ(frame->mPictureScale->text(), QStringLiteral("Масштаб картинки ..."));
    EXPECT_TRUE(frame->mPictureScale->isEnabled());
    EXPECT_FALSE(frame->pmCreateParam->isVisible());
    EXPECT_FALSE(frame->pmReadflash->isVisible());
    EXPECT_FALSE(frame->pmMoveToMap->isEnabled());
    EXPECT_EQ(frame->pmUpdateParams->text(), QStringLiteral("Обновить графики  и параметры на картах ..."));
    EXPECT_EQ(frame->pmFbdParams->actions().size(), 5);
}

TEST_F(FrameMap_, SelectionFrameAroundAnElementAndAfterARubberBand)
{
    TFrameMap *frame = AddMap(QStringLiteral("m"), QStringLiteral("m"))->Frame();
    auto *element = new QWidget(frame->Canvas);
    element->setGeometry(50, 60, 30, 20);

    // The element at (50,60,30,20) gets the frame (49,59,31,21). The handles sit 4 pixels up and
    // left of the corners: LT (45,55) and RB (49+31-4, 59+21-4) = (76,76).
    frame->FrameElement(element, ssButton);
    EXPECT_EQ(frame->ShapeSelect->geometry(), QRect(49, 59, 31, 21));
    EXPECT_EQ(frame->ShapeSelect->Tag, ssButton);
    EXPECT_FALSE(frame->ShapeSelect->isHidden());
    EXPECT_EQ(frame->ImageLT->pos(), QPoint(45, 55));
    EXPECT_EQ(frame->ImageRB->pos(), QPoint(76, 76));
    EXPECT_FALSE(frame->ImageRB->isHidden());

    // Not a rubber band: nothing happens.
    frame->EndRubberBand();
    EXPECT_EQ(frame->ShapeSelect->Tag, ssButton);

    // On a page with no boxes, a 7-pixel-wide band and a 200x200 band both end with the frame and
    // handles hidden and no current button.
    const QRect kBands[] = {QRect(10, 10, 7, 200), QRect(10, 10, 200, 200)};
    for (const QRect &band : kBands) {
        frame->ShapeSelect->setGeometry(band);
        frame->ShapeSelect->Tag = ssRubberBand;
        frame->ShapeSelect->show();
        frame->EndRubberBand();
        EXPECT_EQ(frame->ShapeSelect->Tag, ssNone);
        EXPECT_TRUE(frame->ShapeSelect->isHidden());
        EXPECT_TRUE(frame->ImageLT->isHidden());
        EXPECT_EQ(frame->CurrentButton, nullptr);
    }
}

// ---------------------------------------------------------------------------
// Controllers and the map thread

TEST_F(FrameMap_, ControllersOfAMapFileLieOnThePage)
{
    // Opening the file creates both controllers, each with an icon shown on the page's canvas.
    WriteMapFile(QStringLiteral("m"), kTwoControllers);
    TMapItem *map = OpenMap(QStringLiteral("m"));
    ASSERT_EQ(map->Plcs()->Count(), 2);
    for (int i = 0; i < 2; ++i) {
        auto *icon = dynamic_cast<QWidget *>(map->Plcs()->Get(i)->Icon());
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->parentWidget(), static_cast<QWidget *>(map->Frame()->Canvas));
        EXPECT_FALSE(icon->isHidden());
    }
    EXPECT_EQ(map->Frame()->MapFolderPath(), GetProjectDir() + QStringLiteral("m/"));

    // The icons go with the page, before the page's controls.
    QPointer<QWidget> icon = dynamic_cast<QWidget *>(map->Plcs()->Get(0)->Icon());
    MapsList.Clear();
    EXPECT_TRUE(icon.isNull());
}

TEST_F(FrameMap_, MapThreadTalksToEveryControllerOfTheMap)
{
    TTwoSims sims;
    ASSERT_TRUE(sims.Start()) << sims.first.LastError().toStdString() << sims.second.LastError().toStdString();
    int setups = 0;
    // The hook runs once for each thread created, setting the shared simulator port and a 100 ms
    // cycle.
    SetMapThreadSetup([&](TMapThread &thread) {
        ++setups;
        thread.SetModbusPort(sims.port);
        thread.SetCycleTime(100);
    });

    WriteMapFile(QStringLiteral("m"), kTwoControllers);
    TMapItem *map = OpenMap(QStringLiteral("m"));
    // Opening a map starts no thread; only RestartMapThread does.
    EXPECT_EQ(map->Frame()->Thread(), nullptr);
    map->Frame()->RestartMapThread();
    ASSERT_NE(map->Frame()->Thread(), nullptr);
    EXPECT_TRUE(map->Frame()->Thread()->isRunning());
    EXPECT_EQ(setups, 1);

    // WaitUntil polls until both simulators have seen requests, which proves the one thread
    // reaches both controllers.
    EXPECT_TRUE(WaitUntil([&] { return sims.first.TotalRequests() > 0 && sims.second.TotalRequests() > 0; }));
    EXPECT_GE(sims.first.AcceptedCount(), 1u);
    EXPECT_GE(sims.second.AcceptedCount(), 1u);

    // A restart replaces the thread (the old one has ended when it returns):
    // the new one talks to both again.
    map->Frame()->RestartMapThread();
    // The counters are reset after the restart returns, so the wait below counts only the new
    // thread's requests.
    sims.first.ResetCounters();
    sims.second.ResetCounters();
    EXPECT_EQ(setups, 2);
    EXPECT_TRUE(WaitUntil([&] { return sims.first.TotalRequests() > 0 && sims.second.TotalRequests() > 0; }));
    MapsList.Clear();
}

TEST_F(FrameMap_, ClosingAPageStopsItsThreadWhileItWaitsForAnAnswer)
{
    TTwoSims sims;
    ASSERT_TRUE(sims.Start());
    // Silent simulators accept connections but never answer, so the thread sits waiting with its
    // 60-second timeout.
    sims.first.SetSilent(true);
    sims.second.SetSilent(true);
    // The thread would wait a minute for the answer.
    SetMapThreadSetup([&](TMapThread &thread) {
        thread.SetModbusPort(sims.port);
        thread.SetAnswerTimeout(60000);
    });

    WriteMapFile(QStringLiteral("m"), kTwoControllers);
    TMapItem *map = OpenMap(QStringLiteral("m"));
    map->Frame()->RestartMapThread();
    QPointer<TMapThread> thread = map->Frame()->Thread();
    ASSERT_TRUE(WaitUntil([&] { return sims.first.TotalRequests() > 0; }));

    QElapsedTimer timer;
    timer.start();
    // Deleting the page must break that wait. The test expects it to finish well under the
    // timeout, with the thread object deleted.
    MapsList.Delete(0);
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_TRUE(thread.isNull());
    EXPECT_EQ(MapsList.Count(), 0);
    // The silent controllers saw the thread go.
    EXPECT_TRUE(WaitUntil([&] { return sims.first.ConnectionCount() == 0; }));
}

// A page whose map has no controllers still gets a thread. Stopping with no thread does nothing,
// stopping clears Thread(), and a later restart creates a new thread.
TEST_F(FrameMap_, RestartOfAnEmptyMapAndStopAreSafe)
{
    TFrameMap *frame = AddMap(QStringLiteral("m"), QStringLiteral("m"))->Frame();
    frame->StopMapThread();  // none yet
    frame->RestartMapThread();
    ASSERT_NE(frame->Thread(), nullptr);
    frame->StopMapThread();
    EXPECT_EQ(frame->Thread(), nullptr);
    frame->RestartMapThread();
    EXPECT_NE(frame->Thread(), nullptr);
}
