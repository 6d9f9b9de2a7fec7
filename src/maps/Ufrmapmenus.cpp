// The map page's popup menus: all five built and connected, the background
// menu opened where the user clicked, and the parameter box menu with its
// commands. The controller menu's commands are in Ufrmapplcmenu.cpp, those
// of the button and caption menus in Ufrmapelem.cpp.

#include "maps/Ufrmap.h"

#include <QAction>
#include <QMenu>

#include "maps/Mapslist.h"
#include "maps/Ufrmapinternal.h"
#include "params/Tparam.h"
#include "params/Tparamlist.h"

using namespace framemap_detail;

// ---------------------------------------------------------------------------
// Building the menus

namespace {

// Adds a command under the given object name. It starts disabled unless the caller passes true.
// CreateMenus enables only the commands it lists, and the aboutToShow handlers switch the rest on
// and off each time a menu opens.
QAction *AddItem(QMenu *menu, const char *name, const QString &caption, bool enabled = false)
{
    QAction *action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    action->setEnabled(enabled);
    return action;
}

// A separator gets an object name only when one is passed. The button and caption menus leave all
// but one of theirs unnamed.
void AddSeparator(QMenu *menu, const char *name = nullptr)
{
    QAction *separator = menu->addSeparator();
    if (name)
        separator->setObjectName(QString::fromLatin1(name));
}

// Each menu is parented to the page, so it is deleted together with the page as a QObject child.
// Its object name matches the member it is stored in.
QMenu *NewMenu(QWidget *parent, const char *name)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QString::fromLatin1(name));
    return menu;
}

} // namespace

