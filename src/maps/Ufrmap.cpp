// The map page's owner part: the openers and hooks other windows install,
// the page's construction and destruction, its controls and the routing of
// their mouse events, and the life of the map thread. The rest of TFrameMap
// lives in the Ufrmap*.cpp units listed at the top of Ufrmap.h.

#include "maps/Ufrmap.h"

#include <QMouseEvent>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>

#include "maps/Mapshost.h"
#include "maps/Mapslist.h"
#include "maps/Ufrmapelem.h"
#include "maps/Ufrmapinternal.h"
#include "maps/Umapbutton.h"
#include "maps/Umapcaption.h"
#include "params/Tparamlist.h"
#include "plc/Umapthread.h"
#include "shell/Fastini.h"
#include "shell/Settings.h"

namespace {

TMapThreadSetup &ThreadSetup()
{
    static TMapThreadSetup setup;
    return setup;
}

TMapTickSource &MapTickSource()
{
    static TMapTickSource source;
    return source;
}

} // namespace

namespace framemap_detail {

TPictureChooser &PictureChooser()
{
    static TPictureChooser chooser;
    return chooser;
}

TDevEnvOpener &DevEnvOpener()
{
    static TDevEnvOpener opener;
    return opener;
}

TFbdWindowOpener &FbdWindowOpener()
{
    static TFbdWindowOpener opener;
    return opener;
}

TKorWindowOpener &KorWindowOpener()
{
    static TKorWindowOpener opener;
    return opener;
}

TParamPropertiesOpener &ParamPropertiesOpener()
{
    static TParamPropertiesOpener opener;
    return opener;
}

TFbdNetVarsOpener &FbdNetVarsOpener()
{
    static TFbdNetVarsOpener opener;
    return opener;
}

TFbdEventsOpener &FbdEventsOpener()
{
    static TFbdEventsOpener opener;
    return opener;
}

TMapChartHooks &MapChartHooks()
{
    static TMapChartHooks hooks;
    return hooks;
}

} // namespace framemap_detail

using namespace framemap_detail;

