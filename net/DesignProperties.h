// The stored description of a control's design-time properties: an ordered
// list of names with their values. A control writes its properties into a
// store when the holding window's description is saved and reads them back
// when the window is created from it; a value equal to its default is not
// stored, and a name that is absent reads as its default.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/Variant.h"

class DesignProperties {
public:
    // The stored value, or defaultValue when the name is absent.
    Variant Read(const std::wstring& name, const Variant& defaultValue = Variant()) const;
    // Stores value under name; a value equal to defaultValue removes the name
    // instead, so the store holds only what differs from the defaults.
    void Write(const std::wstring& name, const Variant& value, const Variant& defaultValue = Variant());

    bool Contains(const std::wstring& name) const;
    // The stored names in the order they were first written.
    std::vector<std::wstring> Names() const;

private:
    std::vector<std::pair<std::wstring, Variant>> m_items;
};
