// The console's failure reports (see err_report.h).
#include "admin/shell/err_report.h"

#include <cstdio>
#include <cstring>

#include "admin/shell/gui_bars.h"

// Turns a result code and an operation title into one message and shows it in a warning box.
// ERR_Report drives the path: ERR_ComposeMessage joins the title, the code's text and the code in
// hex, ERR_FormatMessage then replaces the marks ~1 to ~9 with the caller's texts, and
// ERR_ShowMessage displays the outcome. The two text tables are constant, and the only state is a
// per-thread switch that silences ERR_Report. Output is cut to the size the caller names, so a
// long title or text shortens the message and does not overrun the buffer.
KV_PROGRAM_BEGIN
namespace {

using ResultText = ERR_tResultText;

// Operation titles by number.
const char* const kTitles[ERR_kTitleCount] = {
    "No error",
    "Backup not initialized",
    "Backup not started",
    "Backup failed",
    "Restore not initialized",
    "Restore not started",
    "Restore failed",
    "Compare not initialized",
    "Compare not started",
    "Compare failed",
    "File not backed up",
    "File not restored",
    "File not compared",
    "Alert handler not started",
    "Alert handling process halted",
    "Media utilities not initialized",
    "Media operation not initialized",
    "Media operation not started",
    "Media operation halted",
    "Media ID initialization failed",
    "Could not identify the media",
    "Media format not started",
    "Media format failed",
    "Media erase not started",
    "Media erase failed",
    "Media retension not started",
    "Media retension failed",
    "Could not initialize to obtain media info",
    "Media info failed",
    "Media header read not started",
    "Media scan not started",
    "Media not read",
    "Could not initialize to read session info",
    "Session info not retrieved",
    "Preview not initialized",
    "Preview not started",
    "Preview information not retrieved",
    "Preview not canceled",
    "Data potential operation not initialized",
    "Data potential operation not started",
    "Data potential not retrieved",
    "Data potential not canceled",
    "Could not register pump",
    "Could not remove pump from list",
    "The media operation failed",
    "The job failed",
    "Could not retrieve the job status",
    "Job not configured",
    "Cannot monitor alerts for the backup",
    "Cannot monitor alerts for the restore",
    "Cannot monitor alerts for the compare",
    "Media selection not initialized",
    "Media format not initialized",
    "Job not aborted",
    "Job not suspended",
    "Job not resumed",
    "No information on job",
    "Status window not initialized",
    "Could not update the status",
    "Could not initialize for Tape Server login",
    "Tape Server login failed",
    "Client Pump login failed",
    "Client Pump registration not initialized",
    "Client Pump search complete",
    "Cannot return to media operation",
    "System Database record not deleted",
    "Report job not started",
    "Configuration file not read",
    "Configuration file not written",
    "Administrator initialization failed",
    "Log file not created",
    "Log file not destroyed",
    "Log file not read",
    "Log file not printed",
    "List of log files not initialized",
    "List of log files not retrieved",
    "Media import not initialized",
    "Media import not started",
    "Cannot return to media import",
    "Cannot find NLSTART.EXE",
    "NLSTART.EXE returned error",
    "Media set not created",
    "Media rotation not started",
    "Media set not deleted",
    "Media set not exported",
    "Cannot create media set",
    "Cartrige list cannot be created",
    "Error reading database",
    "Error creating database",
    "No databases found",
    "Cannot create subset",
    "Subset not extended",
    "Select files not initialized",
    "Schedule job not edited",
    "Only edit backup job implemented",
    "Warning:  The last session spanned",
    "Administrator password not changed",
    "Cannot view device set list",
    "Cannot delete device set",
    "Cannot create device set",
    "Cannot edit device set",
    "Password not accepted",
    "Response not acknowledged",
    "Media import failed",
    "Cannot view detailed status window",
    "Cannot destroy detailed status window",
};

// Result codes and their texts, searched in this order.
const ResultText kResults[ERR_kResultCount] = {
    {0x0000, "No error"},
    {0x8067, "Tape Server not responding."},
    {0x0B42, "Tape Server not responding."},
    {0x8070, "Communication connection to client broken."},
    {0x042F, "Communication connection to client broken."},
    {0x0101, "No memory available on the Tape Server.  Close other applications and try again."},
    {0x0201, "No memory available on the Tape Server.  Close other applications and try again."},
    {0x0301, "No memory available on the Tape Server.  Close other applications and try again."},
    {0x0330, "No memory available on the Tape Server.  Close other applications and try again."},
    {0x0401, "No memory available on the Tape Server.  Close other applications and try again."},
    {0x0521, "No memory available on the Tape Server.  Close other applications and try again."},
    {0x0601, "No memory available on the Tape Server.  Close other applications and try again."},
    {0x0630, "No memory available on the Tape Server.  Close other applications and try again."},
    {0x0701, "No memory available on the Tape Server.  Close other applications and try again."},
    {0x0736, "No memory available on the Tape Server.  Close other applications and try again."},
    {0x082E, "No memory available on the Tape Server.  Close other applications and try again."},
    {0x0C01, "No memory available on the Tape Server.  Close other applications and try again."},
    {0x0E01, "No memory available on the Tape Server.  Close other applications and try again."},
    {0x0F01, "No memory available on the Tape Server.  Close other applications and try again."},
    {0x0901, "No memory available on the Tape Server or the client.  Close other applications and try again."},
    {0x0A01, "No memory available on the Tape Server or the client.  Close other applications and try again."},
    {0x0B01, "No memory available on the workstation.  Close other applications and try again."},
    {0x0124, "Cannot access the tape drive or the media.  Power off, then power on the tape drive and reinsert the media."},
    {0x0129, "Access denied.  Try again."},
    {0x0530, "Access denied.  Try again."},
    {0x0928, "Access denied.  Try again."},
    {0x0B33, "Access denied.  Try again."},
    {0x0B47, "Access denied.  Try again."},
    {0x0537, "Access denied.  Invalid rights."},
    {0x0B28, "Access denied.  Invalid rights."},
    {0x012A, "Media header corrupt.  Power off, then power on the tape drive and reinsert the media."},
    {0x012B, "Tape drive in use.  Try the job later or select another tape drive."},
    {0x0325, "Tape drive in use.  Try the job later or select another tape drive."},
    {0x012C, "Media write-protected.  Write-enable the media and reinsert it into the tape drive."},
    {0x032A, "Media write-protected.  Write-enable the media and reinsert it into the tape drive."},
    {0x012E, "Media map corrupt.  Contact Morvane  Technical Support."},
    {0x0130, "The operation was successfully canceled."},
    {0x0226, "The operation was successfully canceled."},
    {0x0533, "The operation was successfully canceled."},
    {0x072E, "The operation was successfully canceled."},
    {0x0735, "The operation was successfully canceled."},
    {0x0933, "The operation was successfully canceled."},
    {0x0131, "No system resources available on the Tape Server.  Free resources and try again."},
    {0x0522, "No system resources available on the Tape Server.  Free resources and try again."},
    {0x0625, "No system resources available on the Tape Server.  Free resources and try again."},
    {0x0721, "No system resources available on the Tape Server.  Free resources and try again."},
    {0x0724, "No system resources available on the Tape Server.  Free resources and try again."},
    {0x0828, "No system resources available on the Tape Server.  Free resources and try again."},
    {0x092A, "No system resources available on the Tape Server or the client.  Free resources and try again."},
    {0x0B2D, "No system resources available on the Administrator workstation.  Free resources and try again."},
    {0x0135, "This session continues on another media.  Insert the next media for this session."},
    {0x0136, "Media map full.  Use another Media Set."},
    {0x0137, "The session is compressed.  The drive does not support compression."},
    {0x0138, "The session was not found on tape. The media may be corrupt or the drive defective."},
    {0x0139, "Corrupt DLB Bitmap detected. Kestrova KV database file damaged."},
    {0x013A, "Duplicate session ID detected. Kestrova KV database file damaged."},
    {0x0221, "Tagged clients not registered.  Register clients and try again."},
    {0x0223, "Tagged clients offline.  Power on the clients and connect them to the network."},
    {0x0224, "Database corrupt.  Restore the database immediately."},
    {0x0629, "Database corrupt.  Restore the database immediately."},
    {0x062A, "Database corrupt.  Restore the database immediately."},
    {0x062C, "Database corrupt.  Restore the database immediately."},
    {0x062E, "Database corrupt.  Restore the database immediately."},
    {0x062F, "Database corrupt.  Restore the database immediately."},
    {0x0632, "Database corrupt.  Restore the database immediately."},
    {0x0820, "Database corrupt.  Restore the database immediately."},
    {0x0826, "Database corrupt.  Restore the database immediately."},
    {0x0827, "Database corrupt.  Restore the database immediately."},
    {0x0833, "Database corrupt.  Restore the database immediately."},
    {0x0836, "Database corrupt.  Restore the database immediately."},
    {0x0839, "Database corrupt.  Restore the database immediately."},
    {0x0C25, "Database corrupt.  Restore the database immediately."},
    {0x0D20, "Database corrupt.  Restore the database immediately."},
    {0x0E20, "Database corrupt.  Restore the database immediately."},
    {0x0E24, "Database corrupt.  Restore the database immediately."},
    {0x0227, "Media already in the database."},
    {0x0B53, "Media already in the database."},
    {0x0228, "No sessions to import."},
    {0x0231, "No other sessions to import."},
    {0x022A, "Client not responding.  Power on the client, connect it to the network, and run the Client Pump."},
    {0x022D, "No files modified.  No data to back up."},
    {0x022E, "Operation aborted because remaining clients are not accepting data."},
    {0x022F, "Invalid redirection detected."},
    {0x0324, "Tape drive malfunction.  Power off and power on the drive."},
    {0x0326, "Empty media."},
    {0x0327, "Cannot access the tape drive.  Check the drive for proper connection to the Tape Server and power it on."},
    {0x0328, "SCSI adapter malfunction.  Check the adapter for proper installation."},
    {0x032B, "No media detected.  Check for proper media insertion."},
    {0x032C, "Media defective.  Use another media."},
    {0x032E, "A device driver NLM was unloaded."},
    {0x0333, "Device timeout.  Power off and power on the device"},
    {0x0420, "IPX/SPX socket error.  Contact Morvane  Technical Support."},
    {0x0424, "Cannot establish an SPX connection to the client.  Edit NET.CFG to increase the SPX connection limit."},
    {0x042C, "Client Pump offline."},
    {0x042D, "Connection initialization error.  Contact Morvane  Technical Support."},
    {0x0430, "Connection aborted.  The job may have been canceled."},
    {0x0526, "Cannot locate the specified client.  Power on the client, connect it to the network, and run the Client Pump."},
    {0x0527, "The client is already registered."},
    {0x052A, "Kestrova KV object not found.  Try the operation again."},
    {0x0531, "The client network address changed.  Unregister then reregister the client."},
    {0x0532, "Invalid alert response.  Contact Morvane  Technical Support."},
    {0x0534, "Log file damaged or missing.  Run VREPAIR on the volume containing the log files."},
    {0x0536, "The retyped password does not match the original.  Try again."},
    {0x0538, "Another user responded to the alert."},
    {0x0539, "Cannot pause a job that has an outstanding alert."},
    {0x0621, "Missing system database record.  Delete the Kestrova KV job and recreate it."},
    {0x0623, "Cannot write to the database.  Ensure that disk space is available on the Tape Server and try again."},
    {0x062D, "Cannot write to the database.  Ensure that disk space is available on the Tape Server and try again."},
    {0x082B, "Cannot write to the database.  Ensure that disk space is available on the Tape Server and try again."},
    {0x083B, "Cannot write to the database.  Ensure that disk space is available on the Tape Server and try again."},
    {0x0E22, "Cannot write to the database.  Ensure that disk space is available on the Tape Server and try again."},
    {0x0E26, "Cannot write to the database.  Ensure that disk space is available on the Tape Server and try again."},
    {0x062B, "Kestrova KV database file damaged.  Call Morvane  Technical Support."},
    {0x0732, "Kestrova KV database file damaged.  Call Morvane  Technical Support."},
    {0x0733, "Kestrova KV database file damaged.  Call Morvane  Technical Support."},
    {0x0822, "Kestrova KV database file damaged.  Call Morvane  Technical Support."},
    {0x0823, "Kestrova KV database file damaged.  Call Morvane  Technical Support."},
    {0x0834, "Kestrova KV database file damaged.  Call Morvane  Technical Support."},
    {0x083C, "Kestrova KV database file damaged.  Call Morvane  Technical Support."},
    {0x0631, "Incompatible database version.  Contact Morvane  Technical Support for upgrade instructions."},
    {0x083A, "Incompatible database version.  Contact Morvane  Technical Support for upgrade instructions."},
    {0x0E29, "Incompatible database version.  Contact Morvane  Technical Support for upgrade instructions."},
    {0x072B, "Job not paused."},
    {0x072C, "Waiting to pause job."},
    {0x072D, "Job not canceled."},
    {0x0734, "Kestrova KV.CFG file does not exist."},
    {0x0821, "Database busy.  Perform operation later."},
    {0x0824, "The Media Set name already exists."},
    {0x0B46, "The Media Set name already exists."},
    {0x0825, "Media Set not found.  Resubmit the job using a different Media Set."},
    {0x0830, "Database directory already exists."},
    {0x0831, "Unable to access database files.  Call Morvane  Technical Support."},
    {0x0832, "Unable to access database files.  Call Morvane  Technical Support."},
    {0x0E25, "Unable to access database files.  Call Morvane  Technical Support."},
    {0x083D, "Invalid SIF file.  Call Morvane  Technical Support."},
    {0x0923, "File not found."},
    {0x0924, "File busy."},
    {0x0929, "Client busy."},
    {0x092E, "File miscompare."},
    {0x092F, "File already exists."},
    {0x0930, "File is read only."},
    {0x0931, "Client disk full."},
    {0x0932, "File system error on the client.  Run the appropriate disk checking utility and try again."},
    {0x0934, "Volume not found."},
    {0x0B20, "No Drive Set selected."},
    {0x0B21, "No Media Sets Available."},
    {0x0B22, "No clients, volumes, directories or files have been tagged for the job.  Tag data and try again."},
    {0x0B23, "Invalid window handle.  Exit Kestrova KV and try again."},
    {0x0B26, "No Drive Sets or clients found.  Check drives for proper connection to the Tape Server and register clients."},
    {0x0B29, "Internal GUI error.  Contact Morvane  Technical Support."},
    {0x0B2A, "Unable to write the KesKV.INI configuration file.  Delete the file and try again."},
    {0x0B2C, "No timer available.  Close any applications using a timer and try again."},
    {0x0B2E, "No files tagged.  Tag files and try again."},
    {0x0B38, "No files tagged.  Tag files and try again."},
    {0x0B39, "No files tagged.  Tag files and try again."},
    {0x0B3A, "No files tagged.  Tag files and try again."},
    {0x0B31, "Invalid Media Set name.  Enter a valid name."},
    {0x0B32, "No Media Set name specified."},
    {0x0B35, "No sessions selected.  Select at least one session and try again."},
    {0x0B36, "No sessions selected.  Select at least one session and try again."},
    {0x0B3C, "No Tape Servers found.  Ensure that a Tape Server is running and connected to the network, then try again."},
    {0x0B3D, "No client specified.  Ensure that a client is running and connected to the network, then try again."},
    {0x0B4B, "No client specified.  Ensure that a client is running and connected to the network, then try again."},
    {0x0B3E, "Client not registered."},
    {0x0B40, "No clients selected.  Choose clients from the Unregistered Clients list."},
    {0x0B41, "No clients selected.  Choose clients from the Registered Clients list."},
    {0x0B44, "Details unavailable for this job type."},
    {0x0B45, "System error while loading the Administrator.  Check your system."},
    {0x0B48, "No Media Set selected."},
    {0x0B4A, "No Media Sets defined.  Create a Media Set."},
    {0x0B4E, "You cannot edit an active job."},
    {0x0B50, "Select \"Rotate Media\" to enable \"Define Rotation.\""},
    {0x0B51, "No Device Set name specified."},
    {0x0B52, "Media or tape drive malfunction.  Power off and power on the drive, then try again."},
    {0x0B54, "No Media Sets available.  Create a new Media Set."},
    {0x0D23, "Cannot save template.  Try again."},
    {0x0E2A, "Database client record is busy.  Perform operation later."},
};

// Each thread has its own switch and starts with reports on; turning them off in one thread leaves
// the others reporting.
thread_local bool t_reports_on = true;

// Copies at most `room` characters of `text` to `out`, terminated; the count copied.
size_t CopyCut(char* out, const char* text, size_t room) {
  // `text` must not be null and `out` needs `room` + 1 bytes, because the terminator comes on top
  // of `room`. Callers therefore pass the space left less one.
  size_t n = std::strlen(text);
  if (n > room) n = room;
  // The ranges must not overlap, as memcpy requires. With a `room` of 0 nothing is copied and only
  // the terminator is written.
  std::memcpy(out, text, n);
  out[n] = '\0';
  // The count is what was really copied, not the length of `text`, so callers can add it to their
  // position without passing the end.
  return n;
}

}  // namespace

