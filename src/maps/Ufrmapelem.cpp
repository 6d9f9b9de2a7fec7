/*
 * Handles the buttons and captions of one map page: creating them, answering presses on their
 * controls, running the commands of the two element menus, and taking elements off the page or
 * putting them back with undo steps. A drag runs through StartMove, which remembers the start
 * positions, then FollowPointer on each move, then End*Move, which turns the remembered
 * DragLeft/DragTop into one ukMove step. The gesture state (MovingButton, PopupElement,
 * ElementGrabPoint, LastCaptionPress) lives on the page and is cleared by TakeButton/TakeCaption
 * when an element leaves. TUndoMapElement finds its element by Id across all maps, or owns it
 * while it is off its page. The properties dialogs come from process-wide function objects
 * installed through Set*PropertiesOpener.
 */
#include "maps/Ufrmapelem.h"

#include <QAction>
#include <QMenu>

#include "maps/Buttonimages.h"
#include "maps/Mapslist.h"
#include "maps/Ufrmap.h"
#include "maps/Umapbutton.h"
#include "maps/Umapcaption.h"
#include "params/Tparam.h"
#include "params/Tparamlist.h"
#include "shell/Funcpos.h"
#include "maps/Mapshost.h"

namespace {

// A function-local static, so the opener exists on first use whatever the order of static
// initialisation. It stays an empty std::function, which tests false in the menu and Open* checks,
// until SetButtonPropertiesOpener installs one.
TButtonPropertiesOpener &ButtonPropertiesOpener()
{
    static TButtonPropertiesOpener opener;
    return opener;
}

// Same as the button opener: empty, and so disabling the caption's properties, until
// SetCaptionPropertiesOpener fills it.
TCaptionPropertiesOpener &CaptionPropertiesOpener()
{
    static TCaptionPropertiesOpener opener;
    return opener;
}

// A second caption press within this many milliseconds of the press that
// started a move opens the caption's properties.
constexpr std::uint32_t kCaptionDoublePress = 999;

// Every change of a page's elements goes through here, so the project asks to be saved afterwards.
void SetModified()
{
    TMapsList::SetModified(true);
}

// A null map leaves the active page as it is; otherwise the page index of that map in MapsList
// becomes active.
void ActivateMap(const TMapItem *map)
{
    if (map)
        SetActivePageIndex(MapsList.IndexOf(map));
}

// What the undo elements need of each kind: the list that holds it on a
// page, the map that holds it, and how a page takes it off or puts it back.
TMapButtonList *ListOf(const TFrameMap &page, const TMapButton *) { return page.Buttons(); }
// These overloads are picked by pointer type, so FindOnAnyMap and TUndoMapElement are written once
// for both kinds; a null pointer of the right type only selects the overload.
TMapCaptionList *ListOf(const TFrameMap &page, const TMapCaption *) { return page.Captions(); }
TMapItem *MapOf(const TMapButton *button) { return MapsList.FindByButton(button); }
TMapItem *MapOf(const TMapCaption *caption) { return MapsList.FindByCaption(caption); }
// TakeFrom and PutBack go through the page's TFrameMapElements, so undo and redo hide, clear and
// show controls exactly as the delete and cut commands do.
std::unique_ptr<TMapButton> TakeFrom(TFrameMap &page, TMapButton *button)
{
    return page.Elements()->TakeButton(button);
}
std::unique_ptr<TMapCaption> TakeFrom(TFrameMap &page, TMapCaption *caption)
{
    return page.Elements()->TakeCaption(caption);
}
void PutBack(TFrameMap &page, std::unique_ptr<TMapButton> button)
{
    page.Elements()->PutBackButton(std::move(button));
}
void PutBack(TFrameMap &page, std::unique_ptr<TMapCaption> caption)
{
    page.Elements()->PutBackCaption(std::move(caption));
}

// Id 0 means no element and is never searched. Maps are searched in MapsList order and the first
// match wins; a map without a frame is skipped.
template <class E>
E *FindOnAnyMap(quint64 id)
{
    if (!id)
        return nullptr;
    for (int i = 0; i < MapsList.Count(); ++i) {
        const TFrameMap *page = MapsList.Get(i)->Frame();
        if (!page)
            continue;
        if (E *element = ListOf(*page, static_cast<const E *>(nullptr))->FindById(id))
            return element;
    }
    return nullptr;
}

} // namespace

