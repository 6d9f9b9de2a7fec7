// The program version window against a simulated FBD controller and the
// scheme description in the controller's folder: the two sides shown, the
// verdict with its picture, and where no description is looked for.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include "plcwin/FbdSettingsFixture.h"
#include "plcwin/Uffbdversion.h"
#include "shell/Codepage.h"

namespace {

using kortest::WaitUntil;
using kortest::WriteAll;

// Runs kortest::AddLoopbackGuard at static initialisation, before any test in this file; the
// pointer is kept only so the call happens.
[[maybe_unused]] auto *const gGuard = kortest::AddLoopbackGuard(true);

QString DataPath(const char *relative)
{
    // A compiler cache hands the compiler this file by a path relative to
    // the build folder, which __FILE__ then keeps; ctest names the test
    // sources instead, and __FILE__ serves a program started by hand.
    const QString sources = qEnvironmentVariable("KOR_TEST_SOURCE_DIR");
    // The environment variable names the source root, and plcwin is appended to it. Without the
    // variable, the folder of this file as __FILE__ gives it is used. Either way the result is
    // <folder>/data/<relative>.
    const QString here = sources.isEmpty() ? QFileInfo(QString::fromUtf8(__FILE__)).absolutePath()
                                           : sources + QStringLiteral("/plcwin");
    return here + QStringLiteral("/data/") + QString::fromUtf8(relative);
}

// The 66-byte project description: name 32, version 8, date 26 bytes.
QByteArray ProjectInfo(const QByteArray &name, const QByteArray &version, const QByteArray &date)
{
    // Fields sit at offsets 0, 32 and 40, cut to their widths and zero-padded. A value that fills
    // its width gets no terminator, which NameFillingAll32BytesStopsThere relies on.
    QByteArray info(66, '\0');
    info.replace(0, qMin<qsizetype>(name.size(), 32), name.left(32));
    info.replace(32, qMin<qsizetype>(version.size(), 8), version.left(8));
    info.replace(40, qMin<qsizetype>(date.size(), 26), date.left(26));
    return info;
}

class FbdVersion : public kortest::TFbdSettingsFixture
{
protected:
    // A controller with its own folder, which exists.
    TPlc *AddPlcWithFolder(const QString &host)
    {
        TPlc *plc = AddPlc(host, TSimKind::Fbd, QStringLiteral("p1"));
        EXPECT_FALSE(plc->GetFolderPath().isEmpty());
        // The folder is created so tests can copy or write a scheme into it.
        EXPECT_TRUE(QDir().mkpath(plc->GetFolderPath()));
        return plc;
    }

    TFormFbdVersion *Open(TPlc *plc)
    {
        // The current FormFbdVersion is noted so WaitForNew can tell the window opened by this
        // read from one already open.
        TFormFbdVersion *old = FormFbdVersion;
        EXPECT_TRUE(Tasks().AddReadProjectInfo(plc->State()));
        return WaitForNew(FormFbdVersion, old);
    }

