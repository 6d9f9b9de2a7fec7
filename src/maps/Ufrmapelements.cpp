// The map page's members for its buttons and captions. They hand the work
// on to the page's TFrameMapElements (Ufrmapelem.cpp), which creates the
// elements, answers the mouse on them and carries out their menus.

#include "maps/Ufrmap.h"

#include "maps/Buttonrun.h"
#include "maps/Ufrmapelem.h"
#include "maps/Umapbutton.h"
#include "maps/Umapcaption.h"
#include "params/Tparamlist.h"
#include "shell/Funcpos.h"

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
