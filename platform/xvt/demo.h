// A small toolkit program for screenshots and golden pictures: a task window with a menu bar,
// a document window that draws lines of text, a frame, a polygon and an icon, and a modeless
// dialog holding one control of every type.
#pragma once

#include "platform/win16/resource.h"
#include "platform/xvt/xvt.h"

namespace xvt::demo {

win::ResourceSet Resources();
long TaskHandler(WINDOW w, Event* ev);
bool Ready();              // the windows are up and painted once
WINDOW DocumentWindow();
WINDOW Dialog();
// Runs the program as the calling task (resources registered, start call, loop).
void Run();
// "kvsim xvt [--seed N] --screenshot FILE": the program on a Windows workstation.
int KvsimXvtMain(int argc, char** argv);

}  // namespace xvt::demo