// Replaces any opener installed before; an empty function disables the properties commands again.
void SetButtonPropertiesOpener(TButtonPropertiesOpener opener)
{
    ButtonPropertiesOpener() = std::move(opener);
}

void SetCaptionPropertiesOpener(TCaptionPropertiesOpener opener)
{
    CaptionPropertiesOpener() = std::move(opener);
}

// ---------------------------------------------------------------------------
// TFrameMapElements

TFrameMapElements::TFrameMapElements(TFrameMap &page)
    : m_page(page)
{
    // Each connection has this object as its context, so Qt drops it when this object is
    // destroyed; the page's actions outlive it.
    connect(page.pmCreateButton, &QAction::triggered, this, &TFrameMapElements::pmCreateButtonClick);
    connect(page.pmCreateText, &QAction::triggered, this, &TFrameMapElements::pmCreateTextClick);

    // aboutToShow recomputes, each time the menu opens, which commands are visible or enabled from
    // the current selection.
    connect(page.ButtonPopupMenu, &QMenu::aboutToShow, this, &TFrameMapElements::ButtonPopupMenuPopup);
    connect(page.pmButtonProperty, &QAction::triggered, this, &TFrameMapElements::pmButtonPropertyClick);
    connect(page.pmButtonSize, &QAction::triggered, this, &TFrameMapElements::pmButtonSizeClick);
    connect(page.pmButtonDelete, &QAction::triggered, this, &TFrameMapElements::pmButtonDeleteClick);
    connect(page.pmButtonCopy, &QAction::triggered, this, &TFrameMapElements::pmButtonCopyClick);
    connect(page.pmButtonCut, &QAction::triggered, this, &TFrameMapElements::pmButtonCutClick);
    connect(page.pmAlignButtonLeft, &QAction::triggered, this, &TFrameMapElements::pmAlignButtonLeftClick);
    connect(page.pmBtnAllocate, &QAction::triggered, this, &TFrameMapElements::pmBtnAllocateClick);

    connect(page.CaptionPopupMenu, &QMenu::aboutToShow, this, &TFrameMapElements::CaptionPopupMenuPopup);
    connect(page.pmCapProperty, &QAction::triggered, this, &TFrameMapElements::pmCapPropertyClick);
    connect(page.pmCapSize, &QAction::triggered, this, &TFrameMapElements::pmCapSizeClick);
    connect(page.pmCaptionDelete, &QAction::triggered, this, &TFrameMapElements::pmCaptionDeleteClick);
    connect(page.pmCapCopy, &QAction::triggered, this, &TFrameMapElements::pmCapCopyClick);
    connect(page.pmCapCut, &QAction::triggered, this, &TFrameMapElements::pmCapCutClick);
    connect(page.pmAlignCaptionLeft, &QAction::triggered, this, &TFrameMapElements::pmAlignCaptionLeftClick);
    connect(page.pmCapAllocate, &QAction::triggered, this, &TFrameMapElements::pmCapAllocateClick);
}

// Maps a control (the sender of a mouse signal, or a remembered moving or popup control) back to
// its element in this page's list. Callers treat null as "not ours" and do nothing.
TMapButton *TFrameMapElements::OwnButton(const QObject *control) const
{
    return m_page.Buttons()->FindByControl(control);
}

TMapCaption *TFrameMapElements::OwnCaption(const QObject *control) const
{
    return m_page.Captions()->FindByControl(control);
}

// --- creating ------------------------------------------------------------------

TMapButton *TFrameMapElements::pmCreateButtonClick()
{
    const QPoint at = m_page.MousePoint;
    TMapButton *button = m_page.Buttons()->Add(m_page.Canvas, at.x(), at.y(), QStringLiteral("Кнопка"));
    // Order: the button is added, wired, given the clipboard's properties, then deselected. Only
    // after that is the ukCreate step opened, holding an undo element that finds the button by Id
    // while it stays in the list.
    WireButton(button);
    ApplyButtonClipboard(*button);
    button->SetSelected(false);
    SetModified();
    UndoStack.BeginStep(ukCreate);
    UndoStack.Add(std::make_unique<TUndoButton>(button));
    UndoStack.EndStep();
    return button;
}

TMapCaption *TFrameMapElements::pmCreateTextClick()
{
    const QPoint at = m_page.MousePoint;
    TMapCaption *caption = m_page.Captions()->Add(m_page.Canvas, at.x(), at.y(), QStringLiteral("Новый текст"));
    WireCaption(caption);
    ApplyCaptionClipboard(*caption);
    caption->SetSelected(false);
    SetModified();
    UndoStack.BeginStep(ukCreate);
    UndoStack.Add(std::make_unique<TUndoCaption>(caption));
    UndoStack.EndStep();
    return caption;
}

