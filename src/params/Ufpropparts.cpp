/*
 * Builds pieces shared by the property dialogs: a named spin box with a range and step, and a
 * strip of fixed height whose default OK button sits at the given top offset and is kept
 * horizontally centred.
 */
#include "params/Ufpropparts.h"

#include <QPushButton>
#include <QSpinBox>

QSpinBox *MakeUpDown(QWidget *parent, const QString &name, int low, int high, int step)
{
    auto *box = new QSpinBox(parent);
    box->setObjectName(name);
    box->setRange(low, high);
    box->setSingleStep(step);
    return box;
}

TOkPanel::TOkPanel(QWidget *dialog, int height, int top) : QWidget(dialog)
{
    setObjectName(QStringLiteral("Panel1"));
    setFixedHeight(height);
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("ButtonOk"));
    m_ok->setGeometry(0, top, 113, 30);
    m_ok->setDefault(true);
}

void TOkPanel::resizeEvent(QResizeEvent *event)
{
    // Only x changes; y stays at the top given to the constructor. For example, a strip 400 pixels
    // wide with the 113-pixel button puts it at x = 143.
    m_ok->move((width() - m_ok->width()) / 2, m_ok->y());
    QWidget::resizeEvent(event);
}
