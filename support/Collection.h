// An ordered collection of items under text keys. Keys compare without
// regard to letter case, as the system compares them (support/KeyCase.h);
// items are found by key or by 1-based position and enumerated in
// insertion order. Adding under a key already present raises error 457 and
// leaves the collection unchanged.
//
// Storage: the items sit in slots in insertion order; removing one leaves
// an empty slot behind, so no other item moves and the key index (key to
// slot) stays right. A count of the filled slots finds the slot of a
// position in O(log n), or at once while the empty slots all lie in front.
// Once the empty slots outnumber the items they are squeezed out and the
// index is renumbered (never while a walk is under way, so a walk that
// removes items still visits every remaining one once), so removal costs O(1) amortized (plus the O(log n)
// count) wherever the item sits, and a key is found in O(1) on average.
// The slot of the last position looked up is kept, so a walk through the
// positions in order costs O(1) a step; that makes even reading change the
// object, so a collection is for one thread at a time, readers included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "support/KeyCase.h"
#include "support/RaisedError.h"

// Which slots of a row are filled, counted so that the slot of the n-th
// filled one is found in O(log n): a binary indexed tree of 0/1 flags
// (node i, 1-based, held in element i - 1; an empty row holds nothing).
class FilledSlotCount {
public:
    // A filled slot at the end of the row.
    void Append()
    {
        const std::size_t i = m_tree.size() + 1;
        m_tree.push_back(static_cast<std::uint32_t>(1 + Prefix(i - 1) - Prefix(i - Low(i))));
    }
    // Drops the last slot of the row.
    void PopBack() noexcept { m_tree.pop_back(); }
    void MarkEmpty(std::size_t slot) noexcept
    {
        for (std::size_t i = slot + 1; i <= m_tree.size(); i += Low(i)) --m_tree[i - 1];
    }
    // The 0-based slot of the rank-th filled slot (rank 1-based, in range).
    std::size_t SlotOfRank(std::size_t rank) const noexcept
    {
        const std::size_t n = m_tree.size();
        std::size_t step = 1;
        while (step * 2 <= n) step *= 2;
        std::size_t pos = 0;
        for (; step != 0; step /= 2) {
            if (pos + step <= n && m_tree[pos + step - 1] < rank) {
                pos += step;
                rank -= m_tree[pos - 1];
            }
        }
        return pos;
    }
    // A row of n slots, all filled; never fails when n is not larger than
    // the row was.
    void Reset(std::size_t n)
    {
        m_tree.resize(n);
        for (std::size_t i = 1; i <= n; ++i) m_tree[i - 1] = static_cast<std::uint32_t>(Low(i));
    }

private:
    static std::size_t Low(std::size_t i) noexcept { return i & (~i + 1); }
    std::size_t Prefix(std::size_t i) const noexcept
    {
        std::size_t sum = 0;
        for (; i != 0; i -= Low(i)) sum += m_tree[i - 1];
        return sum;
    }

    std::vector<std::uint32_t> m_tree;
};

template <typename T>
class Collection {
public:
    using Entry = std::pair<std::wstring, T>;

private:
    using Slot = std::optional<Entry>;

    // Walks the filled slots in order by their numbers, so items added or
    // removed during a walk move nothing under it: while any walker lives
    // the empty slots are not squeezed out, and each item still there when
    // the walk reaches it is visited once.
    template <typename Owner, typename Value>
    class Walker {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Entry;
        using difference_type = std::ptrdiff_t;
        using pointer = Value*;
        using reference = Value&;

        Walker() = default;
        Walker(Owner* owner, std::size_t at) : m_owner(owner), m_at(at)
        {
            Enter();
            Skip();
        }
        Walker(const Walker& other) : m_owner(other.m_owner), m_at(other.m_at) { Enter(); }
        // An iterator converts to a const_iterator.
        template <typename OtherOwner, typename OtherValue>
        Walker(const Walker<OtherOwner, OtherValue>& other) : m_owner(other.m_owner), m_at(other.m_at)
        {
            Enter();
        }
        Walker& operator=(const Walker& other)
        {
            if (this != &other) {
                Leave();
                m_owner = other.m_owner;
                m_at = other.m_at;
                Enter();
            }
            return *this;
        }
        ~Walker() { Leave(); }

