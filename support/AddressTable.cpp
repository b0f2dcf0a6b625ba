// AddressTable: one reading of the system's address table.
#include "support/AddressTable.h"

#include <algorithm>
#include <cstring>

AddressTableRows ReadAddressTable(const AddressTableSource& source)
{
    AddressTableRows result;
    try {
        // The size is asked with the sort flag set and the rows taken with
        // it cleared, so they come in the system's own order.
        ULONG size = 0;
        source(nullptr, &size, TRUE);
        if (size < sizeof(DWORD)) return result;
        std::vector<std::uint8_t> buffer(size);
        result.filled = source(reinterpret_cast<PMIB_IPADDRTABLE>(buffer.data()), &size, FALSE) == NO_ERROR;
        DWORD claimed = 0;
        std::memcpy(&claimed, buffer.data(), sizeof claimed);
        // A row count beyond the buffer is cut to what the buffer holds.
        const std::size_t fits = (buffer.size() - sizeof(DWORD)) / sizeof(MIB_IPADDRROW);
        const std::size_t count = std::min<std::size_t>(claimed, fits);
        for (std::size_t i = 0; i < count; ++i) {
            MIB_IPADDRROW row;
            std::memcpy(&row, buffer.data() + sizeof(DWORD) + i * sizeof(MIB_IPADDRROW), sizeof row);
            result.rows.push_back({row.dwAddr, row.dwMask});
        }
    } catch (...) {
        // The rows read so far are the answer.
    }
    return result;
}
