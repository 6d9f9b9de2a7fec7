#include "maps/Ufrmap.h"

#include <QAction>
#include <QCheckBox>
#include <QChildEvent>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <unordered_map>

#include "maps/Buttonimages.h"
#include "maps/Buttonrun.h"
#include "maps/Mapfile.h"
#include "maps/Mapplace.h"
#include "maps/Mapshost.h"
#include "maps/Mapslist.h"
#include "maps/Ufdevenv.h"
#include "maps/Ufrmapelem.h"
#include "maps/Ufselmap.h"
#include "maps/Umapbutton.h"
#include "maps/Umapcaption.h"
#include "plc/Cscriptvars.h"
#include "params/Tparam.h"
#include "params/Tparamlist.h"
#include "params/Ufcscriptvars.h"
#include "params/Ufviewnetvars.h"
#include "params/Valuedrag.h"
#include "params/Viewnetvar.h"
#include "plc/Fbdfile.h"
#include "plc/Modbus.h"
#include "plc/Ufplc.h"
#include "plc/Ufplcicon.h"
#include "plc/Umapthread.h"
#include "params/Uffbdsetpoint.h"
#include "shell/Dialogs.h"
#include "shell/Dirs.h"
#include "shell/Fastini.h"
#include "shell/FileUtil.h"
#include "shell/SettingsUi.h"
#include "shell/Formatmask.h"
#include "shell/Funcpos.h"
#include "maps/Ufimportfiles.h"
#include "shell/Funcval.h"
#include "shell/Settings.h"

namespace {

TMapThreadSetup &ThreadSetup()
{
    static TMapThreadSetup setup;
    return setup;
}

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

TMapTickSource &MapTickSource()
{
    static TMapTickSource source;
    return source;
}

} // namespace

std::uint32_t MapTickCount()
{
    if (MapTickSource())
        return MapTickSource()();
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return std::uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

namespace {

constexpr int kHandleSize = 9;
constexpr int kHandleOffset = 4;   // a 9-pixel handle centred on a corner

} // namespace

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

int ParamHeightFromSetting(int stored)
{
    return std::clamp(stored, 10, 100);
}

QString ParamInOutHeader(QStringView title)
{
    QString header;
    for (const QChar c : title) {
        const char16_t code = c.unicode();
        if (code <= 32)
            continue;
        if (code == u':')
            break;
        if (code > 122)
            continue;
        header += c;
    }
    return header;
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
// TMapCanvas

TMapCanvas::TMapCanvas(QWidget *parent)
    : QWidget(parent)
{
}

void TMapCanvas::UpdateExtent(QSize minimum)
{
    int right = minimum.width();
    int bottom = minimum.height();
    for (QObject *child : children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (!widget || widget->isHidden())
            continue;
        const QRect r = widget->geometry();
        right = std::max(right, r.x() + r.width());
        bottom = std::max(bottom, r.y() + r.height());
    }
    const QSize size(std::max(right, 1), std::max(bottom, 1));
    if (size != this->size())
        resize(size);
}

void TMapCanvas::childEvent(QChildEvent *event)
{
    QWidget::childEvent(event);
    if (event->added() && event->child()->isWidgetType())
        event->child()->installEventFilter(this);
    if (event->removed())
        emit ChildGeometryChanged(nullptr);
}

bool TMapCanvas::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        if (watched->parent() == this)
            emit ChildGeometryChanged(static_cast<QWidget *>(watched));
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// TMapImage

TMapImage::TMapImage(QWidget *parent)
    : QWidget(parent)
{
    resize(0, 0);
}

void TMapImage::SetPicture(const QPixmap &picture)
{
    m_picture = picture;
    if (m_autoSize)
        resize(m_picture.size());
    update();
}

void TMapImage::SetAutoSize(bool on)
{
    m_autoSize = on;
    if (m_autoSize)
        resize(m_picture.size());
}

void TMapImage::paintEvent(QPaintEvent *)
{
    if (m_picture.isNull())
        return;
    QPainter painter(this);
    // Proportional drawing: a picture larger than the bounds is shrunk in its
    // own proportion to fit them; a smaller one keeps its size.
    QSize size = m_picture.size();
    if (size.width() > width() || size.height() > height())
        size = size.scaled(this->size(), Qt::KeepAspectRatio);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(QRect(QPoint(0, 0), size), m_picture);
}

// ---------------------------------------------------------------------------
// TMapShape

TMapShape::TMapShape(TKind kind, QWidget *parent)
    : QWidget(parent)
    , m_kind(kind)
{
    // Child widgets draw no background of their own: the map shows through.
    if (m_kind == Handle)
        resize(kHandleSize, kHandleSize);
    setCursor(Qt::SizeAllCursor);
}

void TMapShape::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_kind == Handle) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(0x40, 0x80, 0xE0), 1));
        painter.setBrush(QColor(0xA8, 0xD8, 0xFF));
        painter.drawEllipse(QRectF(0.5, 0.5, width() - 1.0, height() - 1.0));
        return;
    }
    QPen pen(Qt::blue);
    pen.setStyle(Qt::DotLine);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(0, 0, std::max(width() - 1, 0), std::max(height() - 1, 0));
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
    m_dragBox = nullptr;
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

namespace {

QAction *AddItem(QMenu *menu, const char *name, const QString &caption, bool enabled = false)
{
    QAction *action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    action->setEnabled(enabled);
    return action;
}

void AddSeparator(QMenu *menu, const char *name = nullptr)
{
    QAction *separator = menu->addSeparator();
    if (name)
        separator->setObjectName(QString::fromLatin1(name));
}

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
    PopupMenuMain = NewMenu(this, "PopupMenuMain");
    mCreatePLC = AddItem(PopupMenuMain, "mCreatePLC", QStringLiteral("Создать PLC ..."), true);
    AddSeparator(PopupMenuMain, "N2");
    pmSelPict = AddItem(PopupMenuMain, "pmSelPict", QStringLiteral("Выбрать картинку подложки карты ..."), true);
    mPictureScale = AddItem(PopupMenuMain, "mPictureScale", QStringLiteral("Масштаб картинки ..."), true);
    AddSeparator(PopupMenuMain, "N3");
    pmCreateParam = AddItem(PopupMenuMain, "pmCreateParam", QStringLiteral("Создать параметр ..."));
    pmCreateParam->setVisible(false);
    pmCreateButton = AddItem(PopupMenuMain, "pmCreateButton", QStringLiteral("Создать кнопку ..."), true);
    pmCreateText = AddItem(PopupMenuMain, "pmCreateText", QStringLiteral("Создать текст ..."), true);
    connect(PopupMenuMain, &QMenu::aboutToShow, this, &TFrameMap::PopupMenuMainPopup);
    connect(pmSelPict, &QAction::triggered, this, &TFrameMap::pmSelPictClick);
    connect(mPictureScale, &QAction::triggered, this, &TFrameMap::mPictureScaleClick);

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
    pmSelPict->setEnabled(bool(PictureChooser()));
}