void TFrameMapElements::WireButton(TMapButton *button)
{
    // A null button, or one without a control, is left unwired.
    TMapSpeedButton *control = button ? button->SpeedButton() : nullptr;
    if (!control)
        return;
    // Qt::UniqueConnection makes a second WireButton on the same control harmless; without it each
    // press would reach the handler twice.
    connect(control, &TMapElementControl::MouseDown, this, &TFrameMapElements::ButtonMouseDown,
            Qt::UniqueConnection);
    connect(control, &TMapElementControl::MouseMove, this, &TFrameMapElements::ButtonMouseMove,
            Qt::UniqueConnection);
    connect(control, &TMapElementControl::MouseUp, this, &TFrameMapElements::ButtonMouseUp, Qt::UniqueConnection);
    control->SetImages(&ImageList24());
}

void TFrameMapElements::WireCaption(TMapCaption *caption)
{
    TMapLabel *control = caption ? caption->Label() : nullptr;
    if (!control)
        return;
    connect(control, &TMapElementControl::MouseDown, this, &TFrameMapElements::CaptionMouseDown,
            Qt::UniqueConnection);
    connect(control, &TMapElementControl::MouseMove, this, &TFrameMapElements::CaptionMouseMove,
            Qt::UniqueConnection);
    connect(control, &TMapElementControl::MouseUp, this, &TFrameMapElements::CaptionMouseUp, Qt::UniqueConnection);
}

// --- the mouse -----------------------------------------------------------------

void TFrameMapElements::ButtonMouseDown(TMapElementControl *control, Qt::MouseButton which,
                                        Qt::KeyboardModifiers modifiers, QPoint pos)
{
    // A signal from a control that is not in this page's button list is ignored.
    TMapButton *button = OwnButton(control);
    if (!button)
        return;
    // The control is remembered in PopupElement so the menu commands, which run after the menu
    // closes, find the button through PopupButton.
    if (which == Qt::RightButton) {
        m_page.PopupElement = control;
        m_page.ButtonPopupMenu->popup(control->mapToGlobal(pos));
        return;
    }
    // Shift+left on a selected button deselects it and starts no move, since this returns before
    // StartMove.
    if (which == Qt::MiddleButton || (which == Qt::LeftButton && (modifiers & Qt::ShiftModifier))) {
        button->SetSelected(!button->Selected());
        return;
    }
    if (which != Qt::LeftButton)
        return;
    // Ctrl+left on an unselected button moves it alone; left without Ctrl on a selected one moves
    // the whole selection.
    if (!(modifiers & Qt::ControlModifier) && !button->Selected()) {
        // A click that works the plant: no move, no change of the map.
        if (button->Actions.Count() > 0)
            m_page.RunButtonActions(button);
        return;
    }
    StartMove(button, pos);
}

void TFrameMapElements::ButtonMouseMove(TMapElementControl *control, Qt::MouseButtons buttons,
                                        Qt::KeyboardModifiers, QPoint pos)
{
    // Only the control that StartMove recorded follows the pointer; moves reported by any other
    // button are ignored.
    if (!control || control != m_page.MovingButton)
        return;
    TMapButton *button = OwnButton(control);
    // The moving control no longer maps to a button of this page: the move is forgotten without an
    // undo step.
    if (!button) {
        m_page.MovingButton = nullptr;
        return;
    }
    // FollowPointer returns false once the left button is no longer held; the move then ends here
    // with its undo step.
    if (!FollowPointer(button, buttons, pos))
        EndButtonMove();
}

// Every left release calls EndButtonMove, even without a move; with MovingButton null it finds no
// button and returns.
void TFrameMapElements::ButtonMouseUp(TMapElementControl *, Qt::MouseButton which, Qt::KeyboardModifiers, QPoint)
{
    if (which == Qt::LeftButton)
        EndButtonMove();
}

