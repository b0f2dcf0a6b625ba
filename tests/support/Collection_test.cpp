// Collection keys against the system's own comparison, the key index
// against a plain model (a row of entries searched from the front, keys
// compared by CompareStringOrdinal) across adds, removals and position
// lookups, removals during a walk, and a copy assignment that fails.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/Collection.h"
#include "support/KeyCase.h"

namespace {

bool SystemSame(const std::wstring& a, const std::wstring& b)
{
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

wchar_t MapUnit(wchar_t c, DWORD how)
{
    wchar_t out = c;
    if (LCMapStringEx(LOCALE_NAME_INVARIANT, how, &c, 1, &out, 1, nullptr, nullptr, 0) != 1) return c;
    return out;
}

// The key with each unit upper- or lower-cased, when the system calls that
// the same key; the key itself otherwise.
std::wstring Recased(const std::wstring& key, DWORD how)
{
    std::wstring out = key;
    for (auto& c : out) c = MapUnit(c, how);
    return SystemSame(out, key) ? out : key;
}

long RaisedNumber(const std::function<void()>& action)
{
    try {
        action();
    } catch (const RaisedError& e) {
        return e.Number();
    }
    return 0;
}

using Model = std::vector<std::pair<std::wstring, int>>;

void ExpectMatches(const Collection<int>& c, const Model& model)
{
    ASSERT_EQ(c.Count(), static_cast<long>(model.size()));
    size_t i = 0;
    for (const auto& entry : c) {
        ASSERT_LT(i, model.size());
        EXPECT_EQ(entry.first, model[i].first);
        EXPECT_EQ(entry.second, model[i].second);
        ++i;
    }
    EXPECT_EQ(i, model.size());
    for (long p = 1; p <= c.Count(); ++p) {
        ASSERT_EQ(c.Key(p), model[p - 1].first) << "position " << p;
        EXPECT_EQ(c.Item(p), model[p - 1].second) << "position " << p;
    }
    for (long p = c.Count(); p >= 1; --p) ASSERT_EQ(c.Key(p), model[p - 1].first) << "position " << p;
    for (const auto& [key, value] : model) {
        EXPECT_EQ(c.Item(Recased(key, LCMAP_UPPERCASE)), value);
        EXPECT_EQ(c.Item(Recased(key, LCMAP_LOWERCASE)), value);
    }
}

// One step on both the collection and the model; errors must agree too.
struct Step {
    enum { Add, RemoveKey, RemovePosition } kind;
    std::wstring key;
    long position = 0;
};

void Apply(Collection<int>& c, Model& model, const Step& step, int value)
{
    SCOPED_TRACE(testing::Message() << "step " << int(step.kind) << " position " << step.position);
    auto found = std::find_if(model.begin(), model.end(), [&](const auto& e) { return SystemSame(e.first, step.key); });
    switch (step.kind) {
    case Step::Add:
        EXPECT_EQ(RaisedNumber([&] { c.Add(step.key, value); }), found == model.end() ? 0 : 457);
        if (found == model.end()) model.emplace_back(step.key, value);
        break;
    case Step::RemoveKey:
        EXPECT_EQ(RaisedNumber([&] { c.Remove(step.key); }), found == model.end() ? 5 : 0);
        if (found != model.end()) model.erase(found);
        break;
    case Step::RemovePosition: {
        const bool inRange = step.position >= 1 && step.position <= static_cast<long>(model.size());
        EXPECT_EQ(RaisedNumber([&] { c.Remove(step.position); }), inRange ? 0 : 9);
        if (inRange) model.erase(model.begin() + (step.position - 1));
        break;
    }
    }
}

}  // namespace

TEST(Collection, KeysCompareAsTheSystemComparesThem)
{
    struct Case { const wchar_t* a; const wchar_t* b; int want; } cases[] = {
        // want: 1 the same key, 0 two keys, -1 whatever the system says.
        {L"\u00c4bc", L"\u00e4BC", 1},                   // Äbc, äBC
        {L"\u0395\u03bb\u03bb\u03ac\u03b4\u03b1", L"\u0395\u039b\u039b\u0386\u0394\u0391", 1},  // Ελλάδα
        {L"\u041f\u0440\u0438\u0432\u0435\u0442", L"\u043f\u0420\u0418\u0412\u0415\u0422", 1},  // Привет
        {L"\u00e9t\u00e9", L"\u00c9T\u00c9", 1},          // été
        {L"\u01c4", L"\u01c6", 1},                        // Ǆ, ǆ
        {L"stra\u00dfe", L"STRASSE", 0},                  // ß is not two letters
        {L"\u00e9", L"e\u0301", 0},                       // composed and decomposed
        {L"Key", L"Kay", 0},
        {L"\u212a", L"k", -1},                            // the Kelvin sign
        {L"\u0131", L"I", -1},                            // dotless i
        {L"\u0130", L"i", -1},                            // dotted capital I
        {L"\u03c2", L"\u03a3", -1},                       // final sigma
        {L"\u017f", L"S", -1},                            // long s
        {L"\U00010428", L"\U00010400", -1},               // a surrogate pair and its capital
        {L"\xD801", L"\xD801", 1},                        // a lone surrogate
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << (&c - cases));
        const bool system = SystemSame(c.a, c.b);
        if (c.want != -1) {
            ASSERT_EQ(system, c.want == 1) << "the system disagrees with the table";
        }
        Collection<int> coll;
        coll.Add(c.a, 1);
        EXPECT_EQ(coll.Exists(c.b), system);
        EXPECT_EQ(RaisedNumber([&] { coll.Add(c.b, 2); }), system ? 457 : 0);
        EXPECT_EQ(coll.Count(), system ? 1 : 2);
    }
}

