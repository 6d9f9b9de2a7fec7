#pragma once

// The page of one map (TFrameMap): a scroll area whose canvas holds the
// background picture and every element of the map, the selection frame, the
// page's popup menus, the map's controllers and its polling thread.
//
// API in brief (user-interface thread only):
//   new TFrameMap(sheet)      made by TMapItem on its tab sheet, which it fills
//                             (put into the sheet's layout, made when missing)
//   Plcs()                    the map's controllers (TPlcList)
//   Thread()                  the map's TMapThread, none until the first
//                             RestartMapThread; Thread()->Tasks() takes tasks
//   RestartMapThread()        stops and joins the old thread, then a new one
//                             with one session per controller, started
//   SetBackground(name, s)    background from the project's "Pictures"
//   EndRubberBand(), FrameElement(control, tag), ClearSelectionFrame()
//   SetMapThreadSetup(fn)     runs on every new thread before it starts (the
//                             main window: local interface, result routing)
//   SetPictureChooser(fn)     the picture library's chooser for the
//                             background command
//   CreatePlc(ip, type)       the new-controller dialog; the controller is
//                             placed at MousePoint
//   CreatePlcAtFreePlace(ip, type)  the same for the search windows' "add
//                             found controller" commands: from MousePoint
//                             down, then right, past the elements there
//   PopupComponent            the icon the controller menu was opened on;
//                             every controller command acts on its
//                             controller, found again when it acts
//   SetDevEnvOpener(fn)       what a Ctrl press, a double click and the menu
//                             do to open a controller's development
//                             environment (tests replace it)
//   TUndoPlc                  a controller in an undo step (maps/Unstack.h)
//   Params()                  the map's parameter boxes (TParameterList)
//   NewParam(), Add...Param(...), AddDraggedValue(x, y)
//                             make boxes (one ukCreate undo step each); the
//                             Add...Param commands put the box at the first
//                             free place from 10, 10 (maps/Mapplace.h)
//   RequestParamValues()      the per-second refresh: one read task per
//                             active, reachable box on the map thread of its
//                             controller's map; local values at once
//   EditParamSetPoint(box)    the set point dialog, then the write
//   DeleteParam(box), DeleteSelected(), DeleteCurrentParam()
//   SetParamPropertiesOpener(fn)  the parameter properties window
//   TUndoParam                a parameter box in an undo step
//   Buttons(), Captions()     the map's buttons and captions; Elements()
//                             creates them, answers the mouse and the element
//                             menus (maps/Ufrmapelem.h)
//   WireButtonEvents()        after buttons were added to Buttons() (the map
//                             file, the FBD window's command)
//   DeleteButton/Caption(e), DeleteCurrentButton/Caption(), FrameCaption(c)
// The page stops and joins its thread before it frees anything the thread
// might still look at; the thread never waits for the user interface.
//
// Where TFrameMap's parts live: Ufrmap.cpp (construction, controls, event
// routing, the installed openers, the map thread's life), Ufrmapcanvas.cpp
// (canvas, background picture), Ufrmapselect.cpp (selection frame, rubber
// band, handles, free places), Ufrmapplcs.cpp (controllers, TUndoPlc),
// Ufrmapplcmenu.cpp (the controller menu's commands), Ufrmapparams.cpp
// (parameter boxes, TUndoParam), Ufrmapvalues.cpp (reading and writing the
// boxes' values), Ufrmapdrag.cpp (dragging icons and boxes, dropped values),
// Ufrmapmenus.cpp (building the menus, the box menu), Ufrmapelements.cpp
// (buttons and captions, handed on to Ufrmapelem.cpp); what they share
// privately is in Ufrmapinternal.h.

#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

#include "maps/Deferreddrag.h"
#include "maps/Unstack.h"
#include "params/Paramhost.h"
#include "params/Paramproject.h"
#include "plc/Plc.h"