    // The pictures shown, by name.
    static QStringList Pictures(const TFormFbdVersion *form)
    {
        // Collects, in a fixed order, the object names of the verdict pictures not hidden; an
        // empty list means no picture.
        QStringList shown;
        for (const QLabel *image : {form->ImageOK, form->ImageTime, form->ImageVer, form->ImageProj})
            if (!image->isHidden())
                shown << image->objectName();
        return shown;
    }
};

TEST_F(FbdVersion, DemoSchemeInTheFolderMatchesTheDemoController)
{
    TPlc *plc = AddPlcWithFolder(QStringLiteral("127.0.0.171"));
    ASSERT_TRUE(QFile::copy(DataPath("demo/scheme.fbdtxt"), plc->GetFolderPath() + QStringLiteral("scheme.fbdtxt")));
    TFormFbdVersion *form = Open(plc);
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Версия проекта"));
    EXPECT_EQ(form->GroupBoxPlc->title(), QStringLiteral("PLC: 127.0.0.171"));
    EXPECT_EQ(form->LabelName->text(), QStringLiteral("Демо-проект"));
    EXPECT_EQ(form->LabelVersion->text(), QStringLiteral("1.0"));
    EXPECT_EQ(form->LabelDate->text(), QStringLiteral("15.03.2024"));
    EXPECT_EQ(form->LabelNameProj->text(), QStringLiteral("Демо-проект"));
    EXPECT_EQ(form->LabelVersionProj->text(), QStringLiteral("1.0"));
    EXPECT_EQ(form->LabelDateProj->text(), QStringLiteral("15.03.2024"));
    EXPECT_EQ(form->LabelInfo->text(), QStringLiteral("Схема совпадает !"));
    EXPECT_EQ(Pictures(form), QStringList{QStringLiteral("ImageOK")});
    // This window has no cancel button.
    EXPECT_FALSE(form->ButtonCancel);
}

TEST_F(FbdVersion, EachVerdictShowsItsTextAndPicture)
{
    TPlc *plc = AddPlcWithFolder(QStringLiteral("127.0.0.172"));
    // The controller's record stays fixed for every case; only the file in the folder changes.
    Sim().SetUserBlock(TSimController::kCmdProjectInfo, ProjectInfo(StringToAnsi(u"Котёл"), "2.1", "01.02.2025"));
    const QString path = plc->GetFolderPath() + QStringLiteral("scheme.fbdtxt");
    const struct {
        const char *name;
        QString file;  // empty: no file
        QString info;
        QString picture;
    } kCases[] = {
        {"same", QStringLiteral("[PROJECT]\r\nDESCR=Котёл\r\nVER=2.1\r\nTIME=01.02.2025\r\n"),
         QStringLiteral("Схема совпадает !"), QStringLiteral("ImageOK")},
        {"date alone", QStringLiteral("[PROJECT]\r\nDESCR=Котёл\r\nVER=2.1\r\nTIME=02.02.2025\r\n"),
         QStringLiteral("Дата не совпадает !"), QStringLiteral("ImageTime")},
        {"version and date", QStringLiteral("[PROJECT]\r\nDESCR=Котёл\r\nVER=2.2\r\nTIME=x\r\n"),
         QStringLiteral("Версия не совпадает !"), QStringLiteral("ImageVer")},
        {"name and version", QStringLiteral("[PROJECT]\r\nDESCR=Котёл 2\r\nVER=9\r\nTIME=01.02.2025\r\n"),
         QStringLiteral("Загружена другая схема !"), QStringLiteral("ImageProj")},
        {"letter case", QStringLiteral("[project]\r\ndescr=котёл\r\nVER=2.1\r\nTIME=01.02.2025\r\n"),
         QStringLiteral("Загружена другая схема !"), QStringLiteral("ImageProj")},
        {"no PROJECT", QStringLiteral("[ELEM1]\r\nTYPE=37\r\n"), QStringLiteral("Загружена другая схема !"),
         QStringLiteral("ImageProj")},
        {"no file", QString(), QStringLiteral("Схема не компилировалась..."), QString()},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // The file from the previous case is removed first, so the "no file" case finds none.
        QFile::remove(path);
        if (!c.file.isEmpty()) {
            ASSERT_TRUE(WriteAll(path, StringToAnsi(c.file)));
        }
        TFormFbdVersion *form = Open(plc);
        ASSERT_TRUE(form);
        EXPECT_EQ(form->LabelName->text(), QStringLiteral("Котёл"));
        // Order of checks, by the cases: a differing name (or no usable [PROJECT]) shows another
        // scheme, before version and date are looked at; next a differing version, even when the
        // date differs too; last the date alone. Lower-case section and key names give the
        // other-scheme verdict as well.
        EXPECT_EQ(form->LabelInfo->text(), c.info);
        EXPECT_EQ(Pictures(form), c.picture.isEmpty() ? QStringList() : QStringList{c.picture});
        // With no file, the project side stays blank and no picture is shown.
        if (c.file.isEmpty()) {
            EXPECT_TRUE(form->LabelNameProj->text().isEmpty());
            EXPECT_TRUE(form->LabelVersionProj->text().isEmpty());
            EXPECT_TRUE(form->LabelDateProj->text().isEmpty());
        }
        form->close();
    }

    // The ini text drops blanks at a value's end, the controller's record
    // keeps them: a name that differs in a trailing blank is another name.
    ASSERT_TRUE(WriteAll(path, StringToAnsi(u"[PROJECT]\r\nDESCR=Котёл\r\nVER=2.1\r\nTIME=01.02.2025\r\n")));
    Sim().SetUserBlock(TSimController::kCmdProjectInfo, ProjectInfo(StringToAnsi(u"Котёл "), "2.1", "01.02.2025"));
    TFormFbdVersion *form = Open(plc);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->LabelName->text(), QStringLiteral("Котёл "));
    EXPECT_EQ(form->LabelInfo->text(), QStringLiteral("Загружена другая схема !"));
}

