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
#include <QVBoxLayout>

#include <cstdlib>

#include "maps/Mapfile.h"
#include "maps/Mapslist.h"
#include "maps/Ufdevenv.h"
#include "maps/Ufselmap.h"
#include "plc/Fbdfile.h"
#include "plc/Ufplc.h"
#include "plc/Ufplcicon.h"
#include "plc/Umapthread.h"
#include "shell/Dialogs.h"
#include "shell/Dirs.h"
#include "shell/Fastini.h"
#include "shell/FileUtil.h"
#include "shell/SettingsUi.h"
#include "shell/Ufmain.h"
#include "shell/Formatmask.h"
#include "shell/Funcpos.h"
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

constexpr int kHandleSize = 9;
constexpr int kHandleOffset = 4;   // a 9-pixel handle centred on a corner

} // namespace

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
        emit ChildGeometryChanged();
}

bool TMapCanvas::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        if (watched->parent() == this)
            emit ChildGeometryChanged();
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
    // From here on the canvas must not call back into this half-destroyed
    // page while its children go.
    Canvas->disconnect(this);
    Canvas->removeEventFilter(this);
    Image1->removeEventFilter(this);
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
    ScrollBox1->viewport()->installEventFilter(this);
    connect(Canvas, &TMapCanvas::ChildGeometryChanged, this, &TFrameMap::UpdateCanvasExtent);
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
// captions are all here already; those whose handling is not built yet stay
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
    pmCreateButton = AddItem(PopupMenuMain, "pmCreateButton", QStringLiteral("Создать кнопку ..."));
    pmCreateText = AddItem(PopupMenuMain, "pmCreateText", QStringLiteral("Создать текст ..."));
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
    // The commands whose windows are not part of the page stay disabled:
    // variables, control points, current values, files, the scheme's network
    // variables, events and the refresh of charts and parameters.
    for (QAction *action : {pmDevelop, pmProperty, pmWriteProg, pmWeb, mFbdVersion, pmFbdNtp, pmUserTable,
                            pmFilter, pmPlcDelete})
        action->setEnabled(true);
    connect(mCreatePLC, &QAction::triggered, this, &TFrameMap::mCreatePLCClick);
    connect(PopupMenuPlc, &QMenu::aboutToShow, this, &TFrameMap::PopupMenuPlcPopup);
    connect(pmDevelop, &QAction::triggered, this, &TFrameMap::pmDevelopClick);
    connect(pmProperty, &QAction::triggered, this, &TFrameMap::pmPropertyClick);
    connect(pmWriteProg, &QAction::triggered, this, &TFrameMap::pmWriteProgClick);
    connect(pmWeb, &QAction::triggered, this, &TFrameMap::pmWebClick);
    connect(mFbdVersion, &QAction::triggered, this, &TFrameMap::mFbdVersionClick);
    connect(pmFbdNtp, &QAction::triggered, this, &TFrameMap::pmFbdNtpClick);
    connect(pmUserTable, &QAction::triggered, this, &TFrameMap::pmUserTableClick);
    connect(pmFilter, &QAction::triggered, this, &TFrameMap::pmFilterClick);
    connect(pmPlcDelete, &QAction::triggered, this, &TFrameMap::pmPlcDeleteClick);
    connect(pmReadflash, &QAction::triggered, this, &TFrameMap::pmReadflashClick);
    connect(pmMoveToMap, &QAction::triggered, this, &TFrameMap::pmMoveToMapClick);

    PopupMenuParam = NewMenu(this, "PopupMenuParam");
    pmParamProperties = AddItem(PopupMenuParam, "pmParamProperties", QStringLiteral("Свойства ..."));
    pmParamDel = AddItem(PopupMenuParam, "pmParamDel", QStringLiteral("Удалить"));
    AddSeparator(PopupMenuParam, "N4");
    pmChangeParam = AddItem(PopupMenuParam, "pmChangeParam", QStringLiteral("Изменить ..."));
    AddSeparator(PopupMenuParam, "N5");
    pmParamLeftAlign = AddItem(PopupMenuParam, "pmParamLeftAlign", QStringLiteral("Выровнять"));
    pmAllocate = AddItem(PopupMenuParam, "pmAllocate", QStringLiteral("Распределить"));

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
    if (event->type() == QEvent::MouseMove && (watched == Canvas || watched == Image1)) {
        auto *widget = static_cast<QWidget *>(watched);
        MousePoint = widget->mapTo(Canvas, static_cast<QMouseEvent *>(event)->position().toPoint());
        if (watched == Canvas)
            DragCancel = false;
    } else if (event->type() == QEvent::Resize && watched == ScrollBox1->viewport()) {
        UpdateCanvasExtent();
    }
    return QWidget::eventFilter(watched, event);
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

void TFrameMap::EndRubberBand()
{
    if (ShapeSelect->Tag != ssRubberBand)
        return;
    ShapeSelect->Tag = ssNone;

    // A band of 8 x 8 pixels and more selects the parameter boxes, buttons
    // and captions with a corner inside it, and frames the one element when
    // it holds exactly one; those lists hook in here. A smaller band is a
    // click. Either way, what is not framed ends here.
    ShapeSelect->hide();
    ShowCornerHandles(false);
    ShapeSelect->raise();
    CurrentParam = nullptr;
    CurrentButton = nullptr;
    CurrentCaption = nullptr;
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
    if (FormKorPlcMain && FormKorPlcMain->SaveProject())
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

    // The first controller of a map gives the page its thread; a thread that
    // runs takes the new controller as a new session.
    if (!m_thread)
        RestartMapThread();
    m_thread->Tasks().AddCreateSession(plc->State());

    UndoStack.BeginStep(ukCreate);
    UndoStack.Add(std::make_unique<TUndoPlc>(plc));
    UndoStack.EndStep();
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
    pmLmsProperties->setVisible(kor);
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

void TFrameMap::pmPropertyClick()
{
    TPlc *plc = PopupPlc();
    if (!plc)
        return;
    auto dialog = std::make_unique<TFormPlc>(FindOwnerForm(this), m_plcs.get(), &AllMapPlcs);
    FormPlc = dialog.get();
    dialog->SetPlc(plc);
    const QString oldFolder = plc->GetFolderPath();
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
            MapsList.ApplyPlcIp(plc);
            RestartMapThread();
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
    if (tasks->AddWriteProgram(plc->State(), path) && FormKorPlcMain)
        FormKorPlcMain->SetWritingPlc(plc);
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

void TFrameMap::pmPlcDeleteClick()
{
    TPlc *plc = PopupPlc();
    if (!plc)
        return;
    if (m_dragIcon && static_cast<QWidget *>(m_dragIcon.data()) == IconWidget(plc))
        CancelDrag();
    PopupComponent = nullptr;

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
    plc->State()->Removed = true;
    if (TMapTaskQueue *tasks = Tasks())
        tasks->AddRemoveSession(ip);
    // Undo steps that name the old controller find it no more and do nothing.
    m_plcs->DeletePlc(plc);
    TMapsList::SetModified(true);

    TPlc *moved = target->Plcs()->FindOrAddByIp(ip);
    moved->LoadFromIni(ini, kPlcSection);
    moved->Refresh();
    target->RestartMapThread();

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
    page->Plcs()->Add(std::move(m_held));
    // The new thread serves it again.
    page->RestartMapThread();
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
    page->RestartMapThread();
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
