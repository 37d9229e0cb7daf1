#pragma once

typedef struct _XDisplay Display;

// Xlib ends the process (exit(1)) when a connection to the server breaks, from
// inside whatever Xlib call met the break. A display registered here survives
// it: the break only marks it lost, every later Xlib call on it returns at
// once, and its owner ends what it does the orderly way.
namespace platform::saver::lostdisplays {

// Right after XOpenDisplay, before any other call on `display`.
void survive(Display* display);
// In place of XCloseDisplay. A lost display stays open, unused, until the
// process ends: closing it would make Xlib send requests it can no longer
// write, each with a complaint on standard error.
void close(Display* display);
// Whether the connection broke: Xlib met the break, or the descriptor shows a
// hang-up or an error (the server went away, or the connection was shut down
// after an error), which is known before any call fails. Asks nothing of the
// server.
bool isLost(Display* display);

} // namespace platform::saver::lostdisplays
