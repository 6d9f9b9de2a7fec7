#pragma once

// The map page's side of its buttons and captions: one TFrameMapElements per
// map page (TFrameMap::Elements(), made and owned by the page). The page
// keeps the two lists, the selection frame and the fields of the gestures
// (MovingButton, PopupElement, ElementGrabPoint, ...); this unit creates the
// elements, answers the mouse on them, carries out the commands of the two
// element menus and deletes, cuts and puts back elements with undo.
//
//   pmCreateButtonClick / pmCreateTextClick   a new element at MousePoint,
//                                  one ukCreate step each
//   Button..., Caption...MouseDown/Move/Up    run a button's actions, toggle
//                                  the selection, move the element or the
//                                  whole selection (one ukMove step)
//   DeleteButton / DeleteCaption   one ukDelete step: the whole selection
//                                  when the element is selected, else it alone
//   pmButtonCutClick / pmCapCutClick   copy, then that element alone off the
//                                  page as a ukDelete step of its own
//   TUndoButton / TUndoCaption     a button or caption in an undo step
//
// No element is destroyed here: one taken off the page lives on, hidden, in
// the undo step that took it, and goes when that step is dropped.
//
// User-interface thread only.

#include <QObject>
#include <QPoint>
#include <QPointer>

#include <functional>
#include <memory>

#include "maps/Unstack.h"

class QWidget;
class TFrameMap;
class TMapButton;
class TMapCaption;
class TMapElementControl;

class TFrameMapElements : public QObject
{
    Q_OBJECT

public:
    // Connects the page's element menus and its two create commands. The
    // page owns it and outlives it.
    explicit TFrameMapElements(TFrameMap &page);

    // --- creating (the background menu) -----------------------------------------
    // "Создать кнопку ...": a button captioned "Кнопка" at the page's
    // MousePoint, wired, taking ButtonClipboard when it holds a button,
    // unselected; maps modified; one ukCreate step.
    TMapButton *pmCreateButtonClick();
    // "Создать текст ...": the same for a caption "Новый текст", which takes
    // CaptionClipboard once.
    TMapCaption *pmCreateTextClick();

    // The page's mouse handlers for the element's control (once only) and,
    // for a button, the pictures of ImageList24.
    void WireButton(TMapButton *button);
    void WireCaption(TMapCaption *caption);

    // --- the mouse (positions in the control's own coordinates) -----------------
    // Right: the button menu at the pointer. Middle, or left with Shift:
    // the selection toggled. Left on an unselected button without Ctrl: its
    // actions run when it has any (TFrameMap::RunButtonActions), nothing
    // else. Otherwise a move of the button, or of the whole selection when
    // the button is selected, begins.
    void ButtonMouseDown(TMapElementControl *control, Qt::MouseButton which, Qt::KeyboardModifiers modifiers,
                         QPoint pos);
    // The moving button follows the pointer (the whole selection with it); a
    // move whose left button was released elsewhere ends here.
    void ButtonMouseMove(TMapElementControl *control, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers,
                         QPoint pos);
    // Ends the move: one ukMove step of what moved; none when nothing did.
    void ButtonMouseUp(TMapElementControl *control, Qt::MouseButton which, Qt::KeyboardModifiers modifiers,
                       QPoint pos);
    // As for buttons, but a caption has no actions: a left press starts a
    // move, unless it comes within 999 ms of the press that started the last
    // caption move, or Ctrl is held; then the caption's properties open.
    void CaptionMouseDown(TMapElementControl *control, Qt::MouseButton which, Qt::KeyboardModifiers modifiers,
                          QPoint pos);
    void CaptionMouseMove(TMapElementControl *control, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers,
                          QPoint pos);
    void CaptionMouseUp(TMapElementControl *control, Qt::MouseButton which, Qt::KeyboardModifiers modifiers,
                        QPoint pos);

    // --- the element menus --------------------------------------------------------
    // "Выровнять" shown with more than one selected element of the menu's
    // kind, "Распределить" with more than two; "&Свойства" enabled while a
    // properties opener is installed.
    void ButtonPopupMenuPopup();
    void CaptionPopupMenuPopup();
    // The button of PopupElement, the caption of CaptionPopupElement; none
    // when the control is no longer one of this page's.
    TMapButton *PopupButton() const;
    TMapCaption *PopupCaption() const;

