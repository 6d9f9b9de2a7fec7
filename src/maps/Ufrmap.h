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
//                             placed at MousePoint (the main window's "add
//                             found controller" commands call it too)
//   PopupComponent            the icon the controller menu was opened on;
//                             every controller command acts on its
//                             controller, found again when it acts
//   SetDevEnvOpener(fn)       what a Ctrl press, a double click and the menu
//                             do to open a controller's development
//                             environment (tests replace it)
//   TUndoPlc                  a controller in an undo step (maps/Unstack.h)
// The page stops and joins its thread before it frees anything the thread
// might still look at; the thread never waits for the user interface.

#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

#include "maps/Unstack.h"
#include "plc/Plc.h"

class QAction;
class QMenu;
class QScrollArea;
class TMapButton;
class TMapCaption;
class TMapTaskQueue;
class TMapThread;
class TParameter;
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
    // A child moved, was resized, shown or hidden.
    void ChildGeometryChanged();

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

class TFrameMap : public QWidget, public TPlcHost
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

    // --- parameter boxes (filled in by the parameter list) ------------------------
    void ResolveParamPlcs() {}
    void RequestParamValues() {}
    void SetParamFloatById(int, float) {}
    void SetParamUnknownById(int) {}
    void SetParamCVarRawById(int, std::uint32_t) {}
    void SetParamLmrRawById(int, std::uint32_t) {}
    void SetParamDoubleById(int, double) {}
    void SetParamTextById(int, const QString &) {}
    void ApplyPlcIp(TPlc *) {}
    void ApplyPlcActive(TPlc *) {}
    void RelinkControlPoints(TPlc *, const TControlPointList &) {}
    void RelinkSetPoints(TPlc *, const TSetPointList &) {}
    void RelinkCScriptVars(TPlc *, const TCScriptVarList &) {}

    // --- controllers -------------------------------------------------------------
    // The new-controller dialog (TFormPlc). ipText, when not empty, replaces
    // the proposed address; type 0, 1 or 2 chooses the kind, any other value
    // leaves the dialog's choice. On OK a controller with an address that is
    // not on this map yet is made at MousePoint, gets its session in the map
    // thread and an undo step. Returns it; none when nothing was made.
    TPlc *CreatePlc(const QString &ipText, int type);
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
    void pmWriteProgClick();
    void pmWebClick();
    void mFbdVersionClick();
    void pmFbdNtpClick();
    void pmUserTableClick();
    void pmFilterClick();
    void pmPlcDeleteClick();
    void pmReadflashClick() {}
    void pmMoveToMapClick();

    // --- TPlcHost ---------------------------------------------------------------
    std::unique_ptr<TPlcIconView> CreatePlcIcon() override;
    QString MapFolderPath() const override;
    int PlcIconStyle() const override;
    void AddSetCVarArea(TPlc *plc, std::uint32_t start, std::uint16_t length) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void CreateControls();
    void CreateMenus();
    void PopupMenuMainPopup();
    void ScrollBox1ContextMenu(const QPoint &pos);
    void UpdateCanvasExtent();
    void ShowBackgroundError(const QString &name);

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
    void CancelDrag();

    // The page's map thread's task queue; none while the page has no thread.
    TMapTaskQueue *Tasks() const;
    // Saves the project through the main window; the maps stay marked
    // modified unless it succeeded.
    void SaveProjectAfterChange();

    std::unique_ptr<TPlcList> m_plcs;
    QString m_pictureName;
    std::unique_ptr<TMapThread> m_thread;

    QPointer<TPlcIcon> m_dragIcon;   // pressed (deferred drag) or dragged
    bool m_dragging = false;         // the 5 pixels were reached
    QPoint m_dragPress;              // press point, canvas coordinates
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

// The picture library as a chooser: true with the chosen file name of the
// project's "Pictures" folder (empty: no picture), false when cancelled. The
// page's background command is disabled while none is installed.
using TPictureChooser = std::function<bool(QWidget *owner, QString &name)>;
void SetPictureChooser(TPictureChooser chooser);