std::uint32_t MapTickCount()
{
    if (MapTickSource())
        return MapTickSource()();
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return std::uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

void SetParamPropertiesOpener(TParamPropertiesOpener opener)
{
    ParamPropertiesOpener() = std::move(opener);
}

void SetFbdNetVarsOpener(TFbdNetVarsOpener opener)
{
    FbdNetVarsOpener() = std::move(opener);
}

void SetFbdEventsOpener(TFbdEventsOpener opener)
{
    FbdEventsOpener() = std::move(opener);
}

void SetMapChartHooks(TMapChartHooks hooks)
{
    MapChartHooks() = std::move(hooks);
}

void SetMapTickSource(TMapTickSource source)
{
    MapTickSource() = std::move(source);
}

void SetMapThreadSetup(TMapThreadSetup setup)
{
    ThreadSetup() = std::move(setup);
}

void SetPictureChooser(TPictureChooser chooser)
{
    PictureChooser() = std::move(chooser);
}

void SetDevEnvOpener(TDevEnvOpener opener)
{
    DevEnvOpener() = std::move(opener);
}

void SetFbdWindowOpener(TFbdWindowOpener opener)
{
    FbdWindowOpener() = std::move(opener);
}

void SetKorWindowOpener(TKorWindowOpener opener)
{
    KorWindowOpener() = std::move(opener);
}

// ---------------------------------------------------------------------------
// TFrameMap

TFrameMap::TFrameMap(QWidget *owner)
    : QWidget(owner)
{
    setObjectName(QStringLiteral("FrameMap"));
    resize(711, 333);
    CreateControls();
    CreateMenus();
    m_plcs = std::make_unique<TPlcList>(this);
    m_params = std::make_unique<TParameterList>(this);
    m_buttons = std::make_unique<TMapButtonList>();
    m_captions = std::make_unique<TMapCaptionList>();
    // Moving or aligning buttons and captions changes the map.
    m_buttons->SetModifiedHandler([] { TMapsList::SetModified(true); });
    m_captions->SetModifiedHandler([] { TMapsList::SetModified(true); });
    m_elements = std::make_unique<TFrameMapElements>(*this);

    // The page fills its tab sheet.
    if (owner) {
        QLayout *layout = owner->layout();
        if (!layout) {
            layout = new QVBoxLayout(owner);
            layout->setContentsMargins(0, 0, 0, 0);
        }
        layout->addWidget(this);
    }
}

TFrameMap::~TFrameMap()
{
    // The thread reads the controllers' shared state: it ends before any
    // controller goes. It never waits for this thread, so the join is quick.
    StopMapThread();
    // Undo steps may hold controllers deleted from this page, whose icons lie
    // on its canvas: a map that goes takes the whole undo history with it,
    // before any control is freed.
    ClearUndoStack();
    // The boxes lie on the canvas; the list frees them before the controls
    // go (a properties window of a box closes with it).
    CurrentParam = nullptr;
    m_paramDrag.Cancel();
    m_params.reset();
    // So do the buttons and captions.
    CurrentButton = nullptr;
    CurrentCaption = nullptr;
    MovingButton = nullptr;
    MovingCaption = nullptr;
    m_buttons.reset();
    m_captions.reset();
    m_elements.reset();
    // From here on the canvas must not call back into this half-destroyed
    // page while its children go.
    Canvas->disconnect(this);
    m_extentTimer->stop();
    Canvas->removeEventFilter(this);
    Image1->removeEventFilter(this);
    ShapeSelect->removeEventFilter(this);
    for (TMapShape *handle : {ImageLT, ImageRT, ImageLB, ImageRB})
        handle->removeEventFilter(this);
    ScrollBox1->viewport()->removeEventFilter(this);
    // The controllers own their icons, which lie on the canvas: they go
    // before the controls do.
    m_plcs.reset();
}

void TFrameMap::CreateControls()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    ScrollBox1 = new QScrollArea(this);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBox1->setFrameShape(QFrame::NoFrame);
    ScrollBox1->setWidgetResizable(false);
    layout->addWidget(ScrollBox1);

    Canvas = new TMapCanvas;
    Canvas->setObjectName(QStringLiteral("Canvas"));
    Canvas->setMouseTracking(true);
    Canvas->setContextMenuPolicy(Qt::CustomContextMenu);
    ScrollBox1->setWidget(Canvas);

    Image1 = new TMapImage(Canvas);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->move(0, 0);
    Image1->setMouseTracking(true);

    ShapeSelect = new TMapShape(TMapShape::Frame, Canvas);
    ShapeSelect->setObjectName(QStringLiteral("ShapeSelect"));
    ShapeSelect->hide();

    const struct {
        TMapShape **handle;
        const char *name;
        int tag;
    } kHandles[] = {
        {&ImageLT, "ImageLT", 1},
        {&ImageRT, "ImageRT", 2},
        {&ImageLB, "ImageLB", 3},
        {&ImageRB, "ImageRB", 4},
    };
    for (const auto &h : kHandles) {
        *h.handle = new TMapShape(TMapShape::Handle, Canvas);
        (*h.handle)->setObjectName(QString::fromLatin1(h.name));
        (*h.handle)->Tag = h.tag;
        (*h.handle)->hide();
    }

    Canvas->installEventFilter(this);
    Image1->installEventFilter(this);
    ShapeSelect->installEventFilter(this);
    for (TMapShape *handle : {ImageLT, ImageRT, ImageLB, ImageRB})
        handle->installEventFilter(this);
    ScrollBox1->viewport()->installEventFilter(this);
    m_extentTimer = new QTimer(this);
    m_extentTimer->setSingleShot(true);
    m_extentTimer->setInterval(0);
    connect(m_extentTimer, &QTimer::timeout, this, &TFrameMap::UpdateCanvasExtent);
    connect(Canvas, &TMapCanvas::ChildGeometryChanged, this, &TFrameMap::CanvasChildChanged);
    connect(Canvas, &QWidget::customContextMenuRequested, this, &TFrameMap::ScrollBox1ContextMenu);
}

