// What the settings windows opened with a record read from a controller
// share: each is a window of its own, with its own task-bar button, centred
// on the window that opened it and gone with it.

#include <gtest/gtest.h>

#include "plc/Plc.h"
#include "plcwin/Uffbdfilter.h"
#include "plcwin/Uffbdntp.h"
#include "plcwin/Uffbdversion.h"

#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <cstdlib>
#include <functional>
#include <memory>

namespace {

TEST(FbdSettingsForm, AWindowOfItsOwnCentredOnItsOwnerAndGoneWithIt)
{
    TPlc plc(nullptr);
    plc.SetIp(QStringLiteral("127.0.0.190"));
    const struct
    {
        const char *name;
        std::function<TFbdSettingsForm *(QWidget *owner)> make;
    } kForms[] = {
        {"version", [&](QWidget *owner) { return new TFormFbdVersion(owner, TFbdProjectInfo{}, plc); }},
        {"NTP", [&](QWidget *owner) { return new TFormFbdNtp(owner, TNtpSettings{}, plc); }},
        {"filter", [&](QWidget *owner) { return new TFormFbdFilter(owner, TSensorFilter{}, plc); }},
    };
    for (const auto &c : kForms) {
        SCOPED_TRACE(c.name);
        auto owner = std::make_unique<QWidget>();
        owner->setGeometry(60, 40, 640, 480);
        owner->show();
        QPointer<TFbdSettingsForm> form = c.make(owner.get());
        form->show();

        // No parent: the window system neither keeps it above the main
        // window nor leaves it off the task bar.
        EXPECT_EQ(form->parentWidget(), nullptr);
        EXPECT_TRUE(form->isWindow());
        ASSERT_NE(form->windowHandle(), nullptr);
        EXPECT_EQ(form->windowHandle()->transientParent(), nullptr);
        EXPECT_FALSE(form->isModal());
        const QPoint offset = form->geometry().center() - owner->geometry().center();
        EXPECT_LE(std::abs(offset.x()), 1) << form->geometry().x();
        EXPECT_LE(std::abs(offset.y()), 1) << form->geometry().y();

        owner.reset();
        EXPECT_TRUE(form.isNull());
    }
}

} // namespace
