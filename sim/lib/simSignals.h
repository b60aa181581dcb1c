#pragma once

class QCoreApplication;

// Ends the event loop of apApp cleanly on SIGTERM or SIGINT: the handler only writes to a pipe that the
// event loop watches. Call once, after the application object exists. False when the pipe failed.
bool simQuitOnSignals(QCoreApplication *apApp);