bool TFrameMap::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::Resize && watched == ScrollBox1->viewport()) {
        UpdateCanvasExtent();
        return QWidget::eventFilter(watched, event);
    }
    const bool press = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
    const bool release = type == QEvent::MouseButtonRelease;
    if (!press && !release && type != QEvent::MouseMove)
        return QWidget::eventFilter(watched, event);
    auto *mouse = static_cast<QMouseEvent *>(event);
    const QPoint local = mouse->position().toPoint();

    if (watched == Canvas || watched == Image1) {
        // The background: the picture's events are the canvas's, in canvas
        // coordinates, and taken here so that they do not reach the canvas
        // a second time.
        const QPoint point = static_cast<QWidget *>(watched)->mapTo(Canvas, local);
        if (press)
            ScrollBox1MouseDown(mouse->button(), point);
        else if (release)
            ScrollBox1MouseUp();
        else {
            if (watched == Canvas)
                DragCancel = false;
            ScrollBox1MouseMove(point);
        }
        return watched == Image1;
    }
    if (watched == ShapeSelect) {
        if (press)
            ShapeSelectMouseDown(local);
        else if (type == QEvent::MouseMove)
            ShapeSelectMouseMove(local, mouse->buttons());
        // The frame takes its own events: a press on it is no rubber band.
        return true;
    }
    for (TMapShape *handle : {ImageLT, ImageRT, ImageLB, ImageRB}) {
        if (watched != handle)
            continue;
        if (press)
            ImageLTMouseDown(handle);
        else if (release)
            ImageLTMouseUp();
        else
            ImageLTMouseMove(handle, local);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Map thread

void TFrameMap::StopMapThread()
{
    if (!m_thread)
        return;
    m_thread->Stop();
    m_thread.reset();
}

void TFrameMap::AddPlcSession(TPlc *plc)
{
    // The first controller of a map gives the page its thread; a thread that
    // runs takes the new controller as a new session, and the sessions of
    // the others go on undisturbed.
    if (!m_thread)
        RestartMapThread();
    else if (plc)
        m_thread->Tasks().AddCreateSession(plc->State());
}

void TFrameMap::RemovePlcSession(const QString &ip)
{
    if (m_thread)
        m_thread->Tasks().AddRemoveSession(ip);
}

void TFrameMap::RestartMapThread()
{
    // The old thread ends (its queued tasks go with it) before the new one
    // makes sessions for the same controllers.
    StopMapThread();

    auto thread = std::make_unique<TMapThread>();
    for (int i = 0; i < m_plcs->Count(); ++i)
        thread->AddPlc(m_plcs->Get(i)->State());
    if (ThreadSetup()) {
        ThreadSetup()(*thread);
    } else if (TFastIni *settings = SettingsIni()) {
        thread->SetLocalInterfaceAddress(
            settings->ReadString(QStringLiteral("Setup"), QStringLiteral("LocalNetInterface"),
                                 QStringLiteral("0.0.0.0")));
    }
    thread->start();
    m_thread = std::move(thread);
}

// ---------------------------------------------------------------------------
// Tasks and saving

TMapTaskQueue *TFrameMap::Tasks() const
{
    return m_thread ? &m_thread->Tasks() : nullptr;
}

void TFrameMap::SaveProjectAfterChange()
{
    // A save that failed (it said why) leaves the maps marked modified, so
    // the changes are asked about again before the program closes.
    if (MapsHost() && MapsHost()->SaveProject())
        TMapsList::SetModified(false);
}