void TFrameMapElements::CaptionMouseDown(TMapElementControl *control, Qt::MouseButton which,
                                         Qt::KeyboardModifiers modifiers, QPoint pos)
{
    TMapCaption *caption = OwnCaption(control);
    if (!caption)
        return;
    if (which == Qt::RightButton) {
        m_page.CaptionPopupElement = control;
        m_page.CaptionPopupMenu->popup(control->mapToGlobal(pos));
        return;
    }
    if (which == Qt::MiddleButton || (which == Qt::LeftButton && (modifiers & Qt::ShiftModifier))) {
        caption->SetSelected(!caption->Selected());
        return;
    }
    if (which != Qt::LeftButton)
        return;
    // Ctrl+left opens the properties instead of moving; no move starts and no undo step is made.
    if (modifiers & Qt::ControlModifier) {
        m_page.CaptionPopupElement = control;
        OpenCaptionProperties(caption);
        return;
    }
    // Unsigned: the difference holds across the tick count's wrap.
    const std::uint32_t now = MapTickCount();
    // LastCaptionPress is one value per page and is updated only by a press that starts a move. So
    // a press on another caption within the window also opens properties, as does a third press
    // still within 999 ms of the first. Wrap example: last 4294967000, now 300 gives 596, which is
    // no more than 999, so it counts as a second press.
    if (std::uint32_t(now - m_page.LastCaptionPress) > kCaptionDoublePress) {
        m_page.LastCaptionPress = now;
        StartMove(caption, pos);
        return;
    }
    // A second press soon after the one that started a move: the caption
    // is edited, not moved.
    m_page.CaptionPopupElement = control;
    OpenCaptionProperties(caption);
}

void TFrameMapElements::CaptionMouseMove(TMapElementControl *control, Qt::MouseButtons buttons,
                                         Qt::KeyboardModifiers, QPoint pos)
{
    // Mirrors ButtonMouseMove: only the caption control that started the move is followed.
    if (!control || control != m_page.MovingCaption)
        return;
    TMapCaption *caption = OwnCaption(control);
    if (!caption) {
        m_page.MovingCaption = nullptr;
        return;
    }
    if (!FollowPointer(caption, buttons, pos))
        EndCaptionMove();
}

void TFrameMapElements::CaptionMouseUp(TMapElementControl *, Qt::MouseButton which, Qt::KeyboardModifiers, QPoint)
{
    if (which == Qt::LeftButton)
        EndCaptionMove();
}

void TFrameMapElements::StartMove(TMapButton *button, QPoint grab)
{
    // DragLeft/DragTop remembered here are what EndButtonMove compares against and records as the
    // start positions in the undo step.
    m_page.MovingButton = button->SpeedButton();
    button->RememberPosition();
    // Selected parameter boxes join the selection's move, so their start positions are remembered
    // too.
    if (button->Selected()) {
        // The whole selection moves together.
        m_page.Buttons()->RememberPositions();
        m_page.Params()->RememberSelectedPositions();
        m_page.Captions()->RememberPositions();
    }
    m_page.ElementGrabPoint = grab;
    // raise() puts the dragged control above its siblings, so it is drawn over the other elements
    // while it moves.
    button->SpeedButton()->raise();
}

void TFrameMapElements::StartMove(TMapCaption *caption, QPoint grab)
{
    // Same as the button version; only the order in which the three lists remember their positions
    // differs.
    m_page.MovingCaption = caption->Label();
    caption->RememberPosition();
    if (caption->Selected()) {
        m_page.Captions()->RememberPositions();
        m_page.Buttons()->RememberPositions();
        m_page.Params()->RememberSelectedPositions();
    }
    m_page.ElementGrabPoint = grab;
    caption->Label()->raise();
}

template <class E>
bool TFrameMapElements::FollowPointer(E *element, Qt::MouseButtons buttons, QPoint pos)
{
    // The release went elsewhere (a menu or a box took the mouse): the move
    // is over.
    if (!(buttons & Qt::LeftButton))
        return false;
    // pos is relative to the element, which moves: the grab point stays
    // under the pointer.
    const int dx = pos.x() - m_page.ElementGrabPoint.x();
    const int dy = pos.y() - m_page.ElementGrabPoint.y();
    // A move event with no offset changes nothing and does not mark the maps modified.
    if (dx == 0 && dy == 0)
        return true;
    // The element is itself selected, so it moves with the lists; all three lists move by the same
    // offset.
    if (element->Selected()) {
        m_page.Buttons()->MoveSelected(dx, dy);
        m_page.Params()->MoveSelected(dx, dy);
        m_page.Captions()->MoveSelected(dx, dy);
    } else {
        element->MoveBy(dx, dy);
    }
    SetModified();
    return true;
}

