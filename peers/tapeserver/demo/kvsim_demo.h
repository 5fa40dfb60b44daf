// "kvsim demo": the main job (main_job.h) with progress and a summary.
#pragma once

namespace tapeserver::demo {

int KvsimDemoMain(int argc, char** argv);

}  // namespace tapeserver::demo
