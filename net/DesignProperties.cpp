// Ordered name/value store for a control's persisted properties.
#include "net/DesignProperties.h"

#include <algorithm>

// Linear scan in stored order. The name must match exactly, case included, and no match returns
// defaultValue unchanged.
Variant DesignProperties::Read(const std::wstring& name, const Variant& defaultValue) const
{
    for (const auto& [key, value] : m_items)
        if (key == name) return value;
    return defaultValue;
}

void DesignProperties::Write(const std::wstring& name, const Variant& value, const Variant& defaultValue)
{
    auto it = std::find_if(m_items.begin(), m_items.end(), [&](const auto& item) { return item.first == name; });
    // A name written back to its default is erased, so a later non-default write appends it at the
    // end and can change the order Names reports.
    if (value == defaultValue) {
        if (it != m_items.end()) m_items.erase(it);
        return;
    }
    // An existing name keeps its place.
    if (it != m_items.end())
        it->second = value;
    else
        m_items.emplace_back(name, value);
}

bool DesignProperties::Contains(const std::wstring& name) const
{
    return std::any_of(m_items.begin(), m_items.end(), [&](const auto& item) { return item.first == name; });
}

std::vector<std::wstring> DesignProperties::Names() const
{
    std::vector<std::wstring> names;
    for (const auto& item : m_items) names.push_back(item.first);
    return names;
}