// The commands of the controller icons, the boxes, the buttons and the
// captions are all here; those whose handling is not built yet stay
// disabled.
void TFrameMap::CreateMenus()
{
    // The background menu holds the commands for creating controllers, buttons and captions, and
    // for the map's background picture. Only the picture and scale commands are connected here.
    // mCreatePLC is connected below, together with the controller commands.
    PopupMenuMain = NewMenu(this, "PopupMenuMain");
    mCreatePLC = AddItem(PopupMenuMain, "mCreatePLC", QStringLiteral("Создать PLC ..."), true);
    AddSeparator(PopupMenuMain, "N2");
    pmSelPict = AddItem(PopupMenuMain, "pmSelPict", QStringLiteral("Выбрать картинку подложки карты ..."), true);
    mPictureScale = AddItem(PopupMenuMain, "mPictureScale", QStringLiteral("Масштаб картинки ..."), true);
    AddSeparator(PopupMenuMain, "N3");
    pmCreateParam = AddItem(PopupMenuMain, "pmCreateParam", QStringLiteral("Создать параметр ..."));
    // The parameter creation item is added but hidden, and it is never enabled here, so this menu
    // does not show it.
    pmCreateParam->setVisible(false);
    pmCreateButton = AddItem(PopupMenuMain, "pmCreateButton", QStringLiteral("Создать кнопку ..."), true);
    pmCreateText = AddItem(PopupMenuMain, "pmCreateText", QStringLiteral("Создать текст ..."), true);
    // PopupMenuMainPopup runs every time the menu is about to open. Because of that, the picture
    // command follows whichever chooser is installed at that moment, not the one present when the
    // menu was built.
    connect(PopupMenuMain, &QMenu::aboutToShow, this, &TFrameMap::PopupMenuMainPopup);
    connect(pmSelPict, &QAction::triggered, this, &TFrameMap::pmSelPictClick);
    connect(mPictureScale, &QAction::triggered, this, &TFrameMap::mPictureScaleClick);

    // The controller menu. Five of its commands sit in the pmFbdParams submenu, not in
    // PopupMenuPlc itself. The hidden read-flash item is still connected, so showing it is enough
    // to make it work.
    PopupMenuPlc = NewMenu(this, "PopupMenuPlc");
    pmDevelop = AddItem(PopupMenuPlc, "pmDevelop", QStringLiteral("Среда разработки ..."));
    pmProperty = AddItem(PopupMenuPlc, "pmProperty", QStringLiteral("Свойства ..."));
    pmVars = AddItem(PopupMenuPlc, "pmVars", QStringLiteral("Переменные ..."));
    pmFbdWp = AddItem(PopupMenuPlc, "pmFbdWp", QStringLiteral("Точки контроля/регулирования  ..."));
    pmLmsProperties = AddItem(PopupMenuPlc, "pmLmsProperties", QStringLiteral("Текущие значения ..."));
    pmWriteProg = AddItem(PopupMenuPlc, "pmWriteProg", QStringLiteral("Записать программу ..."));
    pmWeb = AddItem(PopupMenuPlc, "pmWeb", QStringLiteral("web ..."));
    pmImport = AddItem(PopupMenuPlc, "pmImport", QStringLiteral("Файлы ..."));
    mFbdVersion = AddItem(PopupMenuPlc, "mFbdVersion", QStringLiteral("Версия проекта ..."));
    // addMenu creates the submenu as a child of PopupMenuPlc and returns it. AddItem can then fill
    // it like any other menu.
    pmFbdParams = PopupMenuPlc->addMenu(QStringLiteral("Параметры"));
    pmFbdParams->setObjectName(QStringLiteral("pmFbdParams"));
    pmFbdNtp = AddItem(pmFbdParams, "pmFbdNtp", QStringLiteral("Настройки NTP (время) ..."));
    pmUserTable = AddItem(pmFbdParams, "pmUserTable", QStringLiteral("Таблица пользователя ..."));
    pmFilter = AddItem(pmFbdParams, "pmFilter", QStringLiteral("Фильтрация и коррекция ..."));
    pmFbdNetVars = AddItem(pmFbdParams, "pmFbdNetVars", QStringLiteral("Сетевые переменные схемы ..."));
    pmFbdEvents = AddItem(pmFbdParams, "pmFbdEvents", QStringLiteral("События ..."));
    AddSeparator(PopupMenuPlc, "N1");
    pmPlcDelete = AddItem(PopupMenuPlc, "pmPlcDelete", QStringLiteral("Удалить ..."));
    pmReadflash = AddItem(PopupMenuPlc, "pmReadflash", QStringLiteral("Прочитать flash"));
    pmReadflash->setVisible(false);
    pmMoveToMap = AddItem(PopupMenuPlc, "pmMoveToMap", QStringLiteral("Перенести на другую карту ..."));
    pmUpdateParams = AddItem(PopupMenuPlc, "pmUpdateParams",
                             QStringLiteral("Обновить графики  и параметры на картах ..."));
    // The commands whose windows are not part of the page follow their
    // openers (PopupMenuPlcPopup): the control points, the current values,
    // the scheme's network variables and events.
    for (QAction *action : {pmDevelop, pmProperty, pmVars, pmWriteProg, pmWeb, mFbdVersion, pmFbdNtp, pmUserTable,
                            pmFilter, pmPlcDelete, pmUpdateParams})
        action->setEnabled(true);
    pmImport->setEnabled(true);
    // Although mCreatePLC belongs to PopupMenuMain, it is wired here with the other controller
    // handlers.
    connect(mCreatePLC, &QAction::triggered, this, &TFrameMap::mCreatePLCClick);
    connect(PopupMenuPlc, &QMenu::aboutToShow, this, &TFrameMap::PopupMenuPlcPopup);
    connect(pmDevelop, &QAction::triggered, this, &TFrameMap::pmDevelopClick);
    connect(pmProperty, &QAction::triggered, this, &TFrameMap::pmPropertyClick);
    connect(pmFbdWp, &QAction::triggered, this, &TFrameMap::pmFbdWpClick);
    connect(pmLmsProperties, &QAction::triggered, this, &TFrameMap::pmLmsPropertiesClick);
    connect(pmVars, &QAction::triggered, this, &TFrameMap::pmVarsClick);
    connect(pmWriteProg, &QAction::triggered, this, &TFrameMap::pmWriteProgClick);
    connect(pmImport, &QAction::triggered, this, &TFrameMap::pmImportClick);
    connect(pmWeb, &QAction::triggered, this, &TFrameMap::pmWebClick);
    connect(mFbdVersion, &QAction::triggered, this, &TFrameMap::mFbdVersionClick);
    connect(pmFbdNtp, &QAction::triggered, this, &TFrameMap::pmFbdNtpClick);
    connect(pmUserTable, &QAction::triggered, this, &TFrameMap::pmUserTableClick);
    connect(pmFilter, &QAction::triggered, this, &TFrameMap::pmFilterClick);
    connect(pmFbdNetVars, &QAction::triggered, this, &TFrameMap::pmFbdNetVarsClick);
    connect(pmFbdEvents, &QAction::triggered, this, &TFrameMap::pmFbdEventsClick);
    connect(pmPlcDelete, &QAction::triggered, this, &TFrameMap::pmPlcDeleteClick);
    connect(pmReadflash, &QAction::triggered, this, &TFrameMap::pmReadflashClick);
    connect(pmMoveToMap, &QAction::triggered, this, &TFrameMap::pmMoveToMapClick);
    connect(pmUpdateParams, &QAction::triggered, this, &TFrameMap::pmUpdateParamsClick);

    // The parameter box menu. Properties, change, align and distribute depend on the box that was
    // clicked, so PopupMenuParamPopup re-decides their visibility and enabled state on every
    // opening.
    PopupMenuParam = NewMenu(this, "PopupMenuParam");
    pmParamProperties = AddItem(PopupMenuParam, "pmParamProperties", QStringLiteral("Свойства ..."));
    pmParamDel = AddItem(PopupMenuParam, "pmParamDel", QStringLiteral("Удалить"));
    AddSeparator(PopupMenuParam, "N4");
    pmChangeParam = AddItem(PopupMenuParam, "pmChangeParam", QStringLiteral("Изменить ..."));
    AddSeparator(PopupMenuParam, "N5");
    pmParamLeftAlign = AddItem(PopupMenuParam, "pmParamLeftAlign", QStringLiteral("Выровнять"));
    pmAllocate = AddItem(PopupMenuParam, "pmAllocate", QStringLiteral("Распределить"));
    // The properties window is enabled while an opener is installed
    // (PopupMenuParamPopup).
    for (QAction *action : {pmParamDel, pmChangeParam, pmParamLeftAlign, pmAllocate})
        action->setEnabled(true);
    connect(PopupMenuParam, &QMenu::aboutToShow, this, &TFrameMap::PopupMenuParamPopup);
    connect(pmParamProperties, &QAction::triggered, this, &TFrameMap::pmParamPropertiesClick);
    connect(pmParamDel, &QAction::triggered, this, &TFrameMap::pmParamDelClick);
    connect(pmChangeParam, &QAction::triggered, this, &TFrameMap::pmChangeParamClick);
    connect(pmParamLeftAlign, &QAction::triggered, this, &TFrameMap::pmParamLeftAlignClick);
    connect(pmAllocate, &QAction::triggered, this, &TFrameMap::pmAllocateClick);

    // The button and caption menus are only built here. The properties commands (pmButtonProperty,
    // pmCapProperty) are left out of the enabling loop below, so they stay disabled until their
    // popup handler decides otherwise.
    ButtonPopupMenu = NewMenu(this, "ButtonPopupMenu");
    pmButtonProperty = AddItem(ButtonPopupMenu, "pmButtonProperty", QStringLiteral("&Свойства"));
    pmButtonSize = AddItem(ButtonPopupMenu, "pmButtonSize", QStringLiteral("Размер"));
    AddSeparator(ButtonPopupMenu);
    pmButtonDelete = AddItem(ButtonPopupMenu, "pmButtonDelete", QStringLiteral("&Удалить"));
    AddSeparator(ButtonPopupMenu);
    pmButtonCopy = AddItem(ButtonPopupMenu, "pmButtonCopy", QStringLiteral("&Копировать"));
    pmButtonCut = AddItem(ButtonPopupMenu, "pmButtonCut", QStringLiteral("Вырезать"));
    AddSeparator(ButtonPopupMenu, "N6");
    pmAlignButtonLeft = AddItem(ButtonPopupMenu, "pmAlignButtonLeft", QStringLiteral("Выровнять"));
    pmBtnAllocate = AddItem(ButtonPopupMenu, "pmBtnAllocate", QStringLiteral("Распределить"));

    // The caption menu mirrors the button menu item for item. The one difference is that its
    // separator before the align commands has no name, while the button menu's is N6.
    CaptionPopupMenu = NewMenu(this, "CaptionPopupMenu");
    pmCapProperty = AddItem(CaptionPopupMenu, "pmCapProperty", QStringLiteral("&Свойства"));
    pmCapSize = AddItem(CaptionPopupMenu, "pmCapSize", QStringLiteral("Размер"));
    AddSeparator(CaptionPopupMenu);
    pmCaptionDelete = AddItem(CaptionPopupMenu, "pmCaptionDelete", QStringLiteral("&Удалить"));
    AddSeparator(CaptionPopupMenu);
    pmCapCopy = AddItem(CaptionPopupMenu, "pmCapCopy", QStringLiteral("&Копировать"));
    pmCapCut = AddItem(CaptionPopupMenu, "pmCapCut", QStringLiteral("Вырезать"));
    AddSeparator(CaptionPopupMenu);
    pmAlignCaptionLeft = AddItem(CaptionPopupMenu, "pmAlignCaptionLeft", QStringLiteral("Выровнять"));
    pmCapAllocate = AddItem(CaptionPopupMenu, "pmCapAllocate", QStringLiteral("Распределить"));
    // The element commands act at once; "&Свойства" is enabled while a
    // properties dialog is installed (TFrameMapElements::...PopupMenuPopup).
    for (QAction *action : {pmButtonSize, pmButtonDelete, pmButtonCopy, pmButtonCut, pmAlignButtonLeft,
                            pmBtnAllocate, pmCapSize, pmCaptionDelete, pmCapCopy, pmCapCut, pmAlignCaptionLeft,
                            pmCapAllocate})
        action->setEnabled(true);
    // Their handlers are TFrameMapElements', connected when it is made.
}

