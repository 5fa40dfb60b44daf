// KVSetup's string table: the texts of its messages (20001 to 20118) and the help line (1073
// to 1088), by id.

#include "setup/kvsetup.h"

// Keeps the program's wording in one constant table and finds a text by its number. SUI_Resources
// asks for ids 1073 to 1086 and 20001 to 20124 and copies what it finds into the resource set. An
// id outside those ranges, such as 4004, can be had only by calling SUI_StringText directly.
// Nothing here changes at run time, so the lookup needs no setup and can be called at any moment.
KV_PROGRAM_BEGIN
namespace {

// Pairs a number with its text. Code refers to a message by the number alone, so rewording a text
// touches only the table, while renumbering one also affects whoever asks for it.
struct Entry {
  // Need not follow its neighbours in order: 20017 to 20020 stand after 20118, and the help line
  // texts come last. It should be unique, because the search stops at the first match.
  int id;
  // Many texts are printf-style formats, so the number, order and type of their placeholders must
  // match the arguments of the code that fills them in. In 20077, for example, %ld, %c and %ld
  // need a long, a character and another long in that order; swapping two of them in a rewording
  // would make the arguments be read as the wrong types. %Fs is the 16-bit C library's form for a
  // far string pointer and is not interchangeable with %s where near and far pointers differ in
  // size.
  const char* text;
};

// Spaces and line ends at the edges of a text are part of it. 4004 ends in a space so that a name
// can follow, 20097 and 20114 to 20117 begin with one so that they can be joined to earlier text,
// and 20098 to 20101 end in a newline because each is a whole line. The doubled && in 20070 shows
// as a single & in a Windows static control, where one alone would mark a mnemonic. Some texts
// also spell out limits, such as 1-3 in 20005 or 79 characters in 20124, which must agree with the
// checks that report them.
constexpr Entry kTable[] = {
    {4004, "Cannot load bitmap "},
    {20001, "Setup list file %s could not be found. Cannot continue."},
    {20002, "Could not retrieve path name of the executable. Cannot continue."},
    {20003, "Section '%Fs' is missing or 'numfiles' field is missing in list file. Cannot continue."},
    {20004, "Field '%s' is missing inside section '%Fs' in list file. Cannot continue."},
    {20005, "Section %Fs, field=%s, floppy number '%d' is out of range (1-3). Assuming 1."},
    {20006, "Section %Fs, field=%s has too many arguments. Program will ignore."},
    {20007, "Section %Fs, field=%s, OverWrite string '%s' is not yes or no. Assuming YES."},
    {20008, "Section %Fs, field=%s, Backup string '%s' is not yes or no. Assuming YES."},
    {20009, "The drive type for drive %c could not be determined. Cannot continue."},
    {20013, "Could not make a backup copy of\n%s\nMay not have write permission or not enough free disk space."},
    {20014, "Backing up %s as %s"},
    {20015, "Old Version"},
    {20016, "Copying %s"},
    {20021, "Windows Version must be at least 3.1. Cannot continue."},
    {20022, "Failed to load %s.DLL due to error number %d"},
    {20023, "The current version of IPX/SPX (%d.%d) is too old. 3.10 or greater is required.  Load a newer version of the IPX/SPX driver to avoid problems. Also check to see if VIPX.386 is loaded in SYSTEM.INI ."},
    {20024, "You are not logged into a NetWare Server.  Please log into a server and try again."},
    {20025, "Error creating a common dialog box for %s. Error number = %ld."},
    {20026, "Could not find browse control in dialog box"},
    {20027, "The path name you have entered is not in the format:\ndrive letter:\\path (ex. C:\\path)\nPlease try again."},
    {20030, "You are not logged into server\n%s.\nwith supervisor privileges. Do you wish to?"},
    {20031, "Account name %Fs does not exist for this server. Please re-type."},
    {20032, "%Fs is not a valid password for this account. Please re-type."},
    {20033, "This account\n%Fs\ndoes not have supervisor privileges. Try Again?"},
    {20034, "The server %s is not a 3.x or 4.x server. Please select another."},
    {20035, "There is no colon (:) in your server path name. Please re-type."},
    {20036, "The drive letter '%c' is being used for server %s.\nPlease use another drive letter mapping."},
    {20037, "The drive letter '%c' is NOT currently assigned to any server volume. Please use a valid drive letter mapping or type the volume name followed by a colon (:)."},
    {20038, "There are no drive letters available to be mapped. You should probably make some available and re-start the install program."},
    {20039, "The volume name '%s' does not exist on the designated server. Please re-type."},
    {20040, "An unspecified mapping error has occurred = %d. Please re-start."},
    {20041, "Setup may be incomplete! Are you sure you would like to exit?"},
    {20042, "The directory:\n%s\ndoes not exist on the destination. Is it OK to create it?"},
    {20043, "There is no colon (:) in the second position of your path name:\n%s\nPlease re-type."},
    {20045, "You do not have permission to create or write to directory:\n%s\nPlease try another directory."},
    {20046, "Could not find file:\n%s\nContinue with copy operation?"},
    {20047, "Could not create file:\n%s\nContinue with copy operation?"},
    {20048, "Floppy label '%s' is not recognized. Please insert floppy number %d in drive '%c'"},
    {20049, "Please insert floppy number %d in drive '%c'"},
    {20050, "Error %d reading file:\n%s\nSetup may be incomplete."},
    {20051, "The installation of the DOS Client Pump is complete."},
    {20052, "The installation of the Windows Client Pump is complete."},
    {20053, "The installation of the NetWare Client Pump is complete."},
    {20054, "The installation of the Administrator is complete."},
    {20055, "The installation of the Tape Server is complete."},
    {20056, "The installation of the Workstation Installer (NodePrep) is complete."},
    {20058, "Should the Setup program create a Program Manager's group for Kestrova KV?"},
    {20061, "Section %Fs, field=%s, File Size '%ld' is out of range ( <0 ). Assuming 1."},
    {20062, "Read-Only"},
    {20064, "Using Kestrova KV, you can...\n1. Perform centrally administered backups from a Windows workstation.\n2. Fully automate your backups or run them manually.\n3. Obtain maximum performance by using multiple tape drives on each Tape server."},
    {20065, "Using Kestrova KV, you can...\n1. Quickly select files for restore from the Network Map.\n2. Begin a restore without knowing the tapes location.  You'll be prompted automatically.\n3. Control what directories/systems your files are restored to."},
    {20066, "Our services to you...\n1. Technical Support, available to all registered users of our products.  Phone, FAX and BBS support is available.\n2. Customer Service, for ordering additional licenses, future upgrades and warranty information."},
    {20068, "Could not create\n%s\nThe Tape Server will not properly start if this file is incorrect."},
    {20069, "Setup has installed the Tape Server application and the Workstation Installer into directory %Fs on server %Fs%s."},
    {20070, "The Administrator application, Windows && DOS Client Pumps were installed into %Fs and a program group created on this workstation."},
    {20071, "The installation of the Tape Server is complete. Because CLIB.NLM has been installed, downing and restarting the server may be necessary."},
    {20072, "The installation of the NetWare Client Pump is complete. Because CLIB.NLM has been installed, downing and restarting the server may be necessary."},
    {20073, "Could not find the WRITE.EXE program. Cannot display the README file."},
    {20074, "Could not locate %s. Will not be able to display."},
    {20075, "Could not locate %s. Will not be able to display any help information throughout program."},
    {20077, "There is only %ld free bytes on drive %c. Setup requires at least %ld bytes. Pick another drive or free up space and re-start."},
    {20078, "Could not find %s file. Might be hidden or corrupted."},
    {20079, "The current version of IPX/SPX (%d.%d), in combination with your 3C503 card, will not allow copying of the newest VIPX.386. This may result in Windows 'Hangs'. Upgrade to ODI drivers to resolve."},
    {20080, "Remark: Startup command for the NodePrep program\n"},
    {20081, "Remark: \n"},
    {20082, "The user group 'EVERYONE' does not exist on %s."},
    {20083, "Failed to set Trustee Rights on directory %s because of Vezuze Error %d"},
    {20085, "Setup will be incomplete! Are you sure you would like to cancel?\n(Current file will complete copy)"},
    {20087, "Cannot establish a connection with your Program Manager or Shell. It will be your responsibility to set up icons/groups for Kestrova KV."},
    {20090, "Kestrova KV Setup"},
    {20092, "Installs the Tape Server application and activates the Kestrova KV Database on NetWare file servers."},
    {20096, "The Fast 'Client User' installation is complete."},
    {20097, " and modified the server's login script"},
    {20098, "Load PM401\n"},
    {20099, "Load SPXDDFIX\n"},
    {20100, "Load SPXFIX2\n"},
    {20101, "Load %s\n"},
    {20102, "Would you like to view %s inside Windows Notepad before continuing?"},
    {20103, "Could not find the NOTEPAD.EXE program. Cannot display the system file."},
    {20105, "Could not create the new state file in Database upgrade."},
    {20106, "Error opening a file in Database upgrade."},
    {20107, "Error reading a file in Database upgrade."},
    {20108, "Error writing a file in Database upgrade."},
    {20109, "Bad signature in system database in Database upgrade."},
    {20110, "Memory allocation failed in Database upgrade."},
    {20111, "Upgrading to version %s"},
    {20112, "Upgrade Information"},
    {20113, "Setting the trustees to Read and File Scan on directory %s MUST be done so the WorkStation Installer can function properly."},
    {20114, " - System Login Script"},
    {20115, " - Workstation Startup Batch File"},
    {20116, " - Windows Startup File"},
    {20117, " - File Server Startup File"},
    {20118, "so that the %s can start automatically."},
    {20017, "REM \n"},
    {20018, "REM Startup command for the DOS Client Pump.\n"},
    {20019, "REM This MUST be placed after the start of your local IPX/ODI !!\n"},
    {20020, "REM \n"},
    {20090, "Kestrova KV Setup"},
      // Not in the original table: the upgrade's template-count failure.
    {20119, "The job database's template count does not match its templates; the database was not upgraded."},
      // Wider rights on the workstation installer's directory.
    {20120, "Group '%s' holds more than Read and File Scan rights on directory %s. Every workstation runs what this directory holds: remove those rights unless they are meant."},
      // Replacing a login that the operator made.
    {20121, "Setup must log in to %s as %s, which ends the current login of %s there. Continue?"},
    {20122, "The server %s could not be attached (NetWare error %d). Please select another."},
    {20123, "The install list names more than %d files. Cannot continue."},
    {20124, "The Workstation Installer's directory %s cannot be written to NODEPREP.CFG: it must be one word of at most 79 characters."},
    {1073, "Perform a Fast 'Administrator' Install"},
    {1074, "Perform a Fast 'Client' Install"},
    {1075, "Perform a Custom Installation"},
    {1076, "Install the Tape Server application"},
    {1077, "Install the NetWare Client Pump"},
    {1078, "Install the Workstation Installer"},
    {1079, "Install the Administrator Application"},
    {1080, "Install the Windows Client Pump"},
    {1081, "Install the DOS Client Pump"},
    {1082, "Exit the Setup Program"},
    {1083, "Get Help on Kestrova KV"},
    {1084, "Get Help on using the Help system"},
    {1085, "Display Kestrova KV About dialog"},
    {1086, "View the latest README file"},
};

}  // namespace

// Searches the table from the top and returns the text of the first entry with this id, or null if
// there is none. The result points to a string literal, so it stays valid for as long as the
// program runs, and the caller must neither free nor modify it. Placeholders come back as they
// are; filling them in is the caller's task.
const char* SUI_StringText(int id) {
  // A plain linear search is what allows the entries to stand in any order. A binary search here
  // would first need the table sorted by id.
  for (const Entry& e : kTable) {
    // The earlier entry wins if an id stands twice. 20090 does, with the same text both times, so
    // a rewording has to change both to keep them alike.
    if (e.id == id) return e.text;
  }
  // An unknown id, such as 20010, ends here after the whole table has been searched. Null rather
  // than an empty string lets SUI_Resources tell a gap in the numbering from a text and leave it
  // out, so a caller with an id that may be missing must test the result before using it.
  return nullptr;
}

KV_PROGRAM_END
