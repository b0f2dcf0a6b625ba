// AddressTable: the machine's IPv4 addresses as the system's address table
// lists them (GetIpAddrTable), read the one way every caller shares: the
// size asked first, a buffer of that size filled, and no row read beyond
// what the buffer holds, whatever count the table claims.
#pragma once

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <cstdint>
#include <functional>
#include <vector>

// The system's address table call; tests hand in a synthetic table through
// the same shape.
using AddressTableSource = std::function<DWORD(PMIB_IPADDRTABLE, PULONG, BOOL)>;

struct AddressTableRow {
    std::uint32_t address = 0;   // network byte order, as the table holds it
    std::uint32_t mask = 0;
};

struct AddressTableRows {
    std::vector<AddressTableRow> rows;   // in the order the system gives an unsorted table
    bool filled = false;                 // the call that filled the buffer reported success
};

// Never fails: a source that throws or reports nothing gives the rows read
// so far (none).
AddressTableRows ReadAddressTable(const AddressTableSource& source = ::GetIpAddrTable);