void TFrameMap::PopupMenuMainPopup()
{
    // A chooser is installed exactly when the opener is non-empty, and the bool conversion tests
    // for that.
    pmSelPict->setEnabled(bool(PictureChooser()));
}

// pos arrives in Canvas coordinates and is stored as is in MousePoint. It is converted to screen
// coordinates only for popup. Example: with the canvas's top-left at screen (300, 200), a click at
// (40, 25) opens the menu at (340, 225), while MousePoint keeps (40, 25).
void TFrameMap::ScrollBox1ContextMenu(const QPoint &pos)
{
    // New controllers, buttons and captions go where the menu was opened.
    MousePoint = pos;
    PopupMenuMain->popup(Canvas->mapToGlobal(pos));
}

// --- parameter menu --------------------------------------------------------------

void TFrameMap::PopupMenuParamPopup()
{
    // All optional items are hidden first. A menu opened on no box, or on a box no longer on this
    // page, then shows only properties and delete.
    pmChangeParam->setVisible(false);
    pmParamLeftAlign->setVisible(false);
    pmAllocate->setVisible(false);
    pmParamProperties->setEnabled(bool(ParamPropertiesOpener()));
    TParameter *box = PopupParam();
    if (!box)
        return;
    // The group commands appear only when the clicked box is part of the selection. Align needs at
    // least two selected boxes and Distribute at least three. With exactly two selected, Align
    // shows and Distribute stays hidden.
    if (box->Selected()) {
        const int selected = m_params->SelectedCount();
        pmParamLeftAlign->setVisible(selected > 1);
        pmAllocate->setVisible(selected > 2);
    }
    // Shown only where it can act: a set point box with its number known
    // and its controller reachable.
    pmChangeParam->setVisible(m_params->CanWriteSetPoint(box));
}

