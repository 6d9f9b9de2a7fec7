#include <gtest/gtest.h>

#include "shell/Qttranslation.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>

namespace {

// The standard buttons Qt makes itself speak Russian once the catalogue is
// in: what the user sees in the file, colour and message boxes of Qt.
TEST(QtRussian, StandardButtonsAreRussian)
{
    ASSERT_TRUE(InstallQtRussian(*QCoreApplication::instance()))
        << "qt6-translations-l10n is needed (scripts/install-deps.sh installs it)";
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Отмена"));
}

} // namespace
