// ControlIds: the child window identifiers of the remote's window, shared
// by the window, its rooms and the tests, which find the controls by them
// (GetDlgItem).
#pragma once

namespace ControlIds {

enum ControlId : int {
    IdButton0 = 100,   // Button(0) .. Button(11) are 100 .. 111
    IdLabel1 = 201,    // exit mark "X"
    IdLabel2 = 202,    // "Roku IP:"
    IdLabel3 = 203,    // "Roku Name:"
    IdLabel4 = 204,    // status line
    IdLabel5 = 205,    // "Connect" / "Disconnect"
    IdLabel6 = 206,    // "By " and the publisher's address
    IdText1 = 301,     // device address
    IdText2 = 302,     // device name
    IdImage2 = 401,    // publisher link icon
};

}  // namespace ControlIds