void TFrameMap::ScrollBox1ContextMenu(const QPoint &pos)
{
    // New controllers, buttons and captions go where the menu was opened.
    MousePoint = pos;
    PopupMenuMain->popup(Canvas->mapToGlobal(pos));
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

void TFrameMap::CanvasChildChanged(QWidget *child)
{
    if (child && !child->isHidden()) {
        const QRect r = child->geometry();
        const int right = r.x() + r.width();
        const int bottom = r.y() + r.height();
        if (right > Canvas->width() || bottom > Canvas->height())
            Canvas->resize(std::max(right, Canvas->width()), std::max(bottom, Canvas->height()));
    }
    if (!m_extentTimer->isActive())
        m_extentTimer->start();
}

void TFrameMap::UpdateCanvasExtent()
{
    Canvas->UpdateExtent(ScrollBox1->viewport()->size());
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
// Buttons and captions

void TFrameMap::WireButtonEvents()
{
    for (const auto &button : m_buttons->Items())
        m_elements->WireButton(button.get());
}

void TFrameMap::WireCaptionEvents()
{
    for (const auto &caption : m_captions->Items())
        m_elements->WireCaption(caption.get());
}

// The runner of a button's actions has a unit of its own; it finds each
// named controller's own map thread.
void TFrameMap::RunButtonActions(TMapButton *button)
{
    if (button)
        ::RunButtonActions(*button, FindOwnerForm(this));
}

void TFrameMap::DeleteButton(TMapButton *button)
{
    m_elements->DeleteButton(button);
}

void TFrameMap::DeleteCaption(TMapCaption *caption)
{
    m_elements->DeleteCaption(caption);
}

void TFrameMap::DeleteCurrentButton()
{
    if (!CurrentButton)
        return;
    DeleteButton(CurrentButton);
    CurrentButton = nullptr;
}

void TFrameMap::DeleteCurrentCaption()
{
    if (!CurrentCaption)
        return;
    DeleteCaption(CurrentCaption);
    CurrentCaption = nullptr;
}

int TFrameMap::SelectedElementCount() const
{
    return m_params->SelectedCount() + m_buttons->SelectedCount() + m_captions->SelectedCount();
}

// ---------------------------------------------------------------------------
// Background

bool TFrameMap::SetBackground(const QString &name, double scale)
{
    const auto clear = [this] {
        m_pictureName.clear();
        Image1->SetAutoSize(true);
        Image1->ClearPicture();
        UpdateCanvasExtent();
    };
    // A name that is not one file of the "Pictures" folder is treated as a
    // missing picture: a map file must not make the page read elsewhere.
    if (name.isEmpty() || !IsOnePathComponent(name)) {
        clear();
        return true;
    }
    const QString path = GetProjectSubDir(QStringLiteral("Pictures")) + name;
    if (!QFileInfo::exists(path)) {
        clear();
        return true;
    }

    Image1->SetAutoSize(true);
    QImageReader reader(path);
    const QImage image = reader.read();
    if (image.isNull()) {
        clear();
        return false;
    }
    const QPixmap picture = QPixmap::fromImage(image);
    if (picture.isNull()) {
        clear();
        return false;
    }
    Image1->SetPicture(picture);
    if (EffectivePictureScale(scale) != kNaturalPictureScale) {
        Image1->SetAutoSize(false);
        Image1->resize(ScaledPictureWidth(picture.width(), scale), picture.height());
    }
    m_pictureName = name;
    UpdateCanvasExtent();
    return true;
}

void TFrameMap::ShowBackgroundError(const QString &name)
{
    ShowMessageError(FindOwnerForm(this),
                     QStringLiteral("Не удалось загрузить картинку:\"") + name
                         + QStringLiteral("\"\nПроверьте формат файла картинки!  ..."),
                     QStringLiteral("Ошибка"));
}

void TFrameMap::pmSelPictClick()
{
    if (!PictureChooser())
        return;
    QString name = m_pictureName;
    if (!PictureChooser()(FindOwnerForm(this), name))
        return;
    TMapItem *map = FindMapByFrame(this);
    const double scale = map ? map->PictureScale() : kNaturalPictureScale;
    if (!SetBackground(name, scale))
        ShowBackgroundError(name);
    if (map) {
        // A picture that cannot be read leaves the map without one.
        map->SetPicture(m_pictureName);
        if (m_pictureName.isEmpty())
            map->SetPictureScale(kNaturalPictureScale);
    }
    TMapsList::SetModified(true);
}

void TFrameMap::mPictureScaleClick()
{
    TMapItem *map = FindMapByFrame(this);
    if (!map)
        return;
    QString text = FormatFloatMask(QStringLiteral("0.###"), map->PictureScale());
    if (!InputText(FindOwnerForm(this), text, QStringLiteral("Задайте масштаб картинки подложки ...")))
        return;
    if (map->Picture().isEmpty()) {
        map->SetPictureScale(kNaturalPictureScale);
        return;
    }
    const double scale = EffectivePictureScale(TextToFloat(text));
    if (!SetBackground(map->Picture(), scale))
        ShowBackgroundError(map->Picture());
    // Stored also when the picture cannot be read.
    if (map->PictureScale() != scale) {
        map->SetPictureScale(scale);
        TMapsList::SetModified(true);
    }
}

// ---------------------------------------------------------------------------
// Selection frame

void TFrameMap::FrameElement(QWidget *control, int tag)
{
    if (!control)
        return;
    const QRect r = control->geometry();
    ShapeSelect->setGeometry(r.x() - 1, r.y() - 1, r.width() + 1, r.height() + 1);
    ShapeSelect->show();
    ShowCornerHandles(true);
    ShapeSelect->raise();
    ShapeSelect->Tag = tag;
}

void TFrameMap::ShowCornerHandles(bool visible)
{
    if (!ShapeSelect->isHidden()) {
        const QRect r = ShapeSelect->geometry();
        const int l = r.x() - kHandleOffset;
        const int t = r.y() - kHandleOffset;
        ImageLT->move(l, t);
        ImageRT->move(l + r.width(), t);
        ImageLB->move(l, t + r.height());
        ImageRB->move(l + r.width(), t + r.height());
        for (TMapShape *handle : {ImageLT, ImageRT, ImageLB, ImageRB})
            handle->raise();
    }
    for (TMapShape *handle : {ImageLT, ImageRT, ImageLB, ImageRB})
        handle->setVisible(visible);
}

void TFrameMap::ClearSelectionFrame()
{
    CurrentParam = nullptr;
    CurrentButton = nullptr;
    CurrentCaption = nullptr;
    PopupElement = nullptr;
    ShapeSelect->hide();
    ShowCornerHandles(false);
    ShapeSelect->raise();
    ShapeSelect->Tag = ssNone;
}

void TFrameMap::FrameCaption(TMapCaption *caption)
{
    if (caption && caption->Label()) {
        FrameElement(caption->Label(), ssCaption);
    } else {
        caption = nullptr;
        ShapeSelect->hide();
        ShowCornerHandles(false);
        ShapeSelect->raise();
        ShapeSelect->Tag = ssNone;
    }
    CurrentParam = nullptr;
    CurrentButton = nullptr;
    CurrentCaption = caption;
}

void TFrameMap::RefreshCaptionFrame(TMapCaption *caption)
{
    if (caption && caption == CurrentCaption)
        FrameCaption(caption);
}

void TFrameMap::EndRubberBand()
{
    if (ShapeSelect->Tag != ssRubberBand)
        return;
    ShapeSelect->Tag = ssNone;

    // A band of 8 x 8 pixels and more selects the elements with a corner
    // inside it and frames the one element when it holds exactly one. A
    // smaller band is a click.
    const QRect band = ShapeSelect->geometry();
    if (band.width() >= 8 && band.height() >= 8) {
        const int right = band.x() + band.width();
        const int bottom = band.y() + band.height();
        m_params->SelectInRect(band.x(), band.y(), right, bottom);
        m_buttons->SelectInRect(band.x(), band.y(), right, bottom);
        m_captions->SelectInRect(band.x(), band.y(), right, bottom);
        if (SelectedElementCount() == 1) {
            // The one element is framed instead of selected.
            CurrentParam = m_params->FirstSelected();
            CurrentButton = CurrentParam ? nullptr : m_buttons->FirstSelected();
            CurrentCaption = CurrentParam || CurrentButton ? nullptr : m_captions->FirstSelected();
            if (CurrentParam) {
                CurrentParam->SetSelected(false);
                FrameElement(CurrentParam, ssParam);
            } else if (CurrentButton) {
                CurrentButton->SetSelected(false);
                FrameElement(CurrentButton->SpeedButton(), ssButton);
            } else {
                CurrentCaption->SetSelected(false);
                FrameElement(CurrentCaption->Label(), ssCaption);
            }
            return;
        }
    }
    ShapeSelect->hide();
    ShowCornerHandles(false);
    ShapeSelect->raise();
    CurrentParam = nullptr;
    CurrentButton = nullptr;
    CurrentCaption = nullptr;
}

// --- rubber band ---------------------------------------------------------------

void TFrameMap::ScrollBox1MouseDown(Qt::MouseButton button, QPoint pos)
{
    if (button != Qt::LeftButton)
        return;
    RubberStart = pos;
    ShapeSelect->setGeometry(pos.x(), pos.y(), 0, 0);
    ShapeSelect->raise();
    ShapeSelect->Tag = ssRubberBand;
    ShapeSelect->show();
    ShowCornerHandles(true);
    // The current element stays framed until the release decides.
    m_params->DeselectAll();
    m_buttons->DeselectAll();
    m_captions->DeselectAll();
}

void TFrameMap::ScrollBox1MouseMove(QPoint pos)
{
    MousePoint = pos;
    if (ShapeSelect->Tag != ssRubberBand)
        return;
    ShapeSelect->setGeometry(std::min(pos.x(), RubberStart.x()), std::min(pos.y(), RubberStart.y()),
                             std::abs(pos.x() - RubberStart.x()), std::abs(pos.y() - RubberStart.y()));
    ShapeSelect->show();
    ShowCornerHandles(true);
    ShapeSelect->raise();
}

void TFrameMap::ScrollBox1MouseUp()
{
    EndRubberBand();
}

// --- corner handles ------------------------------------------------------------

void TFrameMap::ImageLTMouseDown(TMapShape *handle)
{
    if (!handle)
        return;
    ActiveHandle = handle->Tag;
    handle->raise();
}

void TFrameMap::ImageLTMouseUp()
{
    ActiveHandle = 0;
}

void TFrameMap::ImageLTMouseMove(TMapShape *handle, QPoint pos)
{
    if (ActiveHandle < 1 || ActiveHandle > 4 || !handle || handle->Tag != ActiveHandle)
        return;
    // The handle's centre follows the pointer; the two neighbours follow the
    // handle. A handle never comes nearer to the opposite side than the
    // smallest element size: dragged past it, the frame keeps that size
    // instead of turning over into a zero or negative width or height.
    constexpr int kMinSpan = kMinFramedElementSize + 1;
    int left = handle->x() + pos.x() - kHandleOffset;
    int top = handle->y() + pos.y() - kHandleOffset;
    switch (ActiveHandle) {
    case 1:
        left = std::min(left, ImageRT->x() - kMinSpan);
        top = std::min(top, ImageLB->y() - kMinSpan);
        ImageLT->move(left, top);
        ImageLB->move(left, ImageLB->y());
        ImageRT->move(ImageRT->x(), top);
        break;
    case 2:
        left = std::max(left, ImageLT->x() + kMinSpan);
        top = std::min(top, ImageRB->y() - kMinSpan);
        ImageRT->move(left, top);
        ImageRB->move(left, ImageRB->y());
        ImageLT->move(ImageLT->x(), top);
        break;
    case 3:
        left = std::min(left, ImageRB->x() - kMinSpan);
        top = std::max(top, ImageLT->y() + kMinSpan);
        ImageLB->move(left, top);
        ImageLT->move(left, ImageLT->y());
        ImageRB->move(ImageRB->x(), top);
        break;
    default:
        left = std::max(left, ImageLB->x() + kMinSpan);
        top = std::max(top, ImageRT->y() + kMinSpan);
        ImageRB->move(left, top);
        ImageRT->move(left, ImageRT->y());
        ImageLB->move(ImageLB->x(), top);
        break;
    }
    const QRect frame(ImageLT->x() + kHandleOffset, ImageLT->y() + kHandleOffset, ImageRT->x() - ImageLT->x(),
                      ImageLB->y() - ImageLT->y());
    ShapeSelect->setGeometry(frame);

    // The framed element takes the frame's bounds less the frame's own line
    // at the left and the top. Resizing records no undo step.
    if (ShapeSelect->Tag == ssParam && CurrentParam && IsOwnParam(CurrentParam)) {
        CurrentParam->SetAutoWidth(false);
        CurrentParam->SetBounds(frame.x() + 1, frame.y() + 1, frame.width() - 1, frame.height() - 1);
        TMapsList::SetModified(true);
    } else if (QWidget *control = FramedElementControl()) {
        control->setGeometry(frame.x() + 1, frame.y() + 1, frame.width() - 1, frame.height() - 1);
        TMapsList::SetModified(true);
    }
}

// --- the frame -------------------------------------------------------------------

void TFrameMap::ShapeSelectMouseDown(QPoint pos)
{
    ShapeGrab = pos;
    const std::uint32_t now = MapTickCount();
    if (std::uint32_t(now - LastShapeClick) > 999) {
        LastShapeClick = now;
        return;
    }
    // A second press within a second opens the framed element's properties.
    LastShapeClick = 0;
    if (!FindOwnerForm(this))
        return;
    if (CurrentParam && MapsList.FindByParam(CurrentParam))
        OpenParamProperties(CurrentParam);
    else if (CurrentButton && MapsList.FindByButton(CurrentButton))
        m_elements->OpenButtonProperties(CurrentButton);
    else if (CurrentCaption && MapsList.FindByCaption(CurrentCaption))
        m_elements->OpenCaptionProperties(CurrentCaption);
}

void TFrameMap::ShapeSelectMouseMove(QPoint pos, Qt::MouseButtons buttons)
{
    QWidget *control = FramedElementControl();
    if (!control || !(buttons & Qt::LeftButton))
        return;
    QRect frame = ShapeSelect->geometry();
    frame.translate(pos - ShapeGrab);
    ShapeSelect->setGeometry(frame);
    ShapeSelect->show();
    ShowCornerHandles(true);
    ShapeSelect->raise();
    control->setGeometry(frame.x() + 1, frame.y() + 1, frame.width() - 1, frame.height() - 1);
    TMapsList::SetModified(true);
}

QWidget *TFrameMap::FramedElementControl() const
{
    if (ShapeSelect->Tag == ssButton && CurrentButton && m_buttons->IndexOf(CurrentButton) >= 0)
        return CurrentButton->SpeedButton();
    if (ShapeSelect->Tag == ssCaption && CurrentCaption && m_captions->IndexOf(CurrentCaption) >= 0)
        return CurrentCaption->Label();
    return nullptr;
}

// ---------------------------------------------------------------------------
// TPlcHost

std::unique_ptr<TPlcIconView> TFrameMap::CreatePlcIcon()
{
    std::unique_ptr<TPlcIcon> icon = ::CreatePlcIcon(Canvas);
    connect(icon.get(), &TPlcIcon::MouseDown, this, &TFrameMap::PlcMouseDown);
    connect(icon.get(), &TPlcIcon::MouseMove, this, &TFrameMap::PlcMouseMove);
    connect(icon.get(), &TPlcIcon::MouseUp, this, &TFrameMap::PlcMouseUp);
    connect(icon.get(), &TPlcIcon::DblClick, this, &TFrameMap::PlcDblClick);
    connect(icon.get(), &TPlcIcon::ContextMenu, this, &TFrameMap::PlcContextMenu);
    icon->show();
    return icon;
}

QString TFrameMap::MapFolderPath() const
{
    const TMapItem *map = FindMapByFrame(this);
    return map ? map->GetFolderPath() : QString();
}

int TFrameMap::PlcIconStyle() const
{
    return MapsList.PlcIconStyle();
}

void TFrameMap::AddSetCVarArea(TPlc *plc, std::uint32_t start, std::uint16_t length)
{
    if (!plc || !m_thread)
        return;
    m_thread->Tasks().AddSetCVarArea(plc->State(), std::int32_t(start), length);
}


// ---------------------------------------------------------------------------
// Controllers

namespace {

constexpr int kDragThreshold = 5;

const QString kPlcSection = QStringLiteral("PLC");

QWidget *IconWidget(const TPlc *plc)
{
    return plc ? dynamic_cast<QWidget *>(plc->Icon()) : nullptr;
}

// Every controller of every map: the properties dialog checks names,
// folders and addresses against all of them.
std::vector<TPlc *> AllMapPlcs()
{
    std::vector<TPlc *> all;
    for (int i = 0; i < MapsList.Count(); ++i) {
        if (const TPlcList *plcs = MapsList.Get(i)->Plcs())
            for (int j = 0; j < plcs->Count(); ++j)
                all.push_back(plcs->Get(j));
    }
    return all;
}

// A folder path as the file functions take it: without the closing "/".
QString WithoutSlash(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder.chopped(1) : folder;
}

void OpenDevEnvDefault(QWidget *owner, TPlc *plc)
{
    TDevEnvActions actions;
    actions.saveProject = [] { SaveCurrentProject(); };
    actions.writeNetVars = [](const QString &path) { WriteNetVarsForEditor(path); };
    ::OpenDevelopmentEnvironment(owner, plc, actions);
}

void ActivatePageOf(const TFrameMap *page)
{
    if (const TMapItem *map = MapsList.FindByFrame(page))
        SetActivePageIndex(MapsList.IndexOf(map));
}

} // namespace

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

TPlc *TFrameMap::PopupPlc() const
{
    return m_plcs->FindByIcon(dynamic_cast<TPlcIconView *>(PopupComponent.data()));
}

void TFrameMap::OpenDevelopmentEnvironment(TPlc *plc)
{
    if (!plc)
        return;
    if (DevEnvOpener())
        DevEnvOpener()(FindOwnerForm(this), plc);
    else
        OpenDevEnvDefault(FindOwnerForm(this), plc);
}

// --- icon events -------------------------------------------------------------

void TFrameMap::PlcMouseDown(TPlcIcon *icon, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos)
{
    if (button != Qt::LeftButton)
        return;
    TPlc *plc = m_plcs->FindByIcon(icon);
    if (!plc)
        return;
    // A new press is a new gesture: what a double click left behind does not
    // reach it.
    DragCancel = false;
    if (modifiers & Qt::ControlModifier) {
        CancelDrag();
        OpenDevelopmentEnvironment(plc);
        return;
    }
    DragGrab = pos;
    icon->raise();
    m_dragIcon = icon;
    m_dragging = false;
    m_dragPress = icon->mapTo(Canvas, pos);
    plc->DragLeft = icon->x();
    plc->DragTop = icon->y();
}

void TFrameMap::PlcMouseMove(TPlcIcon *icon, Qt::MouseButtons buttons, Qt::KeyboardModifiers, QPoint pos)
{
    if (!icon || icon != m_dragIcon)
        return;
    if (!(buttons & Qt::LeftButton)) {
        // The release went elsewhere: no drag goes on without the button.
        CancelDrag();
        return;
    }
    // Canvas coordinates scroll with the map, so the grab point stays under
    // the pointer however far the map is scrolled.
    const QPoint point = icon->mapTo(Canvas, pos);
    if (!m_dragging) {
        if (std::abs(point.x() - m_dragPress.x()) < kDragThreshold
            && std::abs(point.y() - m_dragPress.y()) < kDragThreshold)
            return;
        m_dragging = true;
    }
    TPlc *plc = m_plcs->FindByIcon(icon);
    if (!plc) {
        CancelDrag();
        return;
    }
    if (DragCancel) {
        DragCancel = false;
        CancelDrag();
        return;
    }
    plc->SetPosition(point.x() - DragGrab.x(), point.y() - DragGrab.y());
    TMapsList::SetModified(true);
}

void TFrameMap::PlcMouseUp(TPlcIcon *icon, Qt::MouseButton button, Qt::KeyboardModifiers, QPoint)
{
    if (button != Qt::LeftButton || !icon || icon != m_dragIcon)
        return;
    const bool dropped = m_dragging;
    CancelDrag();
    if (dropped)
        PlcEndDrag(icon);
}

void TFrameMap::PlcDblClick(TPlcIcon *icon)
{
    if (icon && icon == m_dragIcon) {
        const bool dropped = m_dragging;
        CancelDrag();
        if (dropped)
            PlcEndDrag(icon);
    }
    DragCancel = true;
    OpenDevelopmentEnvironment(m_plcs->FindByIcon(icon));
}

void TFrameMap::PlcContextMenu(TPlcIcon *icon, QPoint globalPos)
{
    if (!m_plcs->FindByIcon(icon))
        return;
    PopupComponent = icon;
    PopupMenuPlc->popup(globalPos);
}

void TFrameMap::PlcEndDrag(TPlcIcon *icon)
{
    TPlc *plc = m_plcs->FindByIcon(icon);
    if (!plc)
        return;
    UndoStack.BeginStep(ukMove);
    UndoStack.AddAt(std::make_unique<TUndoPlc>(plc), plc->DragLeft, plc->DragTop);
    UndoStack.EndStep();
}

void TFrameMap::CancelDrag()
{
    m_dragIcon = nullptr;
    m_dragging = false;
}

// --- creating ------------------------------------------------------------------

void TFrameMap::mCreatePLCClick()
{
    CreatePlc(QString(), 3);
}

TPlc *TFrameMap::CreatePlc(const QString &ipText, int type)
{
    auto dialog = std::make_unique<TFormPlc>(FindOwnerForm(this), m_plcs.get(), &AllMapPlcs);
    FormPlc = dialog.get();
    if (!ipText.isEmpty())
        dialog->EditIp->setText(ipText);
    if (type >= ptFbd && type <= ptKor)
        dialog->RadioGroupType->SetItemIndex(type);
    const int result = dialog->exec();
    FormPlc = nullptr;
    if (result != mrOk)
        return nullptr;

    // The dialog keeps OK disabled for an address in use on any map; the
    // page still never makes a second controller with an address it has.
    const QString ip = dialog->EnteredIp();
    if (ip.isEmpty() || m_plcs->FindByIp(ip))
        return nullptr;

    TPlc *plc = m_plcs->FindOrAddByIp(ip);
    plc->SetName(dialog->EnteredName());
    plc->SetFolder(dialog->EnteredFolder());
    plc->SetType(dialog->RadioGroupType->ItemIndex() >= 0 ? dialog->RadioGroupType->ItemIndex() : ptFbd);
    plc->SetPosition(MousePoint.x(), MousePoint.y());
    plc->SetActive(dialog->CheckBoxActive->isChecked());
    plc->SetUser(dialog->EditUser->text().trimmed());
    plc->SetDescription(LinesToIniText(dialog->MemoDescription->toPlainText()));
    plc->Refresh();
    TMapsList::SetModified(true);

    AddPlcSession(plc);

    UndoStack.BeginStep(ukCreate);
    UndoStack.Add(std::make_unique<TUndoPlc>(plc));
    UndoStack.EndStep();
    return plc;
}

TPlc *TFrameMap::CreatePlcAtFreePlace(const QString &ipText, int type)
{
    TPlc *plc = CreatePlc(ipText, type);
    PlaceNewPlc(plc, MousePoint);
    return plc;
}

// --- controller menu ---------------------------------------------------------

void TFrameMap::PopupMenuPlcPopup()
{
    for (QAction *action : {pmVars, pmFbdWp, pmLmsProperties, pmWriteProg, pmUpdateParams, pmDevelop, mFbdVersion,
                            pmFbdParams->menuAction()})
        action->setVisible(false);
    pmMoveToMap->setEnabled(false);
    const TPlc *plc = PopupPlc();
    if (!plc)
        return;

    const int type = plc->Type();
    const bool fbd = type == ptFbd;
    const bool cscript = type == ptCScript;
    const bool kor = !fbd && !cscript;
    pmDevelop->setVisible(fbd || cscript);
    pmProperty->setVisible(true);
    pmVars->setVisible(cscript);
    pmFbdWp->setVisible(fbd);
    pmFbdWp->setEnabled(bool(FbdWindowOpener()));
    pmLmsProperties->setVisible(kor);
    pmLmsProperties->setEnabled(bool(KorWindowOpener()));
    pmWriteProg->setVisible(fbd);
    if (fbd) {
        const QString folder = plc->GetFolderPath();
        pmWriteProg->setEnabled(!folder.isEmpty() && QFileInfo::exists(folder + QStringLiteral("scheme.fbdbin")));
    }
    pmWeb->setVisible(true);
    pmImport->setVisible(true);
    mFbdVersion->setVisible(fbd);
    pmFbdParams->menuAction()->setVisible(fbd || kor);
    pmFbdNtp->setVisible(fbd || kor);
    for (QAction *action : {pmUserTable, pmFilter, pmFbdNetVars, pmFbdEvents})
        action->setVisible(fbd);
    pmFbdNetVars->setEnabled(bool(FbdNetVarsOpener()));
    pmFbdEvents->setEnabled(bool(FbdEventsOpener()));
    pmPlcDelete->setVisible(true);
    pmReadflash->setVisible(false);
    pmMoveToMap->setVisible(true);
    pmMoveToMap->setEnabled(MapsList.Count() > 1);
    pmUpdateParams->setVisible(!kor);
}

void TFrameMap::pmDevelopClick()
{
    OpenDevelopmentEnvironment(PopupPlc());
}

void TFrameMap::pmVarsClick()
{
    OpenCScriptVarsWindow(this, PopupPlc());
}

void TFrameMap::pmImportClick()
{
    TPlc *plc = PopupPlc();
    if (!plc)
        return;
    // Held by a guard: a window that closes while the dialog is up takes the
    // dialog with it. The result is not used.
    QPointer<TFormImportType> dialog = new TFormImportType(FindOwnerForm(this), plc);
    FormImportType = dialog;
    dialog->exec();
    FormImportType = nullptr;
    delete dialog.data();
}

void TFrameMap::pmFbdWpClick()
{
    TPlc *plc = PopupPlc();
    if (plc && FbdWindowOpener())
        FbdWindowOpener()(FindOwnerForm(this), plc);
}

void TFrameMap::pmLmsPropertiesClick()
{
    TPlc *plc = PopupPlc();
    if (plc && KorWindowOpener())
        KorWindowOpener()(FindOwnerForm(this), plc);
}

void TFrameMap::pmPropertyClick()
{
    TPlc *plc = PopupPlc();
    if (!plc)
        return;
    auto dialog = std::make_unique<TFormPlc>(FindOwnerForm(this), m_plcs.get(), &AllMapPlcs);
    FormPlc = dialog.get();
    dialog->SetPlc(plc);
    const QString oldFolder = plc->GetFolderPath();
    const QString oldIp = plc->Ip();
    // The kind of an existing controller cannot change.
    dialog->RadioGroupType->setEnabled(false);
    const int result = dialog->exec();
    FormPlc = nullptr;
    if (result != mrOk)
        return;
    // Whatever happened while the dialog was open: act only on a controller
    // that still exists.
    plc = dialog->FindPlc();
    if (!plc)
        return;

    if (dialog->ApplyToPlc(plc)) {
        if (dialog->IpChanged) {
            // Another address may be another device: it is identified
            // afresh and counts as unreachable until it answers.
            plc->State()->ClearIdent();
            plc->SetIoState(plc->IoState(), false);
            plc->SetReachable(false);
            MapsList.ApplyPlcIp(plc);
            // Only this controller's session changes; the others keep their
            // connections and their state.
            RemovePlcSession(oldIp);
            AddPlcSession(plc);
        }
        if (dialog->FolderChanged) {
            // The dialog moves the folder when it can; one still in its old
            // place is moved here, never over another folder.
            const QString newFolder = plc->GetFolderPath();
            if (!oldFolder.isEmpty() && !newFolder.isEmpty() && oldFolder != newFolder
                && QFileInfo(WithoutSlash(oldFolder)).isDir()) {
                QString why;
                if (!RenameNoReplace(WithoutSlash(oldFolder), WithoutSlash(newFolder), &why))
                    ShowMessageError(FindOwnerForm(this),
                                     QStringLiteral("Не удалось перенести каталог контроллера:\n") + why,
                                     QStringLiteral("Ошибка"));
            }
        }
        if (dialog->ActiveChanged)
            MapsList.ApplyPlcActive(plc);
        if (dialog->ScaleChanged)
            plc->ApplyScale();
        SaveProjectAfterChange();
    }
    if (dialog->LogChanged) {
        const TMapItem *map = MapsList.FindByPlc(plc);
        TFrameMap *page = map ? map->Frame() : nullptr;
        if (TMapTaskQueue *tasks = page ? page->Tasks() : nullptr)
            tasks->AddSetLog(plc->State(), plc->UseLog());
    }
}

void TFrameMap::pmWriteProgClick()
{
    TPlc *plc = PopupPlc();
    if (!plc)
        return;
    const QString folder = plc->GetFolderPath();
    if (folder.isEmpty())
        return;
    const QString path = folder + QStringLiteral("scheme.fbdbin");
    if (!QFileInfo::exists(path))
        return;
    {
        // Only a check: the map thread loads the file again to write it.
        TFbdBinFile check;
        const TFbdBinError code = check.LoadFromFile(path);
        if (code != fbeNone) {
            ShowMessageError(FindOwnerForm(this), GetFbdBinErrorText(code), QStringLiteral("Ошибка"));
            return;
        }
    }
    TMapTaskQueue *tasks = Tasks();
    if (!tasks)
        return;
    // The progress comes back through queued signals, after this handler:
    // the main window learns the controller in time, and only for a write
    // that was queued (one at a time).
    if (tasks->AddWriteProgram(plc->State(), path) && MapsHost())
        MapsHost()->SetWritingPlc(plc);
}

void TFrameMap::pmWebClick()
{
    if (const TPlc *plc = PopupPlc())
        ShellOpen(QStringLiteral("http://") + plc->Ip().trimmed());
}

void TFrameMap::mFbdVersionClick()
{
    TMapTaskQueue *tasks = Tasks();
    if (TPlc *plc = PopupPlc(); plc && tasks)
        tasks->AddReadProjectInfo(plc->State());
}

void TFrameMap::pmFbdNtpClick()
{
    TMapTaskQueue *tasks = Tasks();
    if (TPlc *plc = PopupPlc(); plc && tasks)
        tasks->AddReadNtp(plc->State());
}

void TFrameMap::pmUserTableClick()
{
    TMapTaskQueue *tasks = Tasks();
    if (TPlc *plc = PopupPlc(); plc && tasks)
        tasks->AddReadUserTable(plc->State());
}

void TFrameMap::pmFilterClick()
{
    TMapTaskQueue *tasks = Tasks();
    if (TPlc *plc = PopupPlc(); plc && tasks)
        tasks->AddReadSensorFilter(plc->State());
}

void TFrameMap::pmFbdNetVarsClick()
{
    TPlc *plc = PopupPlc();
    if (plc && FbdNetVarsOpener())
        FbdNetVarsOpener()(FindOwnerForm(this), plc);
}

void TFrameMap::pmFbdEventsClick()
{
    TPlc *plc = PopupPlc();
    if (plc && FbdEventsOpener())
        FbdEventsOpener()(FindOwnerForm(this), plc);
}

void TFrameMap::pmPlcDeleteClick()
{
    TPlc *plc = PopupPlc();
    if (!plc)
        return;
    if (m_dragIcon && static_cast<QWidget *>(m_dragIcon.data()) == IconWidget(plc))
        CancelDrag();
    PopupComponent = nullptr;

    // Its chart lines go while the controller is still on the map.
    if (MapChartHooks().RemovePlcLines)
        MapChartHooks().RemovePlcLines(plc);

    // The thread stops serving the controller at once (its queued tasks for
    // it are dropped) and loses its session.
    plc->State()->Removed = true;
    if (TMapTaskQueue *tasks = Tasks())
        tasks->AddRemoveSession(plc->Ip());

    // Not destroyed: the undo step keeps it, so that an undo shows it again.
    UndoStack.BeginStep(ukDelete);
    std::unique_ptr<TPlc> removed = m_plcs->Remove(plc);
    if (QWidget *icon = IconWidget(removed.get()))
        icon->hide();
    UndoStack.Add(std::make_unique<TUndoPlc>(std::move(removed)));
    TMapsList::SetModified(true);
    UndoStack.EndStep();
}

void TFrameMap::pmMoveToMapClick()
{
    TPlc *plc = PopupPlc();
    if (!plc || MapsList.Count() < 2)
        return;
    TMapItem *source = MapsList.FindByPlc(plc);
    if (!source)
        return;
    const std::uint64_t id = plc->State()->Id();

    TMapItem *destination = nullptr;
    if (MapsList.Count() == 2) {
        for (int i = 0; i < MapsList.Count() && !destination; ++i)
            if (MapsList.Get(i) != source)
                destination = MapsList.Get(i);
    } else {
        const int index = SelectMap(FindOwnerForm(this));
        if (index < 0)
            return;
        destination = MapsList.Get(index);
        // The chooser was modal: the controller may be gone by now.
        plc = m_plcs->FindById(id);
        if (!plc || MapsList.FindByPlc(plc) != source)
            return;
    }
    TFrameMap *target = destination ? destination->Frame() : nullptr;
    if (!target || destination == source)
        return;

    QWidget *owner = FindOwnerForm(this);
    const QString ip = plc->Ip();
    // The properties dialog keeps addresses unique over all maps; a project
    // written elsewhere may not, and the controller there must not be
    // overwritten by this one.
    if (target->Plcs()->FindByIp(ip)) {
        ShowMessageError(owner,
                         QStringLiteral("На карте \"") + destination->Name()
                             + QStringLiteral("\" уже есть контроллер с IP адресом ") + ip,
                         QStringLiteral("Ошибка"));
        return;
    }

    // The folder moves first: when it cannot, the controller stays where it
    // is, with its folder. A folder of that name already in the destination
    // map is never merged or replaced.
    const QString oldFolder = plc->GetFolderPath();
    const QString destinationMapFolder = destination->GetFolderPath();
    if (!plc->Folder().isEmpty() && !destinationMapFolder.isEmpty()) {
        const QString newFolder = destinationMapFolder + plc->Folder() + QLatin1Char('/');
        if (QFileInfo::exists(WithoutSlash(newFolder))) {
            ShowMessageError(owner,
                             QStringLiteral("Каталог \"") + WithoutSlash(newFolder)
                                 + QStringLiteral("\" уже существует!\nКонтроллер не перенесён."),
                             QStringLiteral("Ошибка"));
            return;
        }
        if (!oldFolder.isEmpty() && QFileInfo(WithoutSlash(oldFolder)).isDir()) {
            // A map that was never saved has no folder yet.
            QString why;
            bool moved = QDir().mkpath(destinationMapFolder);
            if (!moved)
                why = QStringLiteral("не удаётся создать каталог ") + destinationMapFolder;
            else
                moved = RenameNoReplace(WithoutSlash(oldFolder), WithoutSlash(newFolder), &why);
            if (!moved) {
                ShowMessageError(owner,
                                 QStringLiteral("Не удалось перенести каталог контроллера:\n") + why
                                     + QStringLiteral("\nКонтроллер не перенесён."),
                                 QStringLiteral("Ошибка"));
                return;
            }
        }
    }

    // The controller travels as the section "PLC" of plc.ini in the data
    // root, which stays there afterwards (the file is written when the ini
    // object goes; the new controller reads the section from memory).
    TFastIni ini(GetDataRootFile(QStringLiteral("plc.ini")), true);
    plc->SaveToIni(ini, kPlcSection);

    if (m_dragIcon && static_cast<QWidget *>(m_dragIcon.data()) == IconWidget(plc))
        CancelDrag();
    PopupComponent = nullptr;
    // The log switch is not part of the stored controller; the user's
    // choice goes along.
    const bool useLog = plc->UseLog();
    plc->State()->Removed = true;
    if (TMapTaskQueue *tasks = Tasks())
        tasks->AddRemoveSession(ip);
    // Undo steps that name the old controller find it no more and do nothing.
    m_plcs->DeletePlc(plc);
    TMapsList::SetModified(true);

    TPlc *moved = target->Plcs()->FindOrAddByIp(ip);
    moved->LoadFromIni(ini, kPlcSection);
    moved->SetUseLog(useLog);
    moved->Refresh();
    // The target's other controllers keep their sessions.
    target->AddPlcSession(moved);
    // Boxes on any map that showed the old controller follow the new one,
    // found by its address as when a project is loaded.
    MapsList.ResolveParamPlcs();

    SaveProjectAfterChange();
}

// ---------------------------------------------------------------------------
// TUndoPlc

TUndoPlc::TUndoPlc(TPlc *plc)
{
    if (!plc)
        return;
    m_id = plc->State()->Id();
    m_page = dynamic_cast<TFrameMap *>(plc->Host());
}

TUndoPlc::TUndoPlc(std::unique_ptr<TPlc> removed)
    : m_held(std::move(removed))
{
    if (!m_held)
        return;
    m_id = m_held->State()->Id();
    m_page = dynamic_cast<TFrameMap *>(m_held->Host());
    m_hadPage = !m_page.isNull();
}

TUndoPlc::~TUndoPlc()
{
    // The page empties the stack before its canvas (and the icon on it) goes;
    // should a page ever be gone first, the icon went with it and the
    // controller must not free it again.
    if (m_held && m_hadPage && !m_page)
        (void)m_held.release();
}

TPlc *TUndoPlc::Plc() const
{
    if (m_held)
        return m_held.get();
    return m_id ? MapsList.FindPlcById(m_id) : nullptr;
}

bool TUndoPlc::GetPos(int &left, int &top) const
{
    const TPlc *plc = Plc();
    if (!plc)
        return false;
    left = plc->Icon()->Left();
    top = plc->Icon()->Top();
    return true;
}

void TUndoPlc::SetPos(int left, int top)
{
    TPlc *plc = Plc();
    if (!plc)
        return;
    plc->SetPosition(left, top);
    if (const TMapItem *map = MapsList.FindByPlc(plc))
        SetActivePageIndex(MapsList.IndexOf(map));
    TMapsList::SetModified(true);
}

bool TUndoPlc::CheckRestore()
{
    const TPlc *plc = m_held.get();
    if (!plc)
        return true;
    // While it was off its map, its address, name or folder may have been
    // given to another controller; two controllers must never share them.
    QString reason;
    if (const TPlc *other = MapsList.FindPlcByIp(plc->Ip(), plc))
        reason = QStringLiteral("IP адрес ") + plc->Ip() + QStringLiteral(" занят контроллером \"") + other->Name()
                 + QLatin1Char('"');
    else if (const TPlc *other = plc->Name().isEmpty() ? nullptr : MapsList.FindPlcByName(plc->Name(), plc))
        reason = QStringLiteral("название занято контроллером \"") + other->Name() + QStringLiteral("\" (")
                 + other->Ip() + QLatin1Char(')');
    else if (const TPlc *other = plc->Folder().isEmpty() ? nullptr : MapsList.FindPlcByFolder(plc->Folder(), plc))
        reason = QStringLiteral("каталог \"") + plc->Folder() + QStringLiteral("\" занят контроллером \"")
                 + other->Name() + QLatin1Char('"');
    if (reason.isEmpty())
        return true;
    ShowMessageOk(FindOwnerForm(m_page.data()),
                  QStringLiteral("Контроллер \"") + plc->Name() + QStringLiteral("\" не восстановлен:\n") + reason,
                  QStringLiteral("Внимание"));
    return false;
}

void TUndoPlc::Restore()
{
    if (!m_held || !m_page)
        return;
    TFrameMap *page = m_page.data();
    const TMapItem *map = MapsList.FindByFrame(page);
    if (!map)
        return;
    TPlc *plc = m_held.get();
    plc->State()->Removed = false;
    if (QWidget *icon = IconWidget(plc))
        icon->show();
    TPlc *restored = page->Plcs()->Add(std::move(m_held));
    // The map's thread serves it again, beside the others.
    page->AddPlcSession(restored);
    ActivatePageOf(page);
    TMapsList::SetModified(true);
}

void TUndoPlc::Remove()
{
    if (m_held)
        return;
    TPlc *plc = Plc();
    TMapItem *map = MapsList.FindByPlc(plc);
    TFrameMap *page = map ? map->Frame() : nullptr;
    if (!page)
        return;
    m_held = page->Plcs()->Remove(plc);
    if (!m_held)
        return;
    m_page = page;
    m_hadPage = true;
    m_held->State()->Removed = true;
    page->RemovePlcSession(m_held->Ip());
    if (QWidget *icon = IconWidget(m_held.get()))
        icon->hide();
    TMapsList::SetModified(true);
    ActivatePageOf(page);
}

bool TUndoPlc::SameAs(const TUndoElement &other) const
{
    const auto *plc = dynamic_cast<const TUndoPlc *>(&other);
    return plc && m_id != 0 && plc->m_id == m_id;
}

// ---------------------------------------------------------------------------
// TParamHost

QWidget *TFrameMap::ParamParent()
{
    return Canvas;
}

void TFrameMap::WireParam(TParameter *box)
{
    if (!box)
        return;
    connect(box, &TParameter::MouseDown, this, &TFrameMap::ParamMouseDown);
    connect(box, &TParameter::MouseMove, this, &TFrameMap::ParamMouseMove);
    connect(box, &TParameter::MouseUp, this, &TFrameMap::ParamMouseUp);
    connect(box, &TParameter::DblClick, this, &TFrameMap::ParamDblClick);
    connect(box, &TParameter::ContextMenu, this, &TFrameMap::ParamContextMenu);
}

TPlc *TFrameMap::FindPlcByIp(const QString &ip) const
{
    return MapsList.FindPlcByIp(ip);
}

TPlc *TFrameMap::FindPlcById(std::uint64_t id) const
{
    return id ? MapsList.FindPlcById(id) : nullptr;
}

void TFrameMap::SetMapsModified()
{
    TMapsList::SetModified(true);
}

// ---------------------------------------------------------------------------
// Parameter boxes

namespace {

const QString kLf = QStringLiteral("\n");

QString PlcTitle(const TPlc *plc)
{
    return plc ? plc->GetTitle() : QString();
}

// The controller link of a new box: its address text and its identity.
void LinkBox(TParameter *box, TPlc *plc)
{
    box->Data().IP = plc ? plc->Ip() : QString();
    box->SetPlc(plc);
}

} // namespace

bool TFrameMap::IsOwnParam(const TParameter *box) const
{
    return box && m_params && m_params->IndexOf(box) >= 0;
}

// --- placing what another window adds ---------------------------------------

QRect TFrameMap::VisibleCanvasRect() const
{
    // The scroll area moves its widget to minus the scroll offsets.
    return QRect(-Canvas->pos(), ScrollBox1->viewport()->size());
}

QPoint TFrameMap::FreePlaceFor(QSize size, QPoint start, const void *except) const
{
    std::vector<TPlaceRect> taken;
    taken.reserve(size_t(m_plcs->Count() + m_params->Count() + m_buttons->Count() + m_captions->Count()));
    for (int i = 0; i < m_plcs->Count(); ++i) {
        const TPlc *plc = m_plcs->Get(i);
        if (const TPlcIconView *icon = plc->Icon(); icon && plc != except)
            taken.push_back({icon->Left(), icon->Top(), icon->Width(), icon->Height()});
    }
    for (int i = 0; i < m_params->Count(); ++i) {
        const TParameter *box = m_params->Get(i);
        if (box != except)
            taken.push_back({box->Left(), box->Top(), box->Width(), box->Height()});
    }
    const auto addElements = [&](const auto &items) {
        for (const auto &element : items)
            if (static_cast<const TMapElement *>(element.get()) != except)
                taken.push_back({element->Left(), element->Top(), element->Width(), element->Height()});
    };
    addElements(m_buttons->Items());
    addElements(m_captions->Items());

    const QRect visible = VisibleCanvasRect();
    return FindFreePlace(taken, size, start, {visible.x(), visible.y(), visible.width(), visible.height()});
}

void TFrameMap::PlaceNewParam(TParameter *box, QPoint start)
{
    if (box)
        box->move(FreePlaceFor(QSize(box->Width(), box->Height()), start, box));
}

void TFrameMap::PlaceNewElement(TMapElement *element, QPoint start)
{
    if (element) {
        const QPoint at = FreePlaceFor(QSize(element->Width(), element->Height()), start, element);
        element->SetPos(at.x(), at.y());
    }
}

void TFrameMap::PlaceNewPlc(TPlc *plc, QPoint start)
{
    const TPlcIconView *icon = plc ? plc->Icon() : nullptr;
    if (icon) {
        const QPoint at = FreePlaceFor(QSize(icon->Width(), icon->Height()), start, plc);
        plc->SetPosition(at.x(), at.y());
    }
}

TParameter *TFrameMap::NewParam()
{
    TParameter *box = m_params->AddNew();
    int height = 20;
    if (TFastIni *settings = SettingsIni())
        height = settings->ReadInteger(QStringLiteral("Param"), QStringLiteral("Height"), 20);
    box->SetBounds(10, 10, 200, ParamHeightFromSetting(height));

    TParameterModel &d = box->Data();
    d.ControlPoint.Divider = 0;
    d.ControlPoint.Caption.clear();
    d.CScriptVar.Clear();
    d.NvIndex = 0;
    d.NvGroup = 0;
    d.Type = pkNone;
    d.LmrItem = TLmrItem();

    TMapsList::SetModified(true);
    UndoStack.BeginStep(ukCreate);
    UndoStack.Add(std::make_unique<TUndoParam>(box));
    UndoStack.EndStep();
    return box;
}

TParameter *TFrameMap::AddControlPointParam(TPlc *plc, const TControlPoint &point, int index)
{
    TParameter *box = NewParam();
    LinkBox(box, plc);
    box->Data().ControlPoint = point;
    box->Data().WpIndex = index;
    box->SetHdr(Abbreviate(point.Caption));
    box->Data().Type = pkControlPoint;
    box->SetDescription(QStringLiteral("Контрольная точка FBD: ") + kLf + PlcTitle(plc) + kLf + point.Caption);
    box->update();
    PlaceNewParam(box);
    return box;
}

TParameter *TFrameMap::AddSetPointParam(TPlc *plc, const TSetPoint &point)
{
    TParameter *box = NewParam();
    LinkBox(box, plc);
    box->Data().SetPoint = point;
    box->SetHdr(Abbreviate(point.Caption));
    box->Data().Type = pkSetPoint;
    box->SetDescription(QStringLiteral("Точка регулирования FBD: ") + kLf + PlcTitle(plc) + kLf + point.Caption);
    box->update();
    PlaceNewParam(box);
    return box;
}

TParameter *TFrameMap::AddNetVarParam(int index, int group, const QString &name)
{
    TParameter *box = NewParam();
    TNetVar key;
    key.Index = index;
    key.Group = quint16(group);
    box->Data().NvIndex = key.Index;
    box->Data().NvGroup = key.Group;
    box->SetHdr(key.KeyText());
    box->Data().Type = pkNetVar;
    box->SetDescription(QStringLiteral("Сетевая переменная: ") + kLf + name);
    box->update();
    PlaceNewParam(box);
    return box;
}

TParameter *TFrameMap::AddCScriptVarParam(TPlc *plc, const TCScriptVar &var)
{
    TParameter *box = NewParam();
    LinkBox(box, plc);
    box->Data().CScriptVar.Assign(var);
    box->SetHdr(var.Name);
    box->Data().Type = pkCScriptVar;
    box->SetDescription(QStringLiteral("Переменная CScript: ") + kLf + PlcTitle(plc) + kLf + var.DisplayText());
    box->update();
    PlaceNewParam(box);
    return box;
}

TParameter *TFrameMap::AddPlcInOutParam(TPlc *plc, TIoChannel channel, const QString &title)
{
    TParameter *box = NewParam();
    LinkBox(box, plc);
    box->Data().KorInOut = channel;
    box->SetHdr(ParamInOutHeader(title));
    box->Data().Type = pkPlcInOut;
    box->SetDescription(QStringLiteral("Входной/выходной параметр: ") + kLf + PlcTitle(plc) + kLf + title);
    box->update();
    PlaceNewParam(box);
    return box;
}

TParameter *TFrameMap::AddLmrItemParam(TPlc *plc, const TLmrItem &item)
{
    TParameter *box = NewParam();
    LinkBox(box, plc);
    box->Data().LmrItem = item;
    if (!item.LmrName.isEmpty())
        box->SetHdr(item.LmrName);
    box->Data().Type = pkLmrItem;
    box->SetDescription(QStringLiteral("Значение KOR: ") + kLf + PlcTitle(plc) + kLf + QStringLiteral("Название: ")
                        + item.LmrName);
    box->update();
    PlaceNewParam(box);
    return box;
}

QWidget *TFrameMap::DropCanvas() const
{
    return Canvas;
}

void TFrameMap::AddDraggedValue(int x, int y)
{
    const TValueDrag &drag = ValueDrag;
    TPlc *plc = drag.PlcId ? MapsList.FindPlcById(drag.PlcId) : nullptr;
    if (drag.Kind != pkNetVar && (drag.Kind < pkControlPoint || drag.Kind > pkSetPoint || !plc))
        return;
    TParameter *box = nullptr;
    switch (drag.Kind) {
    case pkControlPoint:
        box = AddControlPointParam(plc, drag.ControlPoint, drag.ControlPointIndex);
        break;
    case pkCScriptVar:
        box = AddCScriptVarParam(plc, drag.CScriptVar);
        break;
    case pkNetVar:
        box = AddNetVarParam(drag.NetVarIndex, drag.NetVarGroup, drag.Name);
        break;
    case pkPlcInOut:
        box = AddPlcInOutParam(plc, drag.InOut, drag.Name);
        break;
    case pkLmrItem:
        box = AddLmrItemParam(plc, drag.LmrItem);
        break;
    case pkSetPoint:
        box = AddSetPointParam(plc, drag.SetPoint);
        break;
    default:
        return;
    }
    if (box)
        box->move(x, y);
}

void TFrameMap::RequestParamValues()
{
    m_params->ForgetUnreadableValues();
    // Each controller's queue found once per tick: a search walks every map,
    // and a map's boxes come from a few controllers.
    std::unordered_map<const TPlc *, TMapTaskQueue *> queues;
    for (const TParamRead &read : m_params->CollectReads()) {
        auto [known, added] = queues.try_emplace(read.Plc, nullptr);
        if (added) {
            // The controller's own map thread holds its session, whichever
            // map shows the box.
            const TMapItem *map = MapsList.FindByPlc(read.Plc);
            TFrameMap *page = map ? map->Frame() : nullptr;
            known->second = page ? page->Tasks() : nullptr;
        }
        TMapTaskQueue *tasks = known->second;
        if (!tasks)
            continue;
        const TParameterModel &d = read.Box->Data();
        const TPlcSharedStatePtr &state = read.Plc->State();
        // A box whose last read is still outstanding is refused by the queue;
        // it is asked again at the next tick.
        switch (read.Kind) {
        case pkControlPoint:
            tasks->AddReadParamControlPoint(state, d.Id, d.WpIndex);
            break;
        case pkCScriptVar:
            tasks->AddReadParamCVar(state, d.Id, std::uint16_t(d.CScriptVar.Adr));
            break;
        case pkLmrItem:
            tasks->AddReadParamLmrValue(state, d.Id, d.LmrItem);
            break;
        case pkSetPoint:
            tasks->AddReadParamSetPoint(state, d.Id, d.SetPoint.Index);
            break;
        default:
            break;
        }
    }
    m_params->ApplyLocalValues();
}

void TFrameMap::EditParamSetPoint(TParameter *box)
{
    if (!IsOwnParam(box) || !box->IsSetPoint())
        return;
    if (const QString why = m_params->SetPointWriteRefusal(box); !why.isEmpty()) {
        ShowMessageError(FindOwnerForm(this), why, QStringLiteral("Ошибка"));
        return;
    }
    const TSetPoint setPoint = box->Data().SetPoint;
    const std::uint64_t plcId = box->PlcId();
    // The dialog starts from what the box shows now; a box showing "?"
    // gives an empty field, so OK waits for a typed value.
    const bool valueKnown = !IsUnknownValue(box->Data().Value);

    auto dialog = std::make_unique<TFormFbdSetPoint>(this, setPoint, valueKnown);
    FormFbdSetPoint = dialog.get();
    // A box destroyed while the dialog is open takes the dialog with it.
    connect(box, &QObject::destroyed, dialog.get(), &QDialog::reject);
    const int result = dialog->exec();
    FormFbdSetPoint = nullptr;
    if (result != mrOk || !dialog->IsValueValid())
        return;
    // The number and the controller as they were when the dialog opened:
    // the controller is looked up again and must still exist.
    WriteSetPoint(plcId, setPoint.Index, dialog->EnteredRegisterValue());
}

void TFrameMap::WriteSetPoint(std::uint64_t plcId, int index, quint32 raw)
{
    // A number outside the set point area names no set point's registers.
    const std::optional<quint16> address = SetPointRegister(index);
    if (!address)
        return;
    TPlc *plc = plcId ? MapsList.FindPlcById(plcId) : nullptr;
    const TMapItem *map = MapsList.FindByPlc(plc);
    TFrameMap *page = map ? map->Frame() : nullptr;
    TMapTaskQueue *tasks = page ? page->Tasks() : nullptr;
    if (!tasks) {
        // Deleted or left without a thread while the dialog was open.
        ShowMessageError(FindOwnerForm(this),
                         QStringLiteral("Контроллер больше не на карте: значение не записано."),
                         QStringLiteral("Ошибка"));
        return;
    }
    // Register, then the float's low word, then its high word.
    tasks->AddWriteSetPoint(plc->State(), std::int32_t(std::uint32_t(*address) | ((raw & 0xFFFFu) << 16)),
                            std::uint16_t(raw >> 16));
}

void TFrameMap::OpenParamProperties(TParameter *box)
{
    QWidget *owner = FindOwnerForm(this);
    if (!IsOwnParam(box) || !owner || !ParamPropertiesOpener())
        return;
    QWidget *window = ParamPropertiesOpener()(owner, box, m_params.get());
    if (!window)
        return;
    // The window edits the box: it must not outlive it.
    QPointer<QWidget> guard(window);
    connect(box, &QObject::destroyed, window, [guard] {
        if (guard) {
            guard->close();
            guard->deleteLater();
        }
    });
}

std::unique_ptr<TParameter> TFrameMap::TakeParam(TParameter *box)
{
    if (!IsOwnParam(box))
        return nullptr;
    if (box == m_dragBox)
        CancelParamDrag();
    if (box == CurrentParam)
        ClearSelectionFrame();
    return m_params->Remove(box);
}

void TFrameMap::DeleteParam(TParameter *box)
{
    if (!IsOwnParam(box))
        return;
    UndoStack.BeginStep(ukDelete);
    if (box->Selected()) {
        DeleteSelected();
    } else {
        const int left = box->Left();
        const int top = box->Top();
        UndoStack.AddAt(std::make_unique<TUndoParam>(TakeParam(box), this), left, top);
    }
    ClearSelectionFrame();
    TMapsList::SetModified(true);
    UndoStack.EndStep();
}

void TFrameMap::DeleteSelected()
{
    for (int i = m_params->Count() - 1; i >= 0; --i) {
        TParameter *box = m_params->Get(i);
        if (!box->Selected())
            continue;
        box->SetSelected(false);
        const int left = box->Left();
        const int top = box->Top();
        UndoStack.AddAt(std::make_unique<TUndoParam>(TakeParam(box), this), left, top);
        ClearSelectionFrame();
    }
    m_elements->DeleteSelected();
}

void TFrameMap::DeleteCurrentParam()
{
    if (!CurrentParam)
        return;
    DeleteParam(CurrentParam);
    CurrentParam = nullptr;
}

void TFrameMap::MoveParamBy(TParameter *box, int dx, int dy)
{
    if (!IsOwnParam(box))
        return;
    if (box->Selected()) {
        m_params->MoveSelected(dx, dy);
        m_buttons->MoveSelected(dx, dy);
        m_captions->MoveSelected(dx, dy);
    } else {
        box->move(box->Left() + dx, box->Top() + dy);
    }
    TMapsList::SetModified(true);
}

TParameter *TFrameMap::PopupParam() const
{
    auto *box = qobject_cast<TParameter *>(ParamPopupComponent.data());
    return IsOwnParam(box) ? box : nullptr;
}

void TFrameMap::ResolveParamPlcs() { m_params->ResolvePlcs(); }
void TFrameMap::ApplyPlcIp(TPlc *plc) { m_params->ApplyPlcIp(plc); }
void TFrameMap::ApplyPlcActive(TPlc *plc) { m_params->ApplyPlcActive(plc); }

void TFrameMap::RelinkControlPoints(TPlc *plc, const TControlPointList &points)
{
    TControlPointList copy = points;
    m_params->RelinkControlPoints(plc, copy);
}

void TFrameMap::RelinkSetPoints(TPlc *plc, const TSetPointList &points)
{
    TSetPointList copy = points;
    m_params->RelinkSetPoints(plc, copy);
}

void TFrameMap::RelinkCScriptVars(TPlc *plc, const TCScriptVarList &vars)
{
    m_params->RelinkCScriptVars(plc, vars);
}

// --- box events ----------------------------------------------------------------

void TFrameMap::ParamMouseDown(TParameter *box, Qt::MouseButton button, Qt::KeyboardModifiers modifiers,
                               QPoint pos)
{
    if (!IsOwnParam(box))
        return;
    DragCancel = false;
    if (button == Qt::MiddleButton || (modifiers & Qt::ShiftModifier)) {
        box->SetSelected(!box->Selected());
        return;
    }
    if (button != Qt::LeftButton)
        return;
    if (modifiers & Qt::ControlModifier) {
        CancelParamDrag();
        ParamDblClick(box);
        return;
    }
    DragGrab = pos;
    m_dragBox = box;
    m_paramDragging = false;
    m_paramDragPress = box->mapTo(Canvas, pos);
    box->RememberPosition();
    m_params->RememberSelectedPositions();
    m_elements->RememberSelectedPositions();
    m_params->BringSelectedToFront();
    box->raise();
}

void TFrameMap::ParamMouseMove(TParameter *box, Qt::MouseButtons buttons, Qt::KeyboardModifiers, QPoint pos)
{
    if (!box || box != m_dragBox)
        return;
    if (!(buttons & Qt::LeftButton)) {
        CancelParamDrag();
        return;
    }
    const QPoint point = box->mapTo(Canvas, pos);
    if (!m_paramDragging) {
        if (std::abs(point.x() - m_paramDragPress.x()) < kDragThreshold
            && std::abs(point.y() - m_paramDragPress.y()) < kDragThreshold)
            return;
        m_paramDragging = true;
    }
    if (DragCancel) {
        DragCancel = false;
        CancelParamDrag();
        return;
    }
    // The point where the box was grabbed stays under the pointer.
    MoveParamBy(box, point.x() - DragGrab.x() - box->Left(), point.y() - DragGrab.y() - box->Top());
}

void TFrameMap::ParamMouseUp(TParameter *box, Qt::MouseButton button, Qt::KeyboardModifiers, QPoint)
{
    if (button != Qt::LeftButton || !box || box != m_dragBox)
        return;
    const bool dropped = m_paramDragging;
    CancelParamDrag();
    if (dropped)
        ParamEndDrag(box);
}

void TFrameMap::ParamDblClick(TParameter *box)
{
    if (!IsOwnParam(box))
        return;
    if (box == m_dragBox) {
        const bool dropped = m_paramDragging;
        CancelParamDrag();
        if (dropped)
            ParamEndDrag(box);
    }
    DragCancel = true;
    if (!FindOwnerForm(this))
        return;
    if (box->IsSetPoint())
        EditParamSetPoint(box);
    else
        OpenParamProperties(box);
}

void TFrameMap::ParamContextMenu(TParameter *box, QPoint globalPos)
{
    if (!IsOwnParam(box))
        return;
    ParamPopupComponent = box;
    PopupMenuParam->popup(globalPos);
}

void TFrameMap::ParamEndDrag(TParameter *box)
{
    if (!IsOwnParam(box))
        return;
    if (box->Left() == box->DragLeft && box->Top() == box->DragTop)
        return;
    UndoStack.BeginStep(ukMove);
    if (box->Selected()) {
        for (int i = 0; i < m_params->Count(); ++i) {
            TParameter *selected = m_params->Get(i);
            if (selected->Selected())
                UndoStack.AddAt(std::make_unique<TUndoParam>(selected), selected->DragLeft, selected->DragTop);
        }
        m_elements->AddSelectedButtonsAt();
        m_elements->AddSelectedCaptionsAt();
    } else {
        UndoStack.AddAt(std::make_unique<TUndoParam>(box), box->DragLeft, box->DragTop);
    }
    UndoStack.EndStep();
}

void TFrameMap::CancelParamDrag()
{
    m_dragBox = nullptr;
    m_paramDragging = false;
}

// --- parameter menu --------------------------------------------------------------

void TFrameMap::PopupMenuParamPopup()
{
    pmChangeParam->setVisible(false);
    pmParamLeftAlign->setVisible(false);
    pmAllocate->setVisible(false);
    pmParamProperties->setEnabled(bool(ParamPropertiesOpener()));
    TParameter *box = PopupParam();
    if (!box)
        return;
    if (box->Selected()) {
        const int selected = m_params->SelectedCount();
        pmParamLeftAlign->setVisible(selected > 1);
        pmAllocate->setVisible(selected > 2);
    }
    // Shown only where it can act: a set point box with its number known
    // and its controller reachable.
    pmChangeParam->setVisible(m_params->CanWriteSetPoint(box));
}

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

void TFrameMap::pmParamLeftAlignClick()
{
    TParameter *box = PopupParam();
    if (!box || m_params->SelectedCount() < 1)
        return;
    m_params->AlignSelectedLeft(box->Left());
}

void TFrameMap::pmAllocateClick()
{
    TParameter *box = PopupParam();
    if (!box || m_params->SelectedCount() < 3)
        return;
    // A distribution is a change like any other: the project asks to be
    // saved afterwards.
    std::vector<int> tops;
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

void TFrameMap::pmUpdateParamsClick()
{
    TPlc *plc = PopupPlc();
    if (!plc)
        return;
    QWidget *owner = FindOwnerForm(this);
    switch (plc->Type()) {
    case ptCScript: {
        const QString folder = plc->GetFolderPath();
        const QString path = folder.isEmpty() ? QString() : folder + QStringLiteral("main.map");
        if (path.isEmpty() || !QFileInfo::exists(path)) {
            ShowMessageOk(owner,
                          QStringLiteral("Не найден map файл контроллера !\n"
                                         "Вызовите среду разработки C-скрипт и выполните компиляцию программы ..."),
                          QStringLiteral("Внимание"));
            return;
        }
        TCScriptVarList vars;
        vars.LoadMapFile(path);
        if (vars.Count() == 0) {
            ShowMessageOk(owner, QStringLiteral("Нет переменных в C-скрипт программе !"), QStringLiteral("Внимание"));
            return;
        }
        MapsList.RelinkCScriptVars(plc, vars);
        if (MapChartHooks().RelinkCScriptVars)
            MapChartHooks().RelinkCScriptVars(plc, vars);
        break;
    }
    case ptFbd:
        // The map thread reads both lists again; the results re-link the
        // boxes and chart lines of the controller.
        plc->State()->ReadControlPoints = true;
        plc->State()->ReadSetPoints = true;
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// TUndoParam

TUndoParam::TUndoParam(TParameter *box)
{
    if (!box)
        return;
    m_id = box->Id();
    if (const TMapItem *map = MapsList.FindByParam(box))
        m_page = map->Frame();
}

TUndoParam::TUndoParam(std::unique_ptr<TParameter> removed, TFrameMap *page)
    : m_page(page)
    , m_held(std::move(removed))
{
    if (m_held)
        m_id = m_held->Id();
}

TUndoParam::~TUndoParam() = default;

TParameter *TUndoParam::Param() const
{
    if (m_held)
        return m_held.get();
    return m_id ? MapsList.FindParamById(m_id) : nullptr;
}

bool TUndoParam::GetPos(int &left, int &top) const
{
    const TParameter *box = Param();
    if (!box)
        return false;
    left = box->Left();
    top = box->Top();
    return true;
}

void TUndoParam::SetPos(int left, int top)
{
    TParameter *box = Param();
    if (!box)
        return;
    box->move(left, top);
    if (const TMapItem *map = MapsList.FindByParam(box))
        SetActivePageIndex(MapsList.IndexOf(map));
    TMapsList::SetModified(true);
}

void TUndoParam::Restore()
{
    if (!m_held || !m_page)
        return;
    TFrameMap *page = m_page.data();
    if (!MapsList.FindByFrame(page))
        return;
    TParameter *box = page->Params()->AddExisting(std::move(m_held));
    if (box)
        box->show();
    ActivatePageOf(page);
    TMapsList::SetModified(true);
}

void TUndoParam::Remove()
{
    if (m_held)
        return;
    TParameter *box = Param();
    TMapItem *map = MapsList.FindByParam(box);
    TFrameMap *page = map ? map->Frame() : nullptr;
    if (!page)
        return;
    m_held = page->TakeParam(box);
    if (!m_held)
        return;
    m_page = page;
    page->ClearSelectionFrame();
    TMapsList::SetModified(true);
    ActivatePageOf(page);
}

bool TUndoParam::SameAs(const TUndoElement &other) const
{
    const auto *param = dynamic_cast<const TUndoParam *>(&other);
    return param && m_id != 0 && param->m_id == m_id;
}
