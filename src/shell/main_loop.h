#pragma once
// The main event loop: waits for the next window event and dispatches it by kind and number.

// The current event, kept for the handlers.
extern int CurrentEvent;
extern int CurrentEventWindow;
extern int CurrentEventGadget;
extern int CurrentEventType;
extern int CurrentEventMenu;

// Runs until menu item 1, the close box of window 0, or an accepted update ends it.
void MainEventLoop();
// One pass with an event already taken from the queue: dispatches it. False when the loop ends.
bool DispatchEvent(int kind);
