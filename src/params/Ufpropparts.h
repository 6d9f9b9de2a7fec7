#pragma once

// Parts the property dialogs of map items (parameter boxes here, buttons and
// captions in maps) build their layouts from.

#include <QString>
#include <QWidget>

class QPushButton;
class QSpinBox;

// A spin box named name from low to high by step; it clamps to its range.
QSpinBox *MakeUpDown(QWidget *parent, const QString &name, int low, int high, int step);

// The bottom strip "Panel1" of a property dialog, height pixels high, with
// the dialog's default button "ButtonOk" ("OK", 113 x 30, top pixels down),
// which stays centred across the strip's width. The dialog adds the strip to
// its layout and connects the button.
class TOkPanel : public QWidget
{
public:
    TOkPanel(QWidget *dialog, int height, int top);

    QPushButton *ButtonOk() const { return m_ok; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QPushButton *m_ok = nullptr;
};