class QAction;
class QMenu;
class QScrollArea;
class QTimer;
class TMapButton;
class TMapButtonList;
class TMapCaption;
class TMapCaptionList;
class TMapElement;
class TMapTaskQueue;
class TMapThread;
class TCScriptVar;
class TFrameMapElements;
class TParameter;
class TParameterList;
class TPlcIcon;

// The page's canvas: the scroll area's widget. It grows to hold every child
// control and always fills at least the visible area, so the background menu
// opens anywhere on the page.
class TMapCanvas : public QWidget
{
    Q_OBJECT
public:
    explicit TMapCanvas(QWidget *parent = nullptr);
    // The smallest size that holds every visible child and fills minimum.
    void UpdateExtent(QSize minimum);

signals:
    // A child moved, was resized, shown or hidden (child), or left (none).
    void ChildGeometryChanged(QWidget *child);

protected:
    void childEvent(QChildEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// The background picture (`Image1`). Auto size: the widget takes the
// picture's natural size. Otherwise the picture is drawn in its proportion
// inside the widget's bounds, from the top left corner.
class TMapImage : public QWidget
{
    Q_OBJECT
public:
    explicit TMapImage(QWidget *parent = nullptr);

    const QPixmap &Picture() const { return m_picture; }
    void SetPicture(const QPixmap &picture);
    void ClearPicture() { SetPicture(QPixmap()); }
    bool AutoSize() const { return m_autoSize; }
    void SetAutoSize(bool on);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_picture;
    bool m_autoSize = true;
};

// The selection frame (`ShapeSelect`, blue dotted rectangle) and its corner
// handles (9 x 9 light-blue discs). Tag: see TFrameMap.
class TMapShape : public QWidget
{
    Q_OBJECT
public:
    enum TKind { Frame, Handle };
    TMapShape(TKind kind, QWidget *parent = nullptr);
    int Tag = 0;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TKind m_kind;
};

// Tag of ShapeSelect: what the selection frame shows.
enum TShapeState : int {
    ssNone = 0,
    ssRubberBand = 1,
    ssParam = 2,
    ssButton = 3,
    ssCaption = 4,
};

// Elements framed by ShapeSelect are never resized below this many pixels
// in width or height, however far a corner handle is dragged.
constexpr int kMinFramedElementSize = 8;

// Height of a new parameter box from the stored "Param"/"Height": brought
// into 10..100.
int ParamHeightFromSetting(int stored);
// Header of an input or output box from the channel's title: blanks and
// control characters are skipped, a ":" ends it, characters above 'z' (the
// Cyrillic letters among them) are dropped.
QString ParamInOutHeader(QStringView title);

class TFrameMap : public QWidget, public TPlcHost, public TParamHost, public TValuePage
{
    Q_OBJECT

public:
    explicit TFrameMap(QWidget *owner);
    // Stops and joins the map thread first, then frees the controllers, then
    // the controls.
    ~TFrameMap() override;

    // --- controls (objectName = member name) ------------------------------------
    QScrollArea *ScrollBox1 = nullptr;
    TMapCanvas *Canvas = nullptr;       // the scroll area's widget: parent of every element
    TMapImage *Image1 = nullptr;
    TMapShape *ShapeSelect = nullptr;
    TMapShape *ImageLT = nullptr;
    TMapShape *ImageRT = nullptr;
    TMapShape *ImageLB = nullptr;
    TMapShape *ImageRB = nullptr;

    QMenu *PopupMenuMain = nullptr;
    QAction *mCreatePLC = nullptr;
    QAction *pmSelPict = nullptr;
    QAction *mPictureScale = nullptr;
    QAction *pmCreateParam = nullptr;
    QAction *pmCreateButton = nullptr;
    QAction *pmCreateText = nullptr;

    QMenu *PopupMenuPlc = nullptr;
    QAction *pmDevelop = nullptr;
    QAction *pmProperty = nullptr;
    QAction *pmVars = nullptr;
    QAction *pmFbdWp = nullptr;
    QAction *pmLmsProperties = nullptr;
    QAction *pmWriteProg = nullptr;
    QAction *pmWeb = nullptr;
    QAction *pmImport = nullptr;
    QAction *mFbdVersion = nullptr;
    QMenu *pmFbdParams = nullptr;
    QAction *pmFbdNtp = nullptr;
    QAction *pmUserTable = nullptr;
    QAction *pmFilter = nullptr;
    QAction *pmFbdNetVars = nullptr;
    QAction *pmFbdEvents = nullptr;
    QAction *pmPlcDelete = nullptr;
    QAction *pmReadflash = nullptr;
    QAction *pmMoveToMap = nullptr;
    QAction *pmUpdateParams = nullptr;

    QMenu *PopupMenuParam = nullptr;
    QAction *pmParamProperties = nullptr;
    QAction *pmParamDel = nullptr;
    QAction *pmChangeParam = nullptr;
    QAction *pmParamLeftAlign = nullptr;
    QAction *pmAllocate = nullptr;

    QMenu *ButtonPopupMenu = nullptr;
    QAction *pmButtonProperty = nullptr;
    QAction *pmButtonSize = nullptr;
    QAction *pmButtonDelete = nullptr;
    QAction *pmButtonCopy = nullptr;
    QAction *pmButtonCut = nullptr;
    QAction *pmAlignButtonLeft = nullptr;
    QAction *pmBtnAllocate = nullptr;

    QMenu *CaptionPopupMenu = nullptr;
    QAction *pmCapProperty = nullptr;
    QAction *pmCapSize = nullptr;
    QAction *pmCaptionDelete = nullptr;
    QAction *pmCapCopy = nullptr;
    QAction *pmCapCut = nullptr;
    QAction *pmAlignCaptionLeft = nullptr;
    QAction *pmCapAllocate = nullptr;

    // --- state of the mouse gestures that edit the map ---------------------------
    // Pointer position inside the icon or box at the press that began a drag.
    QPoint DragGrab;
    // Last pointer position over the background, canvas coordinates: new
    // controllers, buttons and captions are placed there.
    QPoint MousePoint;
    bool DragCancel = false;
    QPoint RubberStart;
    // Tag (1..4) of the corner handle being dragged, 0 when none.
    int ActiveHandle = 0;
    // The element framed by ShapeSelect; at most one is set, matching its Tag.
    TParameter *CurrentParam = nullptr;
    TMapButton *CurrentButton = nullptr;
    TMapCaption *CurrentCaption = nullptr;
    QPointer<QWidget> MovingButton;
    QPointer<QWidget> PopupElement;
    QPoint ElementGrabPoint;
    QPoint ShapeGrab;
    QPointer<QWidget> CaptionPopupElement;
    QPointer<QWidget> MovingCaption;
    // The control on which PopupMenuPlc was opened (a controller icon).
    QPointer<QWidget> PopupComponent;
    // The box on which PopupMenuParam was opened.
    QPointer<QWidget> ParamPopupComponent;
    std::uint32_t LastCaptionPress = 0;
    std::uint32_t LastShapeClick = 0;

    // --- the map -----------------------------------------------------------------
    TPlcList *Plcs() const { return m_plcs.get(); }
    // File name of the picture Image1 shows; empty when none.
    const QString &PictureName() const { return m_pictureName; }
    TMapThread *Thread() const { return m_thread.get(); }

    // Stops and joins the thread (its queued tasks are dropped), then starts
    // a new one with one session per controller, in list order.
    void RestartMapThread();
    // One controller joins or leaves the running thread (started when the
    // map had none); the other controllers' sessions stay as they are.
    void AddPlcSession(TPlc *plc);
    void RemovePlcSession(const QString &ip);
    // Stops and joins the thread; none afterwards.
    void StopMapThread();

    // The background: the file name in the project's "Pictures" folder and
    // the scale in percent (outside (0, 1000]: natural size). A missing file
    // or an empty name clears it (true); false only when the file exists but
    // cannot be read (cleared too).
    bool SetBackground(const QString &name, double scale);

    // --- selection frame -------------------------------------------------------
    // Frames control: ShapeSelect takes its bounds widened by one pixel to the
    // left and top (left - 1, top - 1, width + 1, height + 1), shown with its
    // handles and in front; Tag := tag. The current-element fields are the
    // caller's.
    void FrameElement(QWidget *control, int tag);
    // Handles at the frame's corners (centred), then shown or hidden.
    void ShowCornerHandles(bool visible);
    // Frame and handles hidden, Tag 0, the current-element fields cleared.
    void ClearSelectionFrame();
    // Ends a rubber band (Tag 1): selects the elements inside, or frames the
    // one element it holds; a band under 8 pixels selects nothing.
    void EndRubberBand();

    // --- buttons and captions ---------------------------------------------------
    // The map's buttons and captions; their controls lie on Canvas.
    TMapButtonList *Buttons() const { return m_buttons.get(); }
    TMapCaptionList *Captions() const { return m_captions.get(); }
    // The page's side of them: creating, the mouse, the element menus,
    // deleting and cutting (maps/Ufrmapelem.h).
    TFrameMapElements *Elements() const { return m_elements.get(); }
    // Every button's speed button gets the page's mouse handlers (once) and
    // the pictures of ImageList24; called after the buttons were loaded and
    // by whoever adds a button to the list (with its own ukCreate step).
    void WireButtonEvents();
    // Every caption's label gets the page's mouse handlers (once).
    void WireCaptionEvents();
    // A left click on an unselected button that has actions. Running the
    // actions comes with its own unit; until then a click runs nothing.
    void RunButtonActions(TMapButton *button);
    // One ukDelete step: the page's whole selection when the element is
    // selected, else the element alone (kept alive by the step); then the
    // selection frame is cleared and the maps marked modified.
    void DeleteButton(TMapButton *button);
    void DeleteCaption(TMapCaption *caption);
    // DeleteButton on CurrentButton, then CurrentButton := none; the same
    // for the caption.
    void DeleteCurrentButton();
    void DeleteCurrentCaption();
    // Frames the caption (Tag 4) with its handles; none hides the frame.
    // CurrentCaption := caption, the other current fields none.
    void FrameCaption(TMapCaption *caption);
    // FrameCaption again when the caption is the framed one, so the frame
    // follows its new size; otherwise nothing.
    void RefreshCaptionFrame(TMapCaption *caption);
    // Selected boxes, buttons and captions together.
    int SelectedElementCount() const;

    // --- placing what another window adds ---------------------------------------
    // The part of the canvas the scroll area shows, canvas coordinates.
    QRect VisibleCanvasRect() const;
    // FindFreePlace (maps/Mapplace.h) among the page's controller icons,
    // boxes, buttons and captions, except (the element being placed, a
    // TPlc, TParameter or TMapElement), within VisibleCanvasRect.
    QPoint FreePlaceFor(QSize size, QPoint start, const void *except = nullptr) const;
    // The element moves to FreePlaceFor(its size, start, itself); the
    // caller records the undo step. Nothing for none. PlaceNewElement is for
    // the FBD window's set point button.
    void PlaceNewParam(TParameter *box, QPoint start = QPoint(10, 10));
    void PlaceNewElement(TMapElement *element, QPoint start = QPoint(10, 10));
    void PlaceNewPlc(TPlc *plc, QPoint start);

    // --- parameter boxes -----------------------------------------------------------
    TParameterList *Params() const { return m_params.get(); }

    // A new empty box at 10, 10, 200 wide and "Param"/"Height" high (10..100,
    // default 20), as one ukCreate undo step; the maps are marked modified.
    TParameter *NewParam();
    // NewParam, then the box is filled for its kind (controller link, copied
    // record, header, kind, hint) and repainted. A controller given as none
    // leaves the box without link. The windows' "Добавить параметр на карту"
    // commands call them: the filled box then goes to the first free place
    // of the visible page from 10, 10 (PlaceNewParam), so a second box never
    // hides the first.
    TParameter *AddControlPointParam(TPlc *plc, const TControlPoint &point, int index);
    // point.Index is the set point's number.
    TParameter *AddSetPointParam(TPlc *plc, const TSetPoint &point);
    TParameter *AddNetVarParam(int index, int group, const QString &name) override;
    TParameter *AddCScriptVarParam(TPlc *plc, const TCScriptVar &var) override;
    TParameter *AddPlcInOutParam(TPlc *plc, TIoChannel channel, const QString &title) override;
    TParameter *AddLmrItemParam(TPlc *plc, const TLmrItem &item);
    // The value held in ValueDrag as a new box at (x, y), canvas
    // coordinates: where it was dropped, whatever stands there. Nothing for
    // an unknown kind, or when the dragged value's controller no longer
    // exists (every kind but the network variable needs one).
    void AddDraggedValue(int x, int y) override;
    QWidget *DropCanvas() const override;

    // One step of the per-second refresh: a read task for every active box
    // of a kind a map thread reads whose controller is reachable, put on the
    // map thread of the page that holds the controller (which may be another
    // map's); boxes whose source was lost, set points without a number and
    // boxes whose last read is still outstanding get none. Network variables
    // and inputs and outputs take their values from memory at once.
    void RequestParamValues();
    // The set point dialog for a set point box whose controller is reachable
    // and whose number is known; on OK the value is written through the map
    // thread of the controller's map: two registers at 0x2800 + 2 x number,
    // the float's low word first. Nothing for any other box.
    void EditParamSetPoint(TParameter *box);

    // One ukDelete undo step: the whole selection when the box is selected,
    // else the box alone (kept alive by the step). None does nothing.
    void DeleteParam(TParameter *box);
    // Takes every selected box off the page into the open undo step (the
    // caller opens and closes the ukDelete step).
    void DeleteSelected();
    // DeleteParam on CurrentParam, then CurrentParam := none.
    void DeleteCurrentParam();
    // A selected box moves with the whole selection; an unselected one
    // alone. The maps are marked modified.
    void MoveParamBy(TParameter *box, int dx, int dy);
    // The box of PopupMenuParam when it is one of this page; none otherwise.
    TParameter *PopupParam() const;
    // Takes the box off the page (for the undo stack): hidden, without
    // parent, no longer dragged or framed. None when it is not here.
    std::unique_ptr<TParameter> TakeParam(TParameter *box);

    void ResolveParamPlcs();
    void ApplyPlcIp(TPlc *plc);
    void ApplyPlcActive(TPlc *plc);
    void RelinkControlPoints(TPlc *plc, const TControlPointList &points);
    void RelinkSetPoints(TPlc *plc, const TSetPointList &points);
    void RelinkCScriptVars(TPlc *plc, const TCScriptVarList &vars);

    // Box events (TParameter's signals; positions in the box's coordinates).
    // A left press starts a deferred drag that begins after 5 pixels of
    // movement with the button held; Shift or the middle button toggles the
    // selection; Ctrl+left acts as a double click.
    void ParamMouseDown(TParameter *box, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);
    void ParamMouseMove(TParameter *box, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, QPoint pos);
    void ParamMouseUp(TParameter *box, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);
    // A set point box: EditParamSetPoint; any other: its properties window.
    void ParamDblClick(TParameter *box);
    void ParamContextMenu(TParameter *box, QPoint globalPos);
    // The end of a box's drag: one ukMove step with the start positions of
    // the box, or of the whole selection when the box is selected.
    void ParamEndDrag(TParameter *box);

    // --- rubber band, corner handles and the frame (canvas coordinates) -----------
    void ScrollBox1MouseDown(Qt::MouseButton button, QPoint pos);
    void ScrollBox1MouseMove(QPoint pos);
    void ScrollBox1MouseUp();
    void ImageLTMouseDown(TMapShape *handle);
    // pos relative to the handle.
    void ImageLTMouseMove(TMapShape *handle, QPoint pos);
    void ImageLTMouseUp();
    // pos relative to the frame.
    void ShapeSelectMouseDown(QPoint pos);
    // A framed button or caption (Tag 3, 4) moves with the frame while the
    // left button is held; a framed box does not. No undo step.
    void ShapeSelectMouseMove(QPoint pos, Qt::MouseButtons buttons);

    // --- controllers -------------------------------------------------------------
    // The new-controller dialog (TFormPlc). ipText, when not empty, replaces
    // the proposed address; type 0, 1 or 2 chooses the kind, any other value
    // leaves the dialog's choice. On OK a controller with an address that is
    // not on this map yet is made at MousePoint, gets its session in the map
    // thread and an undo step. Returns it; none when nothing was made.
    TPlc *CreatePlc(const QString &ipText, int type);
    // CreatePlc for the search windows' "Добавить PLC": the new controller's
    // icon then goes to the first free place of the visible page from
    // MousePoint, where a controller of the page's own menu would stand.
    TPlc *CreatePlcAtFreePlace(const QString &ipText, int type);
    // The development environment of the controller (SetDevEnvOpener).
    void OpenDevelopmentEnvironment(TPlc *plc);
    // The controller of PopupComponent when it is one of this page; none
    // otherwise (also when it was deleted meanwhile).
    TPlc *PopupPlc() const;

    // --- menu handlers ----------------------------------------------------------
    void pmSelPictClick();
    void mPictureScaleClick();
    void mCreatePLCClick();
    // Shows the controller menu's items for the kind of PopupPlc().
    void PopupMenuPlcPopup();
    void pmDevelopClick();
    void pmPropertyClick();
    // The controller's FBD window (SetFbdWindowOpener).
    void pmFbdWpClick();
    // The controller's KOR values window (SetKorWindowOpener).
    void pmLmsPropertiesClick();
    // The Z-urirez variables window of the controller (params/Ufcscriptvars.h).
    void pmVarsClick();
    void pmWriteProgClick();
    // "Файлы ...": the source files of the controller (maps/Ufimportfiles.h).
    void pmImportClick();
    void pmWebClick();
    void mFbdVersionClick();
    void pmFbdNtpClick();
    void pmUserTableClick();
    void pmFilterClick();
    // The scheme's network variables and its events windows of the
    // controller (SetFbdNetVarsOpener, SetFbdEventsOpener).
    void pmFbdNetVarsClick();
    void pmFbdEventsClick();
    void pmPlcDeleteClick();
    void pmReadflashClick() {}
    void pmMoveToMapClick();
    void pmUpdateParamsClick();
    void PopupMenuParamPopup();
    void pmParamPropertiesClick();
    void pmParamDelClick();
    void pmChangeParamClick();
    void pmParamLeftAlignClick();
    void pmAllocateClick();

    // --- TPlcHost ---------------------------------------------------------------
    std::unique_ptr<TPlcIconView> CreatePlcIcon() override;
    QString MapFolderPath() const override;
    int PlcIconStyle() const override;
    void AddSetCVarArea(TPlc *plc, std::uint32_t start, std::uint16_t length) override;

    // --- TParamHost --------------------------------------------------------------
    QWidget *ParamParent() override;
    void WireParam(TParameter *box) override;
    TPlc *FindPlcByIp(const QString &ip) const override;
    TPlc *FindPlcById(std::uint64_t id) const override;
    void SetMapsModified() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void CreateControls();
    void CreateMenus();
    void PopupMenuMainPopup();
    void ScrollBox1ContextMenu(const QPoint &pos);
    void UpdateCanvasExtent();
    // A child of the canvas changed: the canvas grows at once to hold it;
    // the full extent (which may also shrink) is worked out once the events
    // of the moment are done, so that a thousand boxes changing their width
    // in one refresh cost one pass over the children, not a thousand.
    void CanvasChildChanged(QWidget *child);
    void ShowBackgroundError(const QString &name);
    // The control of the framed button (Tag 3) or caption (Tag 4) while it
    // is one of this page's; none otherwise.
    QWidget *FramedElementControl() const;

    // Controller icon events. A press starts a deferred drag that begins
    // after 5 pixels of movement with the left button held; while it lasts
    // the point where the icon was grabbed (DragGrab) stays under the
    // pointer. Positions are in the icon's coordinates.
    void PlcMouseDown(TPlcIcon *icon, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);
    void PlcMouseMove(TPlcIcon *icon, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, QPoint pos);
    void PlcMouseUp(TPlcIcon *icon, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);
    void PlcDblClick(TPlcIcon *icon);
    void PlcContextMenu(TPlcIcon *icon, QPoint globalPos);
    // The end of an icon's drag: an undo step with the position where it
    // began (dropped there when the icon stands where it began).
    void PlcEndDrag(TPlcIcon *icon);
    // The box is one of this page's.
    bool IsOwnParam(const TParameter *box) const;
    // The properties window of the box, non-modal, through the installed
    // opener; it closes when the box is destroyed.
    void OpenParamProperties(TParameter *box);
    // Queues the set point write on the map thread of the controller's map;
    // nothing when the controller is gone or the register lies past 0xFFFF.
    void WriteSetPoint(std::uint64_t plcId, int index, quint32 raw);

    // The page's map thread's task queue; none while the page has no thread.
    TMapTaskQueue *Tasks() const;
    // Saves the project through the main window; the maps stay marked
    // modified unless it succeeded.
    void SaveProjectAfterChange();

    std::unique_ptr<TPlcList> m_plcs;
    QString m_pictureName;
    std::unique_ptr<TMapThread> m_thread;
    std::unique_ptr<TParameterList> m_params;
    std::unique_ptr<TMapButtonList> m_buttons;
    std::unique_ptr<TMapCaptionList> m_captions;
    std::unique_ptr<TFrameMapElements> m_elements;
    QTimer *m_extentTimer = nullptr;

    TDeferredDrag<TParameter> m_paramDrag;
    TDeferredDrag<TPlcIcon> m_plcDrag;
};

// A controller in an undo step. It finds its controller again by the stable
// id of the controller's shared state, among the maps' controllers or the one
// it holds itself; it holds the controller while the controller is off its
// map (deleted, or its creation undone) and destroys it when the step that
// holds it is dropped. The controller can only ever return to its own page
// (its icon lies on that page); that page is destroyed only after the stack
// was emptied (TFrameMap's destructor), so a held controller never outlives
// its page.
class TUndoPlc : public TUndoElement
{
public:
    // A controller that stands on a map.
    explicit TUndoPlc(TPlc *plc);
    // A controller just taken off its map (the delete command); hidden here.
    explicit TUndoPlc(std::unique_ptr<TPlc> removed);
    ~TUndoPlc() override;

    // The controller, wherever it is; none when it no longer exists.
    TPlc *Plc() const;
    std::uint64_t Id() const { return m_id; }
    bool Holds() const { return bool(m_held); }

    bool GetPos(int &left, int &top) const override;
    void SetPos(int left, int top) override;
    // Refuses (with a message box) a controller whose address, name or
    // folder another controller took meanwhile.
    bool CheckRestore() override;
    void Restore() override;
    void Remove() override;
    bool SameAs(const TUndoElement &other) const override;

private:
    std::uint64_t m_id = 0;
    QPointer<TFrameMap> m_page;
    bool m_hadPage = false;          // m_held's icon lies on m_page
    std::unique_ptr<TPlc> m_held;
};

// A parameter box in an undo step. It finds its box again by the box's Id
// (unique in the program's run) among the boxes of all maps, or holds the box
// itself while the box is off its map (deleted, or its creation undone); the
// box is destroyed with the step that holds it. A held box has no parent, so
// it never goes with a page; it only ever returns to its own page.
class TUndoParam : public TUndoElement
{
public:
    // A box that stands on a map.
    explicit TUndoParam(TParameter *box);
    // A box just taken off page (the delete commands).
    TUndoParam(std::unique_ptr<TParameter> removed, TFrameMap *page);
    ~TUndoParam() override;

    // The box, wherever it is; none when it no longer exists.
    TParameter *Param() const;
    qint32 Id() const { return m_id; }
    bool Holds() const { return bool(m_held); }

    bool GetPos(int &left, int &top) const override;
    void SetPos(int left, int top) override;
    bool CheckRestore() override { return true; }
    void Restore() override;
    void Remove() override;
    bool SameAs(const TUndoElement &other) const override;

private:
    qint32 m_id = 0;
    QPointer<TFrameMap> m_page;
    std::unique_ptr<TParameter> m_held;
};

// Called on every new map thread after its controllers were added and before
// it starts: the main window sets the local interface and connects the
// thread's results; tests set ports. Without one, the thread takes the local
// interface of the settings ("Setup"/"LocalNetInterface").
using TMapThreadSetup = std::function<void(TMapThread &thread)>;
void SetMapThreadSetup(TMapThreadSetup setup);

// Opens the development environment of a controller of the page. Without
// one installed: OpenDevelopmentEnvironment (maps/Ufdevenv.h), saving the
// project through the main window when the controller's folder is missing.
using TDevEnvOpener = std::function<void(QWidget *owner, TPlc *plc)>;
void SetDevEnvOpener(TDevEnvOpener opener);

// Opens the FBD window of a controller of the page ("Точки контроля/
// регулирования  ..."); the controller windows install it, and the command is
// disabled while none is installed.
using TFbdWindowOpener = std::function<void(QWidget *owner, TPlc *plc)>;
void SetFbdWindowOpener(TFbdWindowOpener opener);

// Opens the values window of a KOR controller of the page ("Текущие
// значения ..."); the controller windows install it, and the command is
// disabled while none is installed.
using TKorWindowOpener = std::function<void(QWidget *owner, TPlc *plc)>;
void SetKorWindowOpener(TKorWindowOpener opener);

// The picture library as a chooser: true with the chosen file name of the
// project's "Pictures" folder (empty: no picture), false when cancelled. The
// page's background command is disabled while none is installed.
using TPictureChooser = std::function<bool(QWidget *owner, QString &name)>;
void SetPictureChooser(TPictureChooser chooser);

// Opens the properties window of a parameter box, non-modal, owned by owner,
// and returns it (none when it opened none); the page closes that window
// when the box is destroyed. While none is installed the page's properties
// command is disabled and a double click on a box other than a set point
// does nothing.
using TParamPropertiesOpener = std::function<QWidget *(QWidget *owner, TParameter *box, TParameterList *params)>;
void SetParamPropertiesOpener(TParamPropertiesOpener opener);

// Open the network variables window ("Сетевые переменные схемы ...") and the
// events window ("События ...") of an FBD controller of the page; the
// controller windows install them, and each command is disabled while its
// opener is not installed.
using TFbdNetVarsOpener = std::function<void(QWidget *owner, TPlc *plc)>;
void SetFbdNetVarsOpener(TFbdNetVarsOpener opener);
using TFbdEventsOpener = std::function<void(QWidget *owner, TPlc *plc)>;
void SetFbdEventsOpener(TFbdEventsOpener opener);

// The chart windows' part in a page's controller commands: a controller
// about to be deleted loses its chart lines, and the variables of a
// Z-urirez controller read again from its map file re-link its lines. The
// chart window list installs them; without them the pages skip both.
struct TMapChartHooks
{
    std::function<void(TPlc *plc)> RemovePlcLines;
    std::function<void(TPlc *plc, const TCScriptVarList &vars)> RelinkCScriptVars;
};
void SetMapChartHooks(TMapChartHooks hooks);

// The millisecond tick count the page measures second presses with (on the
// selection frame, on a caption): a steady clock unless a test installs
// another.
using TMapTickSource = std::function<std::uint32_t()>;
void SetMapTickSource(TMapTickSource source);
std::uint32_t MapTickCount();