        reference operator*() const { return *m_owner->m_slots[m_at]; }
        pointer operator->() const { return &*m_owner->m_slots[m_at]; }
        Walker& operator++()
        {
            ++m_at;
            Skip();
            return *this;
        }
        Walker operator++(int)
        {
            Walker before = *this;
            ++*this;
            return before;
        }
        // Every walker past the last slot is the end, however many slots
        // the walk has seen go.
        friend bool operator==(const Walker& a, const Walker& b)
        {
            return a.AtEnd() == b.AtEnd() && (a.AtEnd() || a.m_at == b.m_at);
        }

    private:
        template <typename, typename> friend class Walker;
        bool AtEnd() const noexcept { return m_owner == nullptr || m_at >= m_owner->m_slots.size(); }
        void Skip()
        {
            while (!AtEnd() && !m_owner->m_slots[m_at].has_value()) ++m_at;
        }
        void Enter() noexcept
        {
            if (m_owner != nullptr) ++m_owner->m_walkers;
        }
        void Leave() noexcept
        {
            if (m_owner != nullptr) --m_owner->m_walkers;
        }
        Owner* m_owner = nullptr;
        std::size_t m_at = 0;
    };

public:
    using iterator = Walker<Collection, Entry>;
    using const_iterator = Walker<const Collection, const Entry>;

    Collection() = default;
    Collection(const Collection& other)
        : m_slots(other.m_slots),
          m_index(other.m_index),
          m_filled(other.m_filled),
          m_empty(other.m_empty),
          m_leadingEmpty(other.m_leadingEmpty)
    {
    }
    // All or nothing: the copy is made in full before anything changes.
    Collection& operator=(const Collection& other)
    {
        if (this != &other) *this = Collection(other);
        return *this;
    }
    // A collection moved from is empty.
    Collection(Collection&& other) noexcept
        : m_slots(std::exchange(other.m_slots, {})),
          m_index(std::exchange(other.m_index, {})),
          m_filled(std::exchange(other.m_filled, {})),
          m_empty(std::exchange(other.m_empty, 0)),
          m_leadingEmpty(std::exchange(other.m_leadingEmpty, 0)),
          m_walkRank(std::exchange(other.m_walkRank, 0)),
          m_walkSlot(std::exchange(other.m_walkSlot, 0))
    {
    }
    Collection& operator=(Collection&& other) noexcept
    {
        // The old items are released last, by `taken`.
        Collection taken(std::move(other));
        std::swap(m_slots, taken.m_slots);
        std::swap(m_index, taken.m_index);
        std::swap(m_filled, taken.m_filled);
        std::swap(m_empty, taken.m_empty);
        std::swap(m_leadingEmpty, taken.m_leadingEmpty);
        std::swap(m_walkRank, taken.m_walkRank);
        std::swap(m_walkSlot, taken.m_walkSlot);
        return *this;
    }

    void Add(const std::wstring& key, T item)
    {
        auto [at, added] = m_index.try_emplace(key, m_slots.size());
        if (!added)
            throw RaisedError(RuntimeError::DuplicateKey, L"Collection.Add",
                              L"This key is already associated with an element of this collection");
        try {
            m_filled.Append();
            try {
                m_slots.emplace_back(std::in_place, key, std::move(item));
            } catch (...) {
                m_filled.PopBack();
                throw;
            }
        } catch (...) {
            m_index.erase(at);
            throw;
        }
    }

    long Count() const noexcept { return static_cast<long>(m_slots.size() - m_empty); }
    bool Exists(const std::wstring& key) const { return m_index.find(key) != m_index.end(); }

    // Position is 1-based.
    T& Item(long position) { return m_slots[SlotOf(position)]->second; }
    const T& Item(long position) const { return m_slots[SlotOf(position)]->second; }
    const std::wstring& Key(long position) const { return m_slots[SlotOf(position)]->first; }

    T& Item(const std::wstring& key) { return m_slots[FindSlot(key)]->second; }
    const T& Item(const std::wstring& key) const { return m_slots[FindSlot(key)]->second; }

    void Remove(const std::wstring& key)
    {
        auto at = m_index.find(key);
        if (at == m_index.end()) throw MissingKey();
        RemoveSlot(at);
    }
    void Remove(long position) { RemoveSlot(m_index.find(m_slots[SlotOf(position)]->first)); }