void TFrameMapElements::EndButtonMove()
{
    // The moving control is read before MovingButton is cleared. If the control is gone, data() is
    // null, no button is found and no step is made.
    TMapButton *button = OwnButton(m_page.MovingButton.data());
    m_page.MovingButton = nullptr;
    // A press and release that moved nothing leaves the undo history (and
    // its redo steps) as it was. The selection moves by one offset, so the
    // button standing still means nothing moved.
    if (!button || (button->Left() == button->DragLeft && button->Top() == button->DragTop))
        return;
    // Each entry gets the start position remembered by StartMove, which undo moves the element
    // back to.
    UndoStack.BeginStep(ukMove);
    // Every selected button, caption and box is recorded, since all moved by the same offset as
    // this button.
    if (button->Selected()) {
        AddSelectedButtonsAt();
        AddSelectedCaptionsAt();
        AddSelectedParamsAt();
    } else {
        UndoStack.AddAt(std::make_unique<TUndoButton>(button), button->DragLeft, button->DragTop);
    }
    UndoStack.EndStep();
}

void TFrameMapElements::EndCaptionMove()
{
    // Same rules as EndButtonMove: no step when the caption ends where it started.
    TMapCaption *caption = OwnCaption(m_page.MovingCaption.data());
    m_page.MovingCaption = nullptr;
    if (!caption || (caption->Left() == caption->DragLeft && caption->Top() == caption->DragTop))
        return;
    UndoStack.BeginStep(ukMove);
    if (caption->Selected()) {
        AddSelectedCaptionsAt();
        AddSelectedButtonsAt();
        AddSelectedParamsAt();
    } else {
        UndoStack.AddAt(std::make_unique<TUndoCaption>(caption), caption->DragLeft, caption->DragTop);
    }
    UndoStack.EndStep();
}

// --- moving the selection together ----------------------------------------------

void TFrameMapElements::RememberSelectedPositions()
{
    // Unlike StartMove, parameter boxes are not remembered here.
    m_page.Buttons()->RememberPositions();
    m_page.Captions()->RememberPositions();
}

void TFrameMapElements::AddSelectedButtonsAt()
{
    // Each entry finds its button by Id; entries follow list order.
    for (const auto &button : m_page.Buttons()->Items())
        if (button->Selected())
            UndoStack.AddAt(std::make_unique<TUndoButton>(button.get()), button->DragLeft, button->DragTop);
}

void TFrameMapElements::AddSelectedCaptionsAt()
{
    for (const auto &caption : m_page.Captions()->Items())
        if (caption->Selected())
            UndoStack.AddAt(std::make_unique<TUndoCaption>(caption.get()), caption->DragLeft, caption->DragTop);
}

void TFrameMapElements::AddSelectedParamsAt()
{
    // Boxes join the same open step as the buttons and captions, so one undo returns the whole
    // selection.
    const TParameterList *params = m_page.Params();
    for (int i = 0; i < params->Count(); ++i) {
        TParameter *box = params->Get(i);
        if (box->Selected())
            UndoStack.AddAt(std::make_unique<TUndoParam>(box), box->DragLeft, box->DragTop);
    }
}

// --- the element menus -----------------------------------------------------------

TMapButton *TFrameMapElements::PopupButton() const
{
    return OwnButton(m_page.PopupElement.data());
}

TMapCaption *TFrameMapElements::PopupCaption() const
{
    return OwnCaption(m_page.CaptionPopupElement.data());
}

void TFrameMapElements::ButtonPopupMenuPopup()
{
    // The count is of buttons only. Example: two selected show Align but not Distribute; three
    // show both.
    const int selected = m_page.Buttons()->SelectedCount();
    m_page.pmAlignButtonLeft->setVisible(selected > 1);
    m_page.pmBtnAllocate->setVisible(selected > 2);
    // A std::function converts to true only when an opener is installed.
    m_page.pmButtonProperty->setEnabled(bool(ButtonPropertiesOpener()));
}

void TFrameMapElements::CaptionPopupMenuPopup()
{
    const int selected = m_page.Captions()->SelectedCount();
    m_page.pmAlignCaptionLeft->setVisible(selected > 1);
    m_page.pmCapAllocate->setVisible(selected > 2);
    m_page.pmCapProperty->setEnabled(bool(CaptionPropertiesOpener()));
}

