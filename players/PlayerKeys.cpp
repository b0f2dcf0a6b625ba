// PlayerKeys: HTTP key names from the key table, and typed characters.
#include "players/PlayerKeys.h"

#include "skin/RemoteLayout.h"
#include "support/PercentEncoding.h"

std::string HttpKeyName(int keyArea)
{
    if (keyArea < 0 || keyArea >= RemoteLayout::KeyCount) return std::string();
    return RemoteLayout::KeyTable[static_cast<std::size_t>(keyArea)].http;
}

std::string LiteralKeyName(std::wstring_view text)
{
    std::string encoded = PercentEncoded(text);
    return encoded.empty() ? std::string() : "Lit_" + encoded;
}
