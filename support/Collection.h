// An ordered collection of items under text keys. Keys compare without
// regard to letter case; items are found by key or by 1-based position and
// enumerated in insertion order. Adding under a key already present raises
// error 457 and leaves the collection unchanged.
#pragma once

#include <algorithm>
#include <cwctype>
#include <string>
#include <utility>
#include <vector>

#include "support/RaisedError.h"

template <typename T>
class Collection {
public:
    using Entry = std::pair<std::wstring, T>;

    void Add(const std::wstring& key, T item)
    {
        if (Find(key) != m_items.end())
            throw RaisedError(RuntimeError::DuplicateKey, L"Collection.Add",
                              L"This key is already associated with an element of this collection");
        m_items.emplace_back(key, std::move(item));
    }

    long Count() const noexcept { return static_cast<long>(m_items.size()); }
    bool Exists(const std::wstring& key) const { return Find(key) != m_items.end(); }

    // Position is 1-based.
    T& Item(long position) { return m_items.at(Index(position)).second; }
    const T& Item(long position) const { return m_items.at(Index(position)).second; }
    const std::wstring& Key(long position) const { return m_items.at(Index(position)).first; }

    T& Item(const std::wstring& key)
    {
        auto it = Find(key);
        if (it == m_items.end()) throw MissingKey();
        return it->second;
    }
    const T& Item(const std::wstring& key) const { return const_cast<Collection*>(this)->Item(key); }

    void Remove(const std::wstring& key)
    {
        auto it = Find(key);
        if (it == m_items.end()) throw MissingKey();
        m_items.erase(it);
    }
    void Remove(long position) { m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(Index(position))); }
    void Clear() noexcept { m_items.clear(); }

    auto begin() { return m_items.begin(); }
    auto end() { return m_items.end(); }
    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

private:
    static bool SameKey(const std::wstring& a, const std::wstring& b)
    {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
                   return std::towlower(x) == std::towlower(y);
               });
    }
    auto Find(const std::wstring& key)
    {
        return std::find_if(m_items.begin(), m_items.end(), [&](const Entry& e) { return SameKey(e.first, key); });
    }
    auto Find(const std::wstring& key) const
    {
        return std::find_if(m_items.begin(), m_items.end(), [&](const Entry& e) { return SameKey(e.first, key); });
    }
    size_t Index(long position) const
    {
        if (position < 1 || position > Count())
            throw RaisedError(RuntimeError::SubscriptRange, L"Collection.Item", L"Subscript out of range");
        return static_cast<size_t>(position - 1);
    }
    static RaisedError MissingKey()
    {
        return RaisedError(RuntimeError::InvalidCall, L"Collection.Item", L"Invalid procedure call or argument");
    }

    std::vector<Entry> m_items;
};