// Points at constant static data, which the caller must not free. The array has ERR_kResultCount
// entries and no end mark, so a walk has to use that count.
const ERR_tResultText* ERR_ResultTable() { return kResults; }

// A number past the end gives the last title, so the index stays inside the table. When titles are
// added, ERR_kTitleCount must grow with them: a count larger than the list would leave null
// pointers at the end, and CopyCut passes its text to strlen.
const char* ERR_TitleOf(uint16_t title) { return kTitles[title >= ERR_kTitleCount ? ERR_kTitleCount - 1 : title]; }

// Searches from the top and returns the first match, so if a code were listed twice the earlier
// text would win. Several codes share one text, which is why the hex code is added to the message
// later.
const char* ERR_TextOf(int16_t code) {
  // Codes arrive signed but are compared unsigned. 0x8067 comes in as -32665, and without the cast
  // it would be compared as a negative number and miss its entry of 32871.
  for (const ResultText& r : kResults)
    if (r.code == static_cast<uint16_t>(code)) return r.text;
  // A code without an entry still yields a text, never null. ATT_FillPumpList counts on this for
  // 0x0B00, which is not in the table.
  return ERR_kUnknownText;
}

// Gives the title alone, cut to `size` - 1 characters and terminated. A null buffer or a size of 0
// is left untouched.
void ERR_OperationTitle(uint16_t title, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return;
  CopyCut(buffer, ERR_TitleOf(title), size - 1);
}

