/*
 * Holds what the map element property dialogs share: four spin boxes for the element's position
 * and size, the OK strip and the modified mark. A derived dialog calls MakeBoundsEdits to get the
 * framed boxes for its own layout, ShowBounds to load them from the element, and AddOkPanel at the
 * end of its layout. Each box's change goes through SetBounds to the element's control unless
 * Filling is set; SetBounds then updates the marker and marks the maps modified.
 */
#include "maps/Ufelemprop.h"

#include "maps/Mapslist.h"
#include "maps/Umapelement.h"
#include "params/Ufpropparts.h"
#include "shell/Dialogs.h"

#include <QBoxLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QSpinBox>

namespace {

// A labelled group around one spin box.
QGroupBox *Framed(QWidget *parent, const QString &title, QWidget *inside)
{
    auto *group = new QGroupBox(title, parent);
    auto *layout = new QVBoxLayout(group);
    // The spin box is moved from place into the group so it is drawn inside the frame.
    inside->setParent(group);
    layout->addWidget(inside);
    return group;
}

} // namespace

TFormElementProp::TFormElementProp(QWidget *owner, const QString &name, TMapElement &element)
    : TDialogForm(owner, name, true), m_element(element)
{
}

std::array<QGroupBox *, 4> TFormElementProp::MakeBoundsEdits(QWidget *place)
{
    UpDownLeft = MakeUpDown(place, QStringLiteral("UpDownLeft"), 0, 2000, 2);
    UpDownTop = MakeUpDown(place, QStringLiteral("UpDownTop"), 0, 2000, 2);
    UpDownWidth = MakeUpDown(place, QStringLiteral("UpDownWidth"), 32, 512, 4);
    UpDownHeight = MakeUpDown(place, QStringLiteral("UpDownHeight"), 32, 512, 4);
    const std::array<QGroupBox *, 4> frames = {
        Framed(place, QStringLiteral("По горизонтали"), UpDownLeft),
        Framed(place, QStringLiteral("По вертикали"), UpDownTop),
        Framed(place, QStringLiteral("Ширина"), UpDownWidth),
        Framed(place, QStringLiteral("Высота"), UpDownHeight),
    };
    connect(UpDownLeft, &QSpinBox::valueChanged, this, &TFormElementProp::EditLeftChange);
    connect(UpDownTop, &QSpinBox::valueChanged, this, &TFormElementProp::EditTopChange);
    connect(UpDownWidth, &QSpinBox::valueChanged, this, &TFormElementProp::EditWidthChange);
    connect(UpDownHeight, &QSpinBox::valueChanged, this, &TFormElementProp::EditHeightChange);
    return frames;
}

void TFormElementProp::ShowBounds()
{
    // The previous Filling value is kept and restored, so a call during a fill such as FormCreate
    // leaves it set, and the setValue calls never reach SetBounds.
    const bool filling = Filling;
    Filling = true;
    UpDownLeft->setValue(m_element.Left());
    UpDownTop->setValue(m_element.Top());
    UpDownWidth->setValue(m_element.Width());
    UpDownHeight->setValue(m_element.Height());
    Filling = filling;
}

void TFormElementProp::AddOkPanel(QBoxLayout *layout)
{
    auto *panel = new TOkPanel(this, 48, 10);
    Panel1 = panel;
    ButtonOk = panel->ButtonOk();
    layout->addWidget(Panel1);
    // OK only closes the dialog with mrOk; every change has already been applied.
    connect(ButtonOk, &QPushButton::clicked, this, [this] { done(mrOk); });
}

void TFormElementProp::Modified()
{
    TMapsList::SetModified(true);
}

void TFormElementProp::SetBounds(int which)
{
    QWidget *control = m_element.Control();
    // Nothing is written while filling or when the element has no control.
    if (Filling || !control)
        return;
    // which indexes this array: 0 left, 1 top, 2 width, 3 height, matching the four Edit…Change
    // handlers.
    const QSpinBox *edits[] = {UpDownLeft, UpDownTop, UpDownWidth, UpDownHeight};
    SetControlBound(control, which, edits[which]->value());
    m_element.UpdateMarker();
    Modified();
}

void TFormElementProp::EditLeftChange()
{
    SetBounds(0);
}

void TFormElementProp::EditTopChange()
{
    SetBounds(1);
}

void TFormElementProp::EditWidthChange()
{
    SetBounds(2);
}

void TFormElementProp::EditHeightChange()
{
    SetBounds(3);
}