TEST_F(FbdVersion, ControllerWithoutFolderNeverReadsTheWorkingFolder)
{
    TPlc *plc = AddPlc(QStringLiteral("127.0.0.173"));
    ASSERT_TRUE(plc->GetFolderPath().isEmpty());
    QTemporaryDir work;
    const QString oldCurrent = QDir::currentPath();
    // The scheme in the working folder is ignored, since the controller has no folder. The working
    // folder is restored right after Open.
    ASSERT_TRUE(QDir::setCurrent(work.path()));
    ASSERT_TRUE(QFile::copy(DataPath("demo/scheme.fbdtxt"), QStringLiteral("scheme.fbdtxt")));
    TFormFbdVersion *form = Open(plc);
    QDir::setCurrent(oldCurrent);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->LabelInfo->text(), QStringLiteral("Схема не компилировалась..."));
    EXPECT_TRUE(form->LabelNameProj->text().isEmpty());
    EXPECT_TRUE(Pictures(form).isEmpty());
}

TEST_F(FbdVersion, NameFillingAll32BytesStopsThere)
{
    TPlc *plc = AddPlcWithFolder(QStringLiteral("127.0.0.174"));
    const QByteArray name32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
    Sim().SetUserBlock(TSimController::kCmdProjectInfo, ProjectInfo(name32, "12345678", "d"));
    TFormFbdVersion *form = Open(plc);
    ASSERT_TRUE(form);
    // Each field fills its width with no terminator, yet none runs into the next: the 32-byte
    // name, the 8-byte version and the one-byte date are shown whole and apart.
    EXPECT_EQ(form->LabelName->text(), QString::fromLatin1(name32));
    EXPECT_EQ(form->LabelVersion->text(), QStringLiteral("12345678"));
    EXPECT_EQ(form->LabelDate->text(), QStringLiteral("d"));
}

TEST_F(FbdVersion, EveryReadOpensAWindowAndAnyCloseClearsThePointer)
{
    TPlc *plc = AddPlcWithFolder(QStringLiteral("127.0.0.175"));
    TFormFbdVersion *first = Open(plc);
    TFormFbdVersion *second = Open(plc);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_TRUE(first->isVisible());
    QPointer<TFormFbdVersion> firstAlive(first);
    // OK hides the window and clears FormFbdVersion at once, while another window stays open; the
    // window is freed when deferred deletes run.
    first->ButtonOk->click();
    EXPECT_FALSE(first->isVisible());
    EXPECT_EQ(FormFbdVersion, nullptr);
    DeleteLater();
    EXPECT_FALSE(firstAlive);
    EXPECT_TRUE(second->isVisible());

    TFormFbdVersion *third = Open(plc);
    ASSERT_TRUE(third);
    // Escape on the window itself closes it the same way.
    PressKey(third, Qt::Key_Escape);
    EXPECT_FALSE(third->isVisible());
    EXPECT_EQ(FormFbdVersion, nullptr);
}

} // namespace
