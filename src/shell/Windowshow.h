#pragma once

class QWidget;

// Brings a window the user asks for to the front: shown, raised and active.
// A minimized window comes back as it was before (maximized stays
// maximized); show() and raise() alone leave it in the task bar. Every
// command that shows an existing window goes through here. Nothing for
// null. UI thread only.
void ShowWindowInFront(QWidget *window);
