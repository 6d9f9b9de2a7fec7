#pragma once

#include <QContextMenuEvent>
#include <QString>
#include <QWidget>

#include "maps/Buttonaction.h"

namespace kortest {

inline TButtonAction MakeAction(int kind, const QString &plc, const QString &point, const QString &value)
{
    TButtonAction a;
    a.Kind = kind;
    a.PlcName = plc;
    a.PointName = point;
    a.Value = value;
    return a;
}

// The page's canvas for buttons and captions: counts the context menus that
// reach it.
class TElementCanvas : public QWidget
{
public:
    int ContextMenus = 0;

protected:
    void contextMenuEvent(QContextMenuEvent *) override { ++ContextMenus; }
};

} // namespace kortest
