// The distribution disks, built from the system's own programs: each program the install list
// names is its stub file (naming the entry the machine runs), SZDD-compressed under its "_"
// name, on one of three disks labelled KVWIN_1 to KVWIN_3, with KVINSTAL.LST, KVset, the
// support libraries, the README and help files and NODEPREP's configuration and message files.
//
// The build step (kvdist) and the tests use the same manifest, so what KVSetup installs is
// what the system runs.
#pragma once

#include <string>
#include <vector>

namespace kvdist {

struct DistFile {
  std::string name;        // the expanded name as the install list gives it ("KVPUMPW.EXE")
  std::string section;     // its install-list section; "" for a file the list does not name
  int floppy = 1;          // 1 to 3
  bool ask_overwrite = false;
  bool make_backup = false;
  bool compressed = true;  // on the disk under the name with its last character "_"
  std::string content;     // the expanded content
};

// Every file of the distribution, in install-list order.
std::vector<DistFile> Manifest();
// KVINSTAL.LST's text for a manifest.
std::string InstallList(const std::vector<DistFile>& files);
// NODEPREP.CFG as shipped (the installer adds the source directories).
std::string NodePrepConfig();
// The name a file has on its disk ("KVPUMPW.EX_").
std::string DiskName(const DistFile& f);
// The disk's label ("KVWIN_2").
std::string DiskLabel(int floppy);

// Writes the three disks as folders KVWIN_1, KVWIN_2 and KVWIN_3 under `dir` (flat: all files
// in `dir` itself, as a copy of the disks on a hard disk or a network drive). "" or the error.
std::string WriteDisks(const std::string& dir, bool flat = false);

}  // namespace kvdist