    void pmButtonPropertyClick();
    // Frames the button for resizing with the corner handles (Tag 3).
    void pmButtonSizeClick();
    void pmButtonDeleteClick();
    void pmButtonCopyClick();
    void pmButtonCutClick();
    void pmAlignButtonLeftClick();
    // Marks the maps modified when a button moved.
    void pmBtnAllocateClick();
    void pmCapPropertyClick();
    // Frames the caption (TFrameMap::FrameCaption).
    void pmCapSizeClick();
    void pmCaptionDeleteClick();
    void pmCapCopyClick();
    void pmCapCutClick();
    void pmAlignCaptionLeftClick();
    void pmCapAllocateClick();

    // The properties of the element through the installed opener; nothing
    // while none is installed or the element is not one of this page's.
    void OpenButtonProperties(TMapButton *button);
    void OpenCaptionProperties(TMapCaption *caption);

    // --- deleting and putting back --------------------------------------------------
    // One ukDelete step: the whole selection of the page when the element is
    // selected, else the element alone; the selection frame cleared, the
    // maps modified. None, or an element of another page, does nothing.
    void DeleteButton(TMapButton *button);
    void DeleteCaption(TMapCaption *caption);
    // Every selected button, then every selected caption, from the last to
    // the first, taken off the page into the open undo step.
    void DeleteSelected();
    // Takes the element off the page: out of its list, deselected, hidden,
    // no longer moved, framed or under a menu. None when it is not here.
    std::unique_ptr<TMapButton> TakeButton(TMapButton *button);
    std::unique_ptr<TMapCaption> TakeCaption(TMapCaption *caption);
    // Puts an element taken off back onto the page, shown.
    TMapButton *PutBackButton(std::unique_ptr<TMapButton> button);
    TMapCaption *PutBackCaption(std::unique_ptr<TMapCaption> caption);

    // --- moving the selection together ------------------------------------------------
    // DragLeft, DragTop of every selected button and caption := where it is.
    void RememberSelectedPositions();
    // One entry in the open undo step for every selected button (captions)
    // with its remembered start position, in list order.
    void AddSelectedButtonsAt();
    void AddSelectedCaptionsAt();

private:
    TMapButton *OwnButton(const QObject *control) const;
    TMapCaption *OwnCaption(const QObject *control) const;
    // A move begins: the element's start position, and when it is selected
    // those of the whole selection, are remembered; grab is the pointer's
    // place inside the control.
    void StartMove(TMapButton *button, QPoint grab);
    void StartMove(TMapCaption *caption, QPoint grab);
    // The selection (or the element alone) moves by the pointer's distance
    // from the grab point; false when the move is over.
    template <class E>
    bool FollowPointer(E *element, Qt::MouseButtons buttons, QPoint pos);
    void EndButtonMove();
    void EndCaptionMove();
    // An entry in the open undo step for every selected parameter box with
    // its remembered start position.
    void AddSelectedParamsAt();

    TFrameMap &m_page;
};

// The properties dialog of a button or a caption, modal, owned by owner.
// While none is installed "&Свойства" of the element menus is disabled and
// the presses that would open the dialog open nothing.
using TButtonPropertiesOpener = std::function<void(QWidget *owner, TMapButton *button)>;
using TCaptionPropertiesOpener = std::function<void(QWidget *owner, TMapCaption *caption)>;
void SetButtonPropertiesOpener(TButtonPropertiesOpener opener);
void SetCaptionPropertiesOpener(TCaptionPropertiesOpener opener);

// A button or caption in an undo step. It finds its element again by the
// element's Id (unique in the program's run) among the elements of all maps,
// or holds the element itself while it is off its map (deleted, cut, or its
// creation undone); a held element is destroyed with the step that holds it.
// A held element's control stays, hidden, on its own page's canvas and only
// ever returns to that page; the page empties the undo stack before its
// canvas goes.
template <class E>
class TUndoMapElement : public TUndoElement
{
public:
    // An element that stands on a map.
    explicit TUndoMapElement(E *element);
    // An element just taken off page (the delete and cut commands).
    TUndoMapElement(std::unique_ptr<E> removed, TFrameMap *page);
    ~TUndoMapElement() override;

    // The element, wherever it is; none when it no longer exists.
    E *Element() const;
    quint64 Id() const { return m_id; }
    bool Holds() const { return bool(m_held); }

    bool GetPos(int &left, int &top) const override;
    void SetPos(int left, int top) override;
    bool CheckRestore() override { return true; }
    void Restore() override;
    void Remove() override;
    bool SameAs(const TUndoElement &other) const override;

private:
    quint64 m_id = 0;
    QPointer<TFrameMap> m_page;
    std::unique_ptr<E> m_held;
};

using TUndoButton = TUndoMapElement<TMapButton>;
using TUndoCaption = TUndoMapElement<TMapCaption>;

extern template class TUndoMapElement<TMapButton>;
extern template class TUndoMapElement<TMapCaption>;