// Writes the text of the code followed by the code in hex, as in "Client not registered.
// (0B3Eh)". When space is short the text is cut and the suffix is kept whole, so the code can
// still be read.
void ERR_ResultText(int16_t code, char* buffer, size_t size) {
  // The suffix takes 9 characters and the terminator one: the text gets what is left.
  if (buffer == nullptr || size < 10) {
    // Too small for the suffix, the buffer becomes an empty string and not half a code.
    // ERR_ComposeMessage depends on this: a nearly full buffer simply ends after the title and its
    // colon.
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
    return;
  }
  // With a size of 30 the text gets 20 characters, "Client not registere"; the suffix adds 9 and
  // the terminator fills the last byte.
  const size_t n = CopyCut(buffer, ERR_TextOf(code), size - 10);
  // The value goes through uint16_t first. A negative code widened directly to unsigned would
  // print eight digits, FFFF8067 in place of 8067, and break the fixed suffix length reckoned
  // above.
  std::snprintf(buffer + n, size - n, "  (%04Xh)", static_cast<unsigned>(static_cast<uint16_t>(code)));
}

// Builds title, colon and result text in one buffer. Title 61 with code 0x0B3E reads "Client Pump
// login failed:  Client not registered.  (0B3Eh)".
void ERR_ComposeMessage(char* buffer, size_t size, int16_t code, uint16_t title) {
  if (buffer == nullptr || size == 0) return;
  ERR_OperationTitle(title, buffer, size);
  // The title may have been cut, so the position is measured in the buffer and not taken from the
  // table's text.
  size_t used = std::strlen(buffer);
  // `used` is at most `size` - 1 here, so the room cannot fall below zero. After a title that
  // fills the buffer it is 0, and just the terminator is written again.
  used += CopyCut(buffer + used, ":  ", size - 1 - used);
  // The result text needs room for its suffix; a cut title leaves none and the text is left out.
  if (used < size - 1) ERR_ResultText(code, buffer + used, size - used);
}