void TFrameMapElements::OpenButtonProperties(TMapButton *button)
{
    // Nothing opens without an owner form, or when the element is no longer in this page's list,
    // for example because it was taken off after the menu opened.
    QWidget *owner = FindOwnerForm(&m_page);
    if (!button || m_page.Buttons()->IndexOf(button) < 0 || !owner || !ButtonPropertiesOpener())
        return;
    ButtonPropertiesOpener()(owner, button);
}

void TFrameMapElements::OpenCaptionProperties(TMapCaption *caption)
{
    QWidget *owner = FindOwnerForm(&m_page);
    if (!caption || m_page.Captions()->IndexOf(caption) < 0 || !owner || !CaptionPropertiesOpener())
        return;
    CaptionPropertiesOpener()(owner, caption);
}

void TFrameMapElements::pmButtonPropertyClick()
{
    // PopupButton may be null; OpenButtonProperties checks for that.
    OpenButtonProperties(PopupButton());
}

void TFrameMapElements::pmCapPropertyClick()
{
    OpenCaptionProperties(PopupCaption());
}

void TFrameMapElements::pmButtonSizeClick()
{
    TMapButton *button = PopupButton();
    if (!button)
        return;
    // After framing, the button becomes the page's only current element; the current parameter and
    // caption are cleared.
    m_page.FrameElement(button->SpeedButton(), ssButton);
    m_page.CurrentParam = nullptr;
    m_page.CurrentButton = button;
    m_page.CurrentCaption = nullptr;
}

void TFrameMapElements::pmCapSizeClick()
{
    // A null PopupCaption leaves the frame as it is.
    if (TMapCaption *caption = PopupCaption())
        m_page.FrameCaption(caption);
}

void TFrameMapElements::pmButtonDeleteClick()
{
    // DeleteButton decides whether the selection or only this button goes.
    DeleteButton(PopupButton());
}

void TFrameMapElements::pmCaptionDeleteClick()
{
    DeleteCaption(PopupCaption());
}

void TFrameMapElements::pmButtonCopyClick()
{
    // A copy leaves the map untouched, so there is no SetModified and no undo step.
    if (const TMapButton *button = PopupButton())
        ButtonClipboard.TakeFrom(*button);
}

void TFrameMapElements::pmCapCopyClick()
{
    if (const TMapCaption *caption = PopupCaption())
        CaptionClipboard.TakeFrom(*caption);
}

// Cut is a copy followed by the deletion of that one element (never of the
// selection it may belong to), recorded as a step of its own: the element
// stays alive in the step, so the frame, a menu or an older step that still
// names it finds it hidden or finds nothing, and Ctrl+Z brings it back.
void TFrameMapElements::pmButtonCutClick()
{
    TMapButton *button = PopupButton();
    if (!button)
        return;
    ButtonClipboard.TakeFrom(*button);
    // The position is read while the button is still on the page; the undo entry records it.
    const int left = button->Left();
    const int top = button->Top();
    UndoStack.BeginStep(ukDelete);
    // The undo element takes ownership of the removed button and the page it came from, which
    // Restore later puts it back onto.
    UndoStack.AddAt(std::make_unique<TUndoButton>(TakeButton(button), &m_page), left, top);
    UndoStack.EndStep();
    m_page.ClearSelectionFrame();
    SetModified();
}

void TFrameMapElements::pmCapCutClick()
{
    TMapCaption *caption = PopupCaption();
    if (!caption)
        return;
    CaptionClipboard.TakeFrom(*caption);
    const int left = caption->Left();
    const int top = caption->Top();
    UndoStack.BeginStep(ukDelete);
    UndoStack.AddAt(std::make_unique<TUndoCaption>(TakeCaption(caption), &m_page), left, top);
    UndoStack.EndStep();
    m_page.ClearSelectionFrame();
    SetModified();
}

void TFrameMapElements::pmAlignButtonLeftClick()
{
    // The Left of the button under the menu, selected or not.
    const TMapButton *button = PopupButton();
    // Example: the menu opened on an unselected button at Left 40 with three buttons selected, so
    // all three align to 40. With one or none selected, nothing happens.
    if (button && m_page.Buttons()->SelectedCount() > 1)
        m_page.Buttons()->AlignSelectedLeft(button->Left());
}

void TFrameMapElements::pmAlignCaptionLeftClick()
{
    const TMapCaption *caption = PopupCaption();
    if (caption && m_page.Captions()->SelectedCount() > 1)
        m_page.Captions()->AlignSelectedLeft(caption->Left());
}

