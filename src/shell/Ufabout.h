#pragma once

#include "shell/Ufdialog.h"

class QLabel;
class QPushButton;
class QWidget;

// Where the about box's links lead. The two site labels show exactly the
// address they open.
inline constexpr char kAboutProductSite[] = "www.korplcstudio.example";
inline constexpr char kAboutMakerSite[] = "www.korvel-plc.example";
inline constexpr char kAboutVideoChannel[] = "https://video.korvel-plc.example/channel";

// "О программе": the program's name, its full version ("Версия: 1.13.0.0"),
// a rights notice and three links. Any key closes it.
class TFormAbout : public TDialogForm
{
    Q_OBJECT
public:
    explicit TFormAbout(QWidget *owner = nullptr);
    ~TFormAbout() override;

    QWidget *PanelTop;
    QLabel *LabelName;
    QLabel *LabelFor;
    QLabel *Image1;
    QLabel *LabelVer;
    QLabel *LabelRights;
    QLabel *LabelKorPlc;
    QLabel *Labelwww;
    QLabel *LabelVideo;
    QWidget *PanelBot;
    QPushButton *ButtonOk;

    void LabelKorPlcClick();
    void LabelwwwClick();
    void LabelVideoClick();

    static QPixmap DefaultPicture();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormResize();
    void FormKeyDown();
    void LinkMouseEnter(QLabel *label);
    void LinkMouseLeave(QLabel *label);
};
