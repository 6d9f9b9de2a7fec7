// The verdict of the program version window: which test decides, in which
// order, compared exactly.

#include <gtest/gtest.h>

#include "plc/Modbus.h"
#include "plcwin/Fbdscheme.h"
#include "plcwin/Fbdversion.h"

namespace {

using V = TFbdVersionVerdict;

// The scheme's project is compared with what the controller reports, field by field: name (Descr),
// then version (Ver), then date (Time). The first field that differs decides, so a name difference
// outranks the other two. Strings compare exactly: letter case and a trailing blank count as
// differences.
TEST(FbdVersionVerdict, FirstDifferenceInTheOrderNameVersionDateDecides)
{
    TFbdProjectInfo info;
    info.Name = QStringLiteral("Котельная");
    info.Version = QStringLiteral("1.2");
    info.Date = QStringLiteral("15.03.2024");
    const auto project = [](const char *descr, const char *ver, const char *time) {
        TFbdSchemeProject p;
        p.Descr = QString::fromUtf8(descr);
        p.Ver = QString::fromUtf8(ver);
        p.Time = QString::fromUtf8(time);
        return p;
    };
    const struct {
        const char *name;
        TFbdSchemeProject project;
        V want;
    } kCases[] = {
        {"all equal", project("Котельная", "1.2", "15.03.2024"), V::Same},
        {"date alone", project("Котельная", "1.2", "16.03.2024"), V::DateDiffers},
        {"version alone", project("Котельная", "1.3", "15.03.2024"), V::VersionDiffers},
        {"name alone", project("Котельная 2", "1.2", "15.03.2024"), V::OtherScheme},
        {"version and date", project("Котельная", "1.3", "1.1.2025"), V::VersionDiffers},
        {"name and version", project("Цех", "2.0", "15.03.2024"), V::OtherScheme},
        {"all three", project("Цех", "2.0", "1.1.2025"), V::OtherScheme},
        {"letter case", project("котельная", "1.2", "15.03.2024"), V::OtherScheme},
        {"trailing blank", project("Котельная ", "1.2", "15.03.2024"), V::OtherScheme},
        {"trailing blank in the date", project("Котельная", "1.2", "15.03.2024 "), V::DateDiffers},
        {"no PROJECT section", TFbdSchemeProject{}, V::OtherScheme},
    };
    // The last case is an empty TFbdSchemeProject against a named controller. After the loop, an
    // empty controller report against that same empty project gives Same.
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FbdVersionVerdict(info, &c.project), c.want);
    }
    // With no scheme project at all, the verdict is NotCompiled, not OtherScheme.
    EXPECT_EQ(FbdVersionVerdict(info, nullptr), V::NotCompiled);

    // A controller that reports nothing matches a file without "PROJECT".
    EXPECT_EQ(FbdVersionVerdict(TFbdProjectInfo{}, &kCases[10].project), V::Same);
}

} // namespace
