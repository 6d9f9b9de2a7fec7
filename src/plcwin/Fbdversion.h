#pragma once

#include <QString>

struct TFbdProjectInfo;
struct TFbdSchemeProject;

// The verdict of the program version dialog: does the controller run the
// FBD project that was compiled in its folder? The tests are tried in this
// order and the first that applies counts; texts are compared exactly,
// letter case and blanks included.
enum class TFbdVersionVerdict {
    NotCompiled,     // no scheme description in the controller's folder
    OtherScheme,     // the project names differ
    VersionDiffers,  // same name, other version
    DateDiffers,     // same name and version, other date
    Same,            // all three equal
};

// project: the "PROJECT" keys of the scheme description; none (null) when
// the controller's folder holds no scheme description.
TFbdVersionVerdict FbdVersionVerdict(const TFbdProjectInfo &info, const TFbdSchemeProject *project);

// "Схема совпадает !" and the others, as the dialog shows them.
QString FbdVersionVerdictText(TFbdVersionVerdict verdict);