// A distribution is a change like any other: the project asks to be saved
// afterwards, as it does after the boxes were distributed.
void TFrameMapElements::pmBtnAllocateClick()
{
    // Short-circuit order: DistributeSelected runs only with a popup button and more than two
    // selected; the maps are marked modified only when it reports a change.
    if (PopupButton() && m_page.Buttons()->SelectedCount() > 2 && m_page.Buttons()->DistributeSelected())
        SetModified();
}

void TFrameMapElements::pmCapAllocateClick()
{
    if (PopupCaption() && m_page.Captions()->SelectedCount() > 2 && m_page.Captions()->DistributeSelected())
        SetModified();
}

// --- deleting and putting back ---------------------------------------------------

void TFrameMapElements::DeleteButton(TMapButton *button)
{
    // Only an element in this page's list is deleted; anything else leaves the stack and the page
    // untouched.
    if (!button || m_page.Buttons()->IndexOf(button) < 0)
        return;
    UndoStack.BeginStep(ukDelete);
    if (button->Selected()) {
        // Called inside the open step, so whatever the page's DeleteSelected records joins this
        // one ukDelete step.
        m_page.DeleteSelected();
    } else {
        const int left = button->Left();
        const int top = button->Top();
        UndoStack.AddAt(std::make_unique<TUndoButton>(TakeButton(button), &m_page), left, top);
    }
    UndoStack.EndStep();
    m_page.ClearSelectionFrame();
    SetModified();
}

void TFrameMapElements::DeleteCaption(TMapCaption *caption)
{
    if (!caption || m_page.Captions()->IndexOf(caption) < 0)
        return;
    UndoStack.BeginStep(ukDelete);
    if (caption->Selected()) {
        m_page.DeleteSelected();
    } else {
        const int left = caption->Left();
        const int top = caption->Top();
        UndoStack.AddAt(std::make_unique<TUndoCaption>(TakeCaption(caption), &m_page), left, top);
    }
    UndoStack.EndStep();
    m_page.ClearSelectionFrame();
    SetModified();
}

// Expects an open undo step from the caller. The loops run backwards because TakeButton removes
// from the list; with selected items at 1 and 3 of 4, taking 3 first leaves index 1 where it was.
void TFrameMapElements::DeleteSelected()
{
    TMapButtonList *buttons = m_page.Buttons();
    for (int i = buttons->Count() - 1; i >= 0; --i) {
        TMapButton *button = buttons->Get(i);
        if (!button->Selected())
            continue;
        const int left = button->Left();
        const int top = button->Top();
        UndoStack.AddAt(std::make_unique<TUndoButton>(TakeButton(button), &m_page), left, top);
        m_page.ClearSelectionFrame();
    }
    TMapCaptionList *captions = m_page.Captions();
    for (int i = captions->Count() - 1; i >= 0; --i) {
        TMapCaption *caption = captions->Get(i);
        if (!caption->Selected())
            continue;
        const int left = caption->Left();
        const int top = caption->Top();
        UndoStack.AddAt(std::make_unique<TUndoCaption>(TakeCaption(caption), &m_page), left, top);
        m_page.ClearSelectionFrame();
    }
}

// Returns null for an element not in this page's list. Otherwise every page field that names its
// control is cleared, so no later move, menu command or frame reaches an element that is off the
// page.
std::unique_ptr<TMapButton> TFrameMapElements::TakeButton(TMapButton *button)
{
    if (!button || m_page.Buttons()->IndexOf(button) < 0)
        return nullptr;
    QWidget *control = button->SpeedButton();
    if (control && m_page.MovingButton == control)
        m_page.MovingButton = nullptr;
    if (control && m_page.PopupElement == control)
        m_page.PopupElement = nullptr;
    if (m_page.CurrentButton == button)
        m_page.ClearSelectionFrame();
    // The element is deselected before it leaves, so it comes back unselected.
    button->SetSelected(false);
    if (control)
        control->hide();
    // Ownership passes to the caller, normally an undo element that keeps the button alive while
    // hidden.
    return m_page.Buttons()->Remove(button);
}

std::unique_ptr<TMapCaption> TFrameMapElements::TakeCaption(TMapCaption *caption)
{
    if (!caption || m_page.Captions()->IndexOf(caption) < 0)
        return nullptr;
    QWidget *control = caption->Label();
    if (control && m_page.MovingCaption == control)
        m_page.MovingCaption = nullptr;
    if (control && m_page.CaptionPopupElement == control)
        m_page.CaptionPopupElement = nullptr;
    if (m_page.CurrentCaption == caption)
        m_page.ClearSelectionFrame();
    caption->SetSelected(false);
    if (control)
        control->hide();
    return m_page.Captions()->Remove(caption);
}

