#pragma once
#include <QString>

// Whether the user's display can be reached, found out without starting the toolkit on it: the
// display's socket is opened, asked the least its protocol answers (X11: the connection setup
// without authorization, to which Failed and Authenticate are answers too; Wayland: a sync),
// and closed once the first byte of an answer came. A display that takes the connection and
// never answers (a dead forwarding, a hung server) counts as gone. On Linux: Wayland's socket
// ($XDG_RUNTIME_DIR/$WAYLAND_DISPLAY, or $WAYLAND_DISPLAY when it is a path), and X11's
// (DISPLAY ":n" or "unix:n": /tmp/.X11-unix/Xn, also in the abstract namespace; "host:n":
// TCP port 6000+n). A run that would start a program on the user's screen (an editor, a
// clipboard tool) asks first: a program started without a display may wait for one for good.

// True when one of the displays the environment names answers; else false, and `why` says
// which were tried and what failed (or that none is named).
bool DisplayReachable(QString* why);
