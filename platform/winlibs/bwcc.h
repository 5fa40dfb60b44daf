// BWCC, the custom-control library: loading BWCC.DLL registers its control classes (global
// classes usable in any dialog template), drawn as 3-D push buttons, check boxes and radio
// buttons over the standard button's behaviour; its message box and its version query.
//
// Classes: "BorBtn" (push buttons), "BorCheck" (check boxes), "BorRadio" (radio buttons),
// "BorShade" (a sunken 3-D panel) and "BorStatic" (a static text on the dialog's gray).
#pragma once

#include "platform/win16/types.h"

namespace win {

constexpr WORD kOrdBWCCMessageBox = 9;
constexpr WORD kOrdBWCCGetVersion = 11;

// Registers the BWCC.DLL image on the calling machine (its stub file names "BWCC").
void RegisterBwcc();

// The version BWCCGetVersion reports on this machine (a setting; major in the high byte).
void SetBwccVersion(WORD version);

// A modal message box with the caption, text and MB_ style of MessageBox (answered by the
// operator and recorded as every message box is); the button's id. Once the library is
// loaded the box has its look: "BorBtn" buttons (48 by 20 units) on a gray face. A "BorBtn"
// with a standard id carries its picture left of the text: a green check (OK, Yes), a red
// cross (Cancel, Abort), a red barred circle (No, Ignore), a blue ring (Retry), a blue
// question mark (Help, 998).
int BWCCMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT style);
WORD BWCCGetVersion();

}  // namespace win
