#pragma once

#include <QPixmap>
#include <QWidget>

class QLabel;

// The picture window shown while the program starts: a small title bar with
// the short version ("v1.13.0"; "Korvel PLC Studio" when the version cannot
// be read), always on top, centred on the screen, its client area exactly the
// picture's size. Not prepared like the other windows.
class TFormSplash : public QWidget
{
    Q_OBJECT
public:
    // A null picture gives the program's own 640 x 480 picture.
    explicit TFormSplash(QWidget *owner = nullptr, const QPixmap &picture = QPixmap());
    ~TFormSplash() override;

    // Centres the window on the screen it is on.
    void CenterOnScreen();

    QLabel *Image1;

    static QPixmap DefaultPicture();
};

// Holds the splash window while start-up shows it.
extern TFormSplash *FormSplash;
