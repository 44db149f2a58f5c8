#pragma once
// The object that continuations of the application's own work run on when no
// page owns them. Once the application object is going away, Qt's futures
// must still get a context (a null one aborts); the stand-in lives in a thread
// whose loop has ended, so what is chained to it never runs.

class QObject;

namespace pos {

QObject* appContinuationContext();

}  // namespace pos