    void Clear() noexcept
    {
        // Emptied first and released last: releasing an item may reach
        // back into this collection.
        std::vector<Slot> released = std::move(m_slots);
        m_slots.clear();
        m_index.clear();
        m_filled.Reset(0);
        m_empty = m_leadingEmpty = m_walkRank = 0;
    }

    iterator begin() { return iterator(this, m_leadingEmpty); }
    iterator end() { return iterator(this, m_slots.size()); }
    const_iterator begin() const { return const_iterator(this, m_leadingEmpty); }
    const_iterator end() const { return const_iterator(this, m_slots.size()); }

private:
    struct KeyHash {
        std::size_t operator()(const std::wstring& key) const noexcept { return KeyTextHash(key); }
    };
    struct KeyEqual {
        bool operator()(const std::wstring& a, const std::wstring& b) const noexcept { return SameKeyText(a, b); }
    };
    using Index = std::unordered_map<std::wstring, std::size_t, KeyHash, KeyEqual>;

    std::size_t SlotOf(long position) const
    {
        if (position < 1 || position > Count())
            throw RaisedError(RuntimeError::SubscriptRange, L"Collection.Item", L"Subscript out of range");
        const auto rank = static_cast<std::size_t>(position);
        if (m_empty == m_leadingEmpty) return m_leadingEmpty + rank - 1;  // no gaps among the items
        std::size_t slot;
        if (m_walkRank != 0 && rank == m_walkRank) {
            slot = m_walkSlot;
        } else if (m_walkRank != 0 && rank == m_walkRank + 1) {
            // The next item: the first filled slot after the last one.
            slot = m_walkSlot + 1;
            while (!m_slots[slot]) ++slot;
        } else {
            slot = m_filled.SlotOfRank(rank);
        }
        m_walkRank = rank;
        m_walkSlot = slot;
        return slot;
    }

    std::size_t FindSlot(const std::wstring& key) const
    {
        auto at = m_index.find(key);
        if (at == m_index.end()) throw MissingKey();
        return at->second;
    }

    void RemoveSlot(typename Index::iterator at)
    {
        const std::size_t slot = at->second;
        // Taken out first and released last: releasing an item may reach
        // back into this collection, which is whole again by then.
        Entry released = std::move(*m_slots[slot]);
        m_slots[slot].reset();
        m_index.erase(at);
        m_filled.MarkEmpty(slot);
        ++m_empty;
        m_walkRank = 0;  // the positions after it have moved
        while (m_leadingEmpty < m_slots.size() && !m_slots[m_leadingEmpty]) ++m_leadingEmpty;
        while (!m_slots.empty() && !m_slots.back()) {
            m_slots.pop_back();
            m_filled.PopBack();
            --m_empty;
        }
        if (m_leadingEmpty > m_slots.size()) m_leadingEmpty = m_slots.size();
        if (m_walkers == 0 && m_empty > CompactAbove && m_empty * 2 > m_slots.size()) Compact();
    }

    // Squeezes the empty slots out and renumbers the index.
    void Compact() noexcept
    {
        std::size_t to = 0;
        for (std::size_t from = 0; from < m_slots.size(); ++from) {
            if (!m_slots[from]) continue;
            if (to != from) {
                m_slots[to].emplace(std::move(*m_slots[from]));
                m_slots[from].reset();
            }
            m_index.find(m_slots[to]->first)->second = to;
            ++to;
        }
        while (m_slots.size() > to) m_slots.pop_back();
        m_filled.Reset(to);  // shrinks, so it cannot fail
        m_empty = m_leadingEmpty = 0;
    }

    static RaisedError MissingKey()
    {
        return RaisedError(RuntimeError::InvalidCall, L"Collection.Item", L"Invalid procedure call or argument");
    }

    // A few empty slots are left alone: squeezing a small row gains nothing.
    static constexpr std::size_t CompactAbove = 16;

    std::vector<Slot> m_slots;
    Index m_index;              // key (any case) to slot
    FilledSlotCount m_filled;
    std::size_t m_empty = 0;          // empty slots in m_slots
    std::size_t m_leadingEmpty = 0;   // of them, those before the first item
    mutable std::size_t m_walkRank = 0;   // the last position looked up among gaps, 0 for none
    mutable std::size_t m_walkSlot = 0;   // and its slot
    mutable std::size_t m_walkers = 0;    // walkers alive; no squeezing while any is
};