// Expands `templ` into `buffer`: ~1 to ~9 stand for the caller's texts, ~~ for one tilde. With the
// texts A and B, "~2 on ~1" becomes "B on A". The two must be separate memory, because the buffer
// is emptied before the template is read.
void ERR_FormatMessage(char* buffer, size_t size, const char* templ, ERR_tTexts texts) {
  if (buffer == nullptr || templ == nullptr || size == 0) return;
  // Slot 0 is never filled or read; it lets the digit in the template serve directly as the index.
  const char* slots[10] = {};
  for (int k = 1; k <= 9; ++k) {
    // The count and the array pointer are both checked before the array is read. A mark whose text
    // is missing or null expands to nothing, so a template may name more texts than the caller
    // supplies.
    const char* t = k <= texts.count && texts.texts != nullptr ? texts.texts[k - 1] : nullptr;
    slots[k] = t != nullptr ? t : "";
  }
  size_t out = 0;
  // Terminated at once, so an empty template or a size of 1, where the loop never runs, still
  // leaves a proper empty string.
  buffer[0] = '\0';
  // The bound keeps one byte for the terminator. Each branch that writes also terminates, so the
  // buffer holds a valid string whenever the loop stops.
  for (const char* p = templ; *p != '\0' && out < size - 1;) {
    if (*p != '~') {
      buffer[out++] = *p++;
      buffer[out] = '\0';
      continue;
    }
    // Reading one character ahead is allowed because *p is not the terminator; after a tilde at
    // the very end, `next` is the terminator and the last branch takes it.
    const char next = p[1];
    if (next >= '1' && next <= '9') {
      // Inserted text is copied as it is and not scanned again, so a ~1 inside a caller's text
      // stays literal and cannot start another expansion. A text longer than the space left is
      // cut, which also ends the loop.
      out += CopyCut(buffer + out, slots[next - '0'], size - 1 - out);
      // Steps over both characters of the mark. Only one digit is read, so ~12 is text 1 followed
      // by a plain 2.
      p += 2;
    } else if (next == '~') {
      buffer[out++] = '~';
      buffer[out] = '\0';
      p += 2;
    } else {
      // "~x" gives "x" and "~0" gives "0". The next character is left for the following round, and
      // at the end of the template the loop stops there.
      ++p;   // the tilde alone goes; what follows is read as usual
    }
  }
}

