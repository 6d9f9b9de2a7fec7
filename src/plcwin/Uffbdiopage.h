#pragma once

// The page "Входы/Выходы" of the FBD window (TFormFbd): a lamp per digital
// input and output, the temperatures, the analog inputs and outputs, the
// battery voltage and the controller's clock, each channel titled with the
// name the controller's project gives it.
//
// The page shows what it is given and asks for nothing: the window hands it
// each reading of the inputs and outputs and the project texts. Every
// control that stands for a channel carries the channel's number as the
// property kChannelTag and has the window as its event filter, which opens
// the channel menu and starts the drag of the channel.
//
// TFormFbd derives from it, so that its controls are the window's.
//
// User-interface thread only.

#include "plc/Plcdata.h"

#include <QPixmap>
#include <QString>
#include <QStringList>

#include <array>

class QLabel;
class QObject;
class QWidget;

// The lamp states of LampStates.
constexpr int kLampNotDrawn = -1;
constexpr int kLampOff = 0;
constexpr int kLampOn = 1;
constexpr int kLampUnknown = 2;

class TFbdIoPage
{
public:
    static constexpr int kLampCount = 21;   // DI1..DI10, DO1..DO11
    static constexpr int kDiCount = 10;
    static constexpr int kDoCount = 11;
    static constexpr int kAnalogCount = 9;  // T1..T5, AI1, AI2, AO1, AO2
    // The property naming the channel of a control (0: the page itself).
    static constexpr const char *kChannelTag = "Tag";

    // --- data ------------------------------------------------------------------
    std::array<QLabel *, kLampCount> LampImages{};
    std::array<int, kLampCount> LampStates{};
    std::array<QString, kDiCount> DiNames;
    std::array<QString, kDoCount> DoNames;
    std::array<QString, kAnalogCount> AnalogNames;
    // How many times a lamp's picture was replaced (a steady display
    // replaces none).
    int LampPictureChanges = 0;

    // Nothing read yet: lamps unknown, values "-".
    void ResetIoPage();
    // The channel's title, ": " and its user name when it has one; empty for
    // a number that names no channel.
    QString ChannelDisplayName(TIoChannel channel) const;

    // --- controls (objectName = member name) ------------------------------------
    std::array<QLabel *, kDiCount> ImageDI{};
    std::array<QLabel *, kDoCount> ImageDO{};
    std::array<QLabel *, kDiCount> LabelHdrDI{};
    std::array<QLabel *, kDoCount> LabelHdrDO{};
    std::array<QLabel *, 5> LabelHdrT{};
    std::array<QLabel *, 5> LabelT{};
    std::array<QLabel *, 2> LabelHdrAI{};
    std::array<QLabel *, 2> LabelAI{};
    std::array<QLabel *, 2> LabelHdrAO{};
    std::array<QLabel *, 2> LabelAO{};
    QLabel *Label30 = nullptr;
    QLabel *LabelUBat = nullptr;
    QLabel *LabelDate = nullptr;
    QLabel *LabelTime = nullptr;
    QPixmap ImageOn;
    QPixmap ImageOff;
    QPixmap ImageUnkn;

protected:
    TFbdIoPage() = default;
    ~TFbdIoPage() = default;
    TFbdIoPage(const TFbdIoPage &) = delete;
    TFbdIoPage &operator=(const TFbdIoPage &) = delete;

    // Makes the page's controls on page; channelFilter becomes the event
    // filter of every control tagged with a channel (and of the page and
    // its groups, tagged 0). The lamps are not drawn yet.
    void CreateIoPage(QWidget *page, QObject *channelFilter);
    // A reading of the inputs and outputs; a failed one shows lamps unknown
    // and values "?", never the last ones.
    void ShowIoReading(bool ok, const TPlcIoState &state);
    // Lamps unknown, the value labels "?".
    void ShowIoUnknown();
    // The 30 project texts: the names of the inputs, outputs and analog
    // channels, taken as they come (a name that could not be read is empty).
    void ShowIoChannelNames(const QStringList &texts);

private:
    void SetLamp(int index, int state);
};
