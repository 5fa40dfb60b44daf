// LOGIN: the login and the system login script.
#include "platform/netware/client/login.h"

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/dos/crt/crt.h"
#include "platform/dos/shell/command.h"
#include "platform/netware/client/shell.h"
#include "platform/netware/client/stack.h"
#include "platform/netware/server/sessions.h"

namespace nw {

namespace {

// Signs a user in and then interprets the server's login script line by line. LoginProgram settles
// the server and user, logs in, and passes the script text to RunLoginScript, which hands "#"
// lines to RunCommand and MAP lines to RunMap. These steps share the client's connection state: a
// server named by the user is made the preferred connection before the default one is asked for,
// because the server name shown, the script's source and the drive mappings all go by the default
// connection.
std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

std::string Trim(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return std::string(s.substr(a, b - a));
}

// A line typed at the console; echo off for passwords.
std::string ReadLine(bool echo) {
  std::string s;
  for (;;) {
    const int c = dos::crt::getch();
    // A negative result from getch ends the line like Enter does, so the loop cannot spin when
    // input runs out; what was typed so far is returned.
    if (c == '\r' || c == '\n' || c < 0) break;
    if (c == 8) {
      if (!s.empty()) s.pop_back();
      continue;
    }
    s += static_cast<char>(c);
    if (echo) dos::crt::printf("%c", c);
  }
  dos::crt::printf("\r\n");
  return s;
}

std::string ServerName(uint16_t id) {
  char name[48];
  nwnetapi::GetFileServerName(id, name);
  return name;
}

// A drive letter whose root is the volume's root on the default server, mapped for the call
// when none is; *temporary tells which.
char VolumeDrive(const std::string& volume, bool* temporary) {
  *temporary = false;
  const uint16_t id = nwnetapi::GetDefaultConnectionID();
  // Drive 3 is D: and 25 is Z:. An existing mapping is reused only if it is on the default server
  // and its directory part is empty, since a drive rooted deeper would shift the program's path.
  // The volume must arrive in upper case, as only the drive's side is folded here.
  for (uint8_t d = 3; d < 26; ++d) {
    uint16_t conn = 0;
    uint8_t handle = 0;
    if (!(nwnetapi::GetDriveInformation(d, &conn, &handle) & (kDrivePermanent | kDriveTemporary)))
      continue;
    char server[48], vol[17], dir[256];
    const char path[3] = {static_cast<char>('A' + d), ':', 0};
    nwnetapi::ParsePath(path, server, vol, dir);
    if (conn == id && Upper(vol) == volume && dir[0] == 0) return static_cast<char>('A' + d);
  }
  for (int d = 25; d >= 3; --d) {
    // Any nonzero flags mean the letter is taken, local drives included, so only a wholly unused
    // one is mapped.
    if (nwnetapi::GetDriveInformation(static_cast<uint8_t>(d), nullptr, nullptr) != 0) continue;
    const std::string root = volume + ":";
    if (nwnetapi::MapDrive(id, kNoDirHandle, root.c_str(), kMapDrive, 1,
                           static_cast<char>('A' + d)) != 0)
      return 0;
    *temporary = true;
    return static_cast<char>('A' + d);
  }
  return 0;
}

void RunCommand(const std::string& line) {
  std::string program = line.substr(0, line.find_first_of(" \t"));
  const std::string rest = line.substr(program.size());
  const size_t colon = program.find(':');
  // No colon, or one in second place as in "C:\X.EXE", is already a DOS path and runs unchanged.
  // For "SYS:\DIR\PROG.EXE /A" the colon is at 3: with Z: as the drive the command becomes
  // "Z:\DIR\PROG.EXE /A", where rest still carries its leading blank.
  if (colon == std::string::npos || colon == 1) {
    dos::ShellExecute(line);
    return;
  }
  std::string volume = Upper(program.substr(0, colon));
  if (const size_t slash = volume.find_first_of("/\\"); slash != std::string::npos)
    volume = volume.substr(slash + 1);
  bool temporary = false;
  const char letter = VolumeDrive(volume, &temporary);
  if (!letter) {
    dos::crt::printf("The volume %s could not be reached.\r\n", volume.c_str());
    return;
  }
  std::string path = program.substr(colon + 1);
  // The drive stands at the volume's root, so a path without a leading slash is anchored there
  // rather than left to the drive's current directory.
  if (path.empty() || (path[0] != '\\' && path[0] != '/')) path = "\\" + path;
  dos::ShellExecute(std::string(1, letter) + ":" + path + rest);
  // Only a mapping made for this call is removed, and only after the program has run from it.
  if (temporary) nwnetapi::MapDrive(0, kNoDirHandle, "", kDeleteDrive, 0, letter);
}

void RunMap(std::string args) {
  args = Trim(args);
  if (Upper(args.substr(0, 5)) == "ROOT ") args = Trim(args.substr(5));
  const size_t eq = args.find('=');
  // The arguments are already trimmed, so the trimmed left side starts at index 0 and its last
  // character has the same index in args. In "F:=SYS:PUBLIC" eq is 2 and args[1] is the colon; a
  // line without that form is dropped silently.
  if (eq == std::string::npos || eq < 2 || args[Trim(args.substr(0, eq)).size() - 1] != ':') return;
  const std::string drive = Trim(args.substr(0, eq));
  const std::string target = Trim(args.substr(eq + 1));
  const int rc = nwnetapi::MapDrive(nwnetapi::GetDefaultConnectionID(), kNoDirHandle,
                                    target.c_str(), kMapDrive, 0, drive[0]);
  if (rc != 0) dos::crt::printf("The drive %c: could not be mapped to %s.\r\n", drive[0], target.c_str());
}

// Reads the script straight from the host folder behind the default server's SYS volume, without
// needing a mapped drive. No client, no matching volume, no PUBLIC directory or an unreadable file
// all give an empty text, which runs as a script with no commands.
std::string ReadSystemScript() {
  ClientStack* c = CurrentClient();
  if (!c) return "";
  const std::string server = ServerName(nwnetapi::GetDefaultConnectionID());
  for (const RemoteVolume& v : c->settings().volumes) {
    if (Upper(v.server) != server || Upper(v.volume) != "SYS") continue;
    std::string dir;
    if (!ResolveVolumeDirectory(v.folder, "PUBLIC", &dir)) return "";
    std::ifstream in(dir + "/NET$LOG.DAT", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  return "";
}

}  // namespace

void RunLoginScript(std::string_view script) {
  std::istringstream in{std::string(script)};
  std::string raw;
  while (std::getline(in, raw)) {
    // The file is read in binary, so trimming also removes the carriage return that getline leaves
    // at the end.
    const std::string line = Trim(raw);
    if (line.empty()) continue;
    // Keywords are matched in the upper-case copy, but arguments are cut from line to keep their
    // case; both have the same length, so the offsets agree.
    const std::string up = Upper(line);
    if (line[0] == '*' || line[0] == ';' || up.rfind("REM", 0) == 0) continue;   // REM, REMARK
    if (line[0] == '#') {
      RunCommand(Trim(line.substr(1)));
    } else if (up.rfind("MAP ", 0) == 0) {
      RunMap(line.substr(4));
    } else if (up.rfind("WRITE ", 0) == 0) {
      dos::crt::printf("%s\r\n", Trim(line.substr(6)).c_str());
    }
  }
}

int LoginProgram(const dos::ProgramArgs& args) {
  std::string who = args.argv.size() > 1 ? args.argv[1] : "";
  if (who.empty()) {
    dos::crt::printf("Enter your login name: ");
    who = Trim(ReadLine(true));
  }
  if (const size_t slash = who.find('/'); slash != std::string::npos) {
    uint16_t id = 0;
    const int rc = nwnetapi::AttachToFileServer(who.substr(0, slash).c_str(), &id);
    // This one nonzero code is let through as well as success; other codes end the program before
    // the preferred connection is changed.
    if (rc != 0 && rc != kErrNoPropertyWritePrivilege) {
      dos::crt::printf("The file server %s could not be reached.\r\n", who.substr(0, slash).c_str());
      return 1;
    }
    nwnetapi::SetPreferredConnectionID(id);
    // "SRV/ANN" attaches to SRV and leaves ANN as the name to log in with.
    who = who.substr(slash + 1);
  }
  const std::string server = ServerName(nwnetapi::GetDefaultConnectionID());
  int rc = nwnetapi::LoginToFileServer(who.c_str(), kOtUser, "");
  if (rc == kErrBadPassword) {
    dos::crt::printf("Enter your password: ");
    const std::string password = ReadLine(false);
    rc = nwnetapi::LoginToFileServer(who.c_str(), kOtUser, password.c_str());
  }
  if (rc != 0) {
    dos::crt::printf("Access to server %s denied.\r\n", server.c_str());
    return 1;
  }
  dos::crt::printf("You are logged in to %s as %s.\r\n", server.c_str(), Upper(who).c_str());
  RunLoginScript(ReadSystemScript());
  return 0;
}

}  // namespace nw