// A second name for ERR_FormatMessage, with the same limits and marks; a change to the expansion
// belongs there.
void ERR_FormatText(char* buffer, size_t size, const char* templ, ERR_tTexts texts) {
  ERR_FormatMessage(buffer, size, templ, texts);
}

// Sets the switch outright and does not count calls: one call with a nonzero value turns reports
// on again however often they were turned off. It affects the calling thread only, so code that
// silences reports has to restore them in the same thread.
void ERR_EnableReports(int on) { t_reports_on = on != 0; }
bool ERR_ReportsEnabled() { return t_reports_on; }

// Does not look at the switch, so a message sent here directly appears even while ERR_Report is
// silenced.
int ERR_ShowMessage(const char* text) { return GUI_WarningBox(text); }

// Returns what the warning box returns, or 0 without showing anything while reports are off for
// this thread. A caller that reads the value cannot take 0 alone as proof that a box was shown.
int ERR_Report(int16_t code, uint16_t title, ERR_tTexts texts) {
  if (!t_reports_on) return 0;
  // Two buffers are needed because the composed message is the template for the expansion, which
  // empties its target before reading.
  char composed[ERR_kReportSize];
  char expanded[ERR_kReportSize];
  ERR_ComposeMessage(composed, sizeof composed, code, title);
  // The marks are expanded after the title and the result text are joined, so either of them may
  // carry ~1 to ~9. It also means that a literal tilde in a table text has to be written as two.
  ERR_FormatMessage(expanded, sizeof expanded, composed, texts);
  return ERR_ShowMessage(expanded);
}

KV_PROGRAM_END
