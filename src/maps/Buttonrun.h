#pragma once

// What a click on a map button does: its actions run in list order.
//
//   RunButtonActions(button, owner)   the page calls it for a click that runs
//                                     the button (TFrameMap::RunButtonActions)
//
// The set point kinds hand an operation to the map thread of the map that
// holds the named controller, wherever the button lies, and go on at once;
// the thread reports each result later in a box of its own (queued, through
// the worker results). Operations still waiting when that thread stops (its
// map or the project closes) are reported as not written, each with its
// controller's name (TWorkerResults::ShowDroppedSetPoints). Switching a controller off or on and giving it an
// address act at once. The run stops at the first action that cannot be
// carried out, with a box that says why (owner: the page's form); the
// actions before it keep their effect.
//
// User-interface thread only.

class QWidget;
class TMapButton;

void RunButtonActions(const TMapButton &button, QWidget *owner);