// Every command resolves its box again through PopupParam, so a box removed since the menu opened
// yields null. OpenParamProperties and DeleteParam both refuse null.
void TFrameMap::pmParamPropertiesClick()
{
    OpenParamProperties(PopupParam());
}

void TFrameMap::pmParamDelClick()
{
    DeleteParam(PopupParam());
}

void TFrameMap::pmChangeParamClick()
{
    EditParamSetPoint(PopupParam());
}

// The clicked box's left edge becomes the common left edge of every selected box.
void TFrameMap::pmParamLeftAlignClick()
{
    TParameter *box = PopupParam();
    if (!box || m_params->SelectedCount() < 1)
        return;
    m_params->AlignSelectedLeft(box->Left());
}

// Three boxes are the minimum here, the same limit the popup uses to show the command.
void TFrameMap::pmAllocateClick()
{
    TParameter *box = PopupParam();
    if (!box || m_params->SelectedCount() < 3)
        return;
    // A distribution is a change like any other: the project asks to be
    // saved afterwards.
    std::vector<int> tops;
    // Each box's top is recorded by index before distributing. The comparison afterwards assumes
    // DistributeSelectedVertically keeps the number and order of boxes in the list. If the
    // selection is already evenly spaced, nothing changes and the modified flag is left alone.
    for (int i = 0; i < m_params->Count(); ++i)
        tops.push_back(m_params->Get(i)->Top());
    m_params->DistributeSelectedVertically();
    for (int i = 0; i < m_params->Count(); ++i) {
        if (m_params->Get(i)->Top() != tops[size_t(i)]) {
            TMapsList::SetModified(true);
            break;
        }
    }
}