TMapButton *TFrameMapElements::PutBackButton(std::unique_ptr<TMapButton> button)
{
    // The page's list takes ownership back; a null result leaves nothing to show.
    TMapButton *back = m_page.Buttons()->AddIfAbsent(std::move(button));
    if (back && back->SpeedButton())
        back->SpeedButton()->show();
    return back;
}

TMapCaption *TFrameMapElements::PutBackCaption(std::unique_ptr<TMapCaption> caption)
{
    TMapCaption *back = m_page.Captions()->AddIfAbsent(std::move(caption));
    if (back && back->Label())
        back->Label()->show();
    return back;
}

// ---------------------------------------------------------------------------
// TUndoMapElement

template <class E>
TUndoMapElement<E>::TUndoMapElement(E *element)
{
    // With a null element the Id stays 0, so Element never finds anything and SameAs never
    // matches.
    if (!element)
        return;
    m_id = element->Id();
    // m_page is a QPointer, so it turns null if the page is destroyed.
    if (const TMapItem *map = MapOf(element))
        m_page = map->Frame();
}

template <class E>
TUndoMapElement<E>::TUndoMapElement(std::unique_ptr<E> removed, TFrameMap *page)
    : m_page(page)
    , m_held(std::move(removed))
{
    // An empty unique_ptr leaves the Id at 0.
    if (m_held)
        m_id = m_held->Id();
}

// A held element goes with the step; its controls, still on its page's
// canvas, go with it (or are already gone with the canvas).
template <class E>
TUndoMapElement<E>::~TUndoMapElement() = default;

template <class E>
E *TUndoMapElement<E>::Element() const
{
    // A held element is returned first. Otherwise every call searches all maps by Id, so no raw
    // pointer is kept across the element leaving a list.
    if (m_held)
        return m_held.get();
    return FindOnAnyMap<E>(m_id);
}

template <class E>
bool TUndoMapElement<E>::GetPos(int &left, int &top) const
{
    const E *element = Element();
    // An element without a control reports no position; the caller gets false.
    if (!element || !element->Control())
        return false;
    left = element->Left();
    top = element->Top();
    return true;
}

template <class E>
void TUndoMapElement<E>::SetPos(int left, int top)
{
    E *element = Element();
    if (!element)
        return;
    element->SetPos(left, top);
    // The page that shows the moved element becomes active.
    ActivateMap(MapOf(element));
    SetModified();
}

template <class E>
void TUndoMapElement<E>::Restore()
{
    // Nothing is restored when the element is not held, because it is already on a map, or when
    // its page is gone or no longer in MapsList.
    if (!m_held || !m_page)
        return;
    TFrameMap *page = m_page.data();
    const TMapItem *map = MapsList.FindByFrame(page);
    if (!map)
        return;
    ActivateMap(map);
    // m_held is empty afterwards: Holds() is false, Element falls back to the Id search, and a
    // second Restore does nothing.
    PutBack(*page, std::move(m_held));
    SetModified();
}

template <class E>
void TUndoMapElement<E>::Remove()
{
    // An element already held is not taken twice.
    if (m_held)
        return;
    E *element = Element();
    const TMapItem *map = MapOf(element);
    TFrameMap *page = map ? map->Frame() : nullptr;
    if (!page)
        return;
    // TakeFrom returns null when the element is not in that page's list; the step then stays as it
    // was.
    m_held = TakeFrom(*page, element);
    if (!m_held)
        return;
    // The page is remembered so Restore returns the element to the same page.
    m_page = page;
    page->ClearSelectionFrame();
    SetModified();
    ActivateMap(map);
}

template <class E>
bool TUndoMapElement<E>::SameAs(const TUndoElement &other) const
{
    // Matches need the same kind and the same nonzero Id; a button and a caption never match, even
    // with equal Ids.
    const auto *same = dynamic_cast<const TUndoMapElement<E> *>(&other);
    return same && m_id != 0 && same->m_id == m_id;
}

// The template's members are defined in this file; these explicit instantiations pair with the
// extern declarations that other files use.
template class TUndoMapElement<TMapButton>;
template class TUndoMapElement<TMapCaption>;
