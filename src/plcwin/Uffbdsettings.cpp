#include "plcwin/Uffbdsettings.h"

#include "maps/Mapslist.h"
#include "maps/Ufrmap.h"
#include "plc/Plc.h"
#include "plc/Umapthread.h"
#include "plc/Utask.h"
#include "shell/Dialogs.h"
#include "shell/Ufdialog.h"

#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>

namespace {

constexpr int kButtonWidth = 100;
constexpr int kButtonHeight = 28;

} // namespace

TFbdSettingsForm::TFbdSettingsForm(QWidget *owner, const QString &name, const TPlc &plc, int clientWidth,
                                   int clientHeight)
    : QDialog(nullptr), m_plcId(plc.State()->Id()), m_plcIp(plc.Ip()), m_owner(owner)
{
    setObjectName(name);
    // A window of its own (its own task bar button where the desktop shows
    // one per window), centred on its owner when first shown, with only the
    // close button in its frame. No parent: a window with one is kept above
    // its owner and gets no task-bar button; it still goes with its owner.
    if (owner)
        connect(owner, &QObject::destroyed, this, [this] { delete this; });
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setFont(PixelFont(QStringLiteral("Segoe UI"), 13));
    setFixedSize(clientWidth, clientHeight);
    connect(this, &QDialog::finished, this, [this] { m_closed = true; });
}

QWidget *TFbdSettingsForm::MakeButtonPanel(const QString &name, int height, bool okOnly)
{
    PanelBot = new QWidget(this);
    PanelBot->setObjectName(name);
    PanelBot->setGeometry(0, this->height() - height, width(), height);
    const int top = (height - kButtonHeight) / 2;

    ButtonOk = new QPushButton(QStringLiteral("OK"), PanelBot);
    ButtonOk->setObjectName(QStringLiteral("ButtonOk"));
    ButtonOk->setDefault(true);
    ButtonOk->setGeometry(0, top, kButtonWidth, kButtonHeight);
    if (!okOnly) {
        ButtonCancel = new QPushButton(QStringLiteral("Отмена"), PanelBot);
        ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
        ButtonCancel->setGeometry(0, top, kButtonWidth, kButtonHeight);
    }
    FormResize();
    return PanelBot;
}

bool TFbdSettingsForm::QueueWrite(const std::function<bool(TMapTaskQueue &, const TPlcSharedStatePtr &)> &add)
{
    TPlc *plc = MapsList.FindPlcById(m_plcId);
    TMapItem *map = plc ? MapsList.FindByPlc(plc) : nullptr;
    TFrameMap *frame = map ? map->Frame() : nullptr;
    if (!frame) {
        ShowError(QStringLiteral("Контроллера ") + m_plcIp
                  + QStringLiteral(" больше нет ни на одной карте проекта.\nЗапись невозможна !"));
        return false;
    }
    // A map whose thread was stopped gets it again, with this controller.
    if (!frame->Thread())
        frame->AddPlcSession(plc);
    TMapThread *thread = frame->Thread();
    if (!thread) {
        ShowError(QStringLiteral("В настоящее время запись в PLC невозможна ..."));
        return false;
    }
    TMapTaskQueue &tasks = thread->Tasks();
    if (!add(tasks, plc->State())) {
        ShowError(QStringLiteral("Запись в PLC невозможна:\n") + tasks.LastError());
        return false;
    }
    return true;
}

bool TFbdSettingsForm::ShowError(const QString &text)
{
    return RunModal([this, &text] { ShowMessageError(this, text, QStringLiteral("Ошибка")); });
}

bool TFbdSettingsForm::RunModal(const std::function<void()> &dialog)
{
    QPointer<TFbdSettingsForm> self(this);
    if (m_modalDepth++ == 0)
        setAttribute(Qt::WA_DeleteOnClose, false);
    dialog();
    // The owner may have gone with the window (the program closing).
    if (!self)
        return false;
    if (--m_modalDepth == 0) {
        setAttribute(Qt::WA_DeleteOnClose, true);
        if (m_closed) {
            deleteLater();
            return false;
        }
    }
    return !m_closed;
}

void TFbdSettingsForm::FormKeyDown(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFbdSettingsForm::FormResize()
{
    if (!PanelBot)
        return;
    PanelBot->setGeometry(0, height() - PanelBot->height(), width(), PanelBot->height());
    const int middle = PanelBot->width() / 2;
    if (ButtonCancel) {
        ButtonOk->move(middle - ButtonOk->width() - 8, ButtonOk->y());
        ButtonCancel->move(middle + 8, ButtonCancel->y());
    } else {
        ButtonOk->move(middle - ButtonOk->width() / 2, ButtonOk->y());
    }
}

void TFbdSettingsForm::showEvent(QShowEvent *event)
{
    // Once, before it is first seen; later showings keep the place the user
    // gave it.
    if (!m_placed && !event->spontaneous()) {
        m_placed = true;
        if (m_owner)
            adjustPosition(m_owner);
    }
    QDialog::showEvent(event);
}

void TFbdSettingsForm::keyPressEvent(QKeyEvent *event)
{
    FormKeyDown(event);
}

void TFbdSettingsForm::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    FormResize();
}