TEST(Collection, EveryUnitFoldsAsTheSystemComparesIt)
{
    int mismatches = 0;
    for (unsigned u = 1; u <= 0xFFFF; ++u) {
        const std::wstring unit(1, static_cast<wchar_t>(u));
        for (DWORD how : {LCMAP_UPPERCASE, LCMAP_LOWERCASE}) {
            const std::wstring other(1, MapUnit(static_cast<wchar_t>(u), how));
            const bool system = SystemSame(unit, other);
            if (SameKeyText(unit, other) != system ||
                (system && KeyTextHash(unit) != KeyTextHash(other))) {
                if (++mismatches <= 10) ADD_FAILURE() << std::hex << "unit " << u << " and " << unsigned(other[0]);
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(Collection, IndexStaysRightAcrossAddsRemovalsAndPositions)
{
    Collection<int> c;
    Model model;
    int value = 0;
    auto run = [&](const Step& step) {
        Apply(c, model, step, ++value);
        ExpectMatches(c, model);
    };

    // Mixed case and several scripts; a duplicate in another case is refused.
    const Step script[] = {
        {Step::Add, L"\u00c4bc"}, {Step::Add, L"\u00e4BC"},          // Äbc, then äBC: 457
        {Step::Add, L"\u03a3\u03bf\u03c6\u03af\u03b1"},               // Σοφία
        {Step::Add, L"\u03c3\u039f\u03a6\u038a\u0391"},               // σΟΦΊΑ: 457
        {Step::Add, L"alpha"}, {Step::Add, L"ALPHA"},
        {Step::Add, L"\u0401\u043b\u043a\u0430"},                     // Ёлка
        {Step::Add, L"stra\u00dfe"}, {Step::Add, L"STRASSE"},         // two keys
        {Step::Add, L"\u0130stanbul"}, {Step::Add, L"istanbul"},
        {Step::RemovePosition, L"", 0}, {Step::RemovePosition, L"", 99},
        {Step::RemoveKey, L"no such key"},
        {Step::RemoveKey, L"\u00e4bc"},                               // the first, in another case
        {Step::RemovePosition, L"", 3},                               // from the middle
        {Step::RemoveKey, L"\u0451\u041b\u041a\u0410"},               // ёЛКА
        {Step::Add, L"\u00c4BC"},                                     // back, now last
        {Step::RemovePosition, L"", 1},
        {Step::Add, L"Alpha"},
    };
    for (const auto& step : script) run(step);

    // Many items: removals from the front, the middle and the back, by key
    // and by position, with the positions checked after each step.
    for (int n = 0; n < 300; ++n)
        run({Step::Add, (n % 2 ? L"K\u00c9Y" : L"k\u00e9y") + std::to_wstring(n)});
    for (int n = 0; n < 120; ++n) run({Step::RemoveKey, (n % 2 ? L"k\u00e9y" : L"K\u00c9Y") + std::to_wstring(n)});
    for (long p = 5; p < static_cast<long>(model.size()); p += 6) run({Step::RemovePosition, L"", p});
    for (int n = 300; n < 340; ++n) run({Step::Add, L"\u00c4" + std::to_wstring(n)});
    for (int n = 0; n < 30; ++n) run({Step::RemovePosition, L"", static_cast<long>(model.size())});
    for (int n = 0; n < 60; ++n) run({Step::RemovePosition, L"", 1});
    run({Step::RemovePosition, L"", static_cast<long>(model.size()) + 1});
    run({Step::Add, L"k\u00e9y299"});                                   // present: 457
    run({Step::Add, L"k\u00e9y0"});                                     // removed earlier: added again

    // A copy and a move carry the same index; the moved-from one is empty.
    Collection<int> copy = c;
    ExpectMatches(copy, model);
    Collection<int> moved = std::move(copy);
    ExpectMatches(moved, model);
    EXPECT_EQ(copy.Count(), 0);
    copy.Add(L"fresh", 1);
    EXPECT_EQ(copy.Item(L"FRESH"), 1);

    while (!model.empty()) run({Step::RemovePosition, L"", (static_cast<long>(model.size()) + 1) / 2});
    run({Step::Add, L"again"});
}

TEST(Collection, RemovingDuringAWalkVisitsEachRemainingItemOnce)
{
    struct Case {
        const char* name;
        int removedAhead;   // also removed when an item is visited: the one this far ahead, 0 for none
    } cases[] = {{"the visited item", 0}, {"the visited item and the next", 1}, {"the visited item and one far ahead", 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Collection<int> items;
        for (int n = 0; n < 200; ++n) items.Add(L"k" + std::to_wstring(n), n);
        std::vector<int> visited, expected;
        std::vector<bool> gone(200, false);
        for (const auto& [key, value] : items) {
            visited.push_back(value);
            const std::wstring visitedKey = key;   // the entry goes with its removal
            items.Remove(visitedKey);
            const int ahead = value + c.removedAhead;
            if (c.removedAhead != 0 && ahead < 200 && !gone[ahead]) {
                items.Remove(L"K" + std::to_wstring(ahead));
                gone[ahead] = true;
            }
        }
        std::vector<bool> removed(200, false);   // the same walk on a plain row
        for (int n = 0; n < 200; ++n) {
            if (removed[n]) continue;
            expected.push_back(n);
            if (c.removedAhead != 0 && n + c.removedAhead < 200) removed[n + c.removedAhead] = true;
        }
        EXPECT_EQ(visited, expected);
        EXPECT_EQ(items.Count(), 0);
        // Squeezing resumes once the walk is over; the collection stays whole.
        for (int n = 0; n < 50; ++n) items.Add(L"again" + std::to_wstring(n), n);
        for (int n = 0; n < 40; ++n) items.Remove(L"again" + std::to_wstring(n));
        EXPECT_EQ(items.Item(1), 40);
        EXPECT_EQ(items.Item(L"AGAIN49"), 49);
    }
}

namespace {

// An item whose copies fail once a budget is used up.
struct Fragile {
    static int copiesLeft;
    int value = 0;
    explicit Fragile(int v) : value(v) {}
    Fragile(const Fragile& other) : value(other.value)
    {
        if (copiesLeft-- <= 0) throw std::runtime_error("no copy");
    }
    Fragile& operator=(const Fragile& other)
    {
        if (copiesLeft-- <= 0) throw std::runtime_error("no copy");
        value = other.value;
        return *this;
    }
};
int Fragile::copiesLeft = 1000;

}  // namespace

TEST(Collection, ACopyAssignmentThatFailsChangesNothing)
{
    Fragile::copiesLeft = 1000;
    Collection<Fragile> source, target;
    for (int n = 0; n < 6; ++n) source.Add(L"s" + std::to_wstring(n), Fragile(n));
    // More slots than the source has: a copy in place would overwrite some.
    for (int n = 0; n < 8; ++n) target.Add(L"t" + std::to_wstring(n), Fragile(100 + n));
    target.Remove(L"t1");

    Fragile::copiesLeft = 3;
    EXPECT_THROW(target = source, std::runtime_error);
    Fragile::copiesLeft = 1000;
    ASSERT_EQ(target.Count(), 7);
    const std::wstring keys[] = {L"t0", L"t2", L"t3", L"t4", L"t5", L"t6", L"t7"};
    const int values[] = {100, 102, 103, 104, 105, 106, 107};
    for (long p = 1; p <= 7; ++p) {
        EXPECT_EQ(target.Key(p), keys[p - 1]);
        EXPECT_EQ(target.Item(p).value, values[p - 1]);
        EXPECT_EQ(target.Item(keys[p - 1]).value, values[p - 1]);
    }
    EXPECT_FALSE(target.Exists(L"s0"));

    target = source;
    ASSERT_EQ(target.Count(), 6);
    EXPECT_EQ(target.Item(L"S5").value, 5);
    EXPECT_FALSE(target.Exists(L"t0"));
}
