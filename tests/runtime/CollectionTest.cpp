// The keyed 1-based collection: positions, keys after removal, and its errors.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "runtime/Collection.h"

using runtime::Collection;
using runtime::ErrorNumber;
using runtime::RuntimeError;

namespace {
// Tests that positions and string keys stay in step while items are added, replaced and removed.
// errorOf turns a thrown RuntimeError into its number, so a failing call can be compared with an
// ErrorNumber. It gives 0 when nothing is thrown, and other exceptions pass through it and fail
// the test.
int errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const RuntimeError& e) {
        return e.Number();
    }
    return 0;
}
}  // namespace

TEST(Collection, RemovingMovesLaterItemsForwardAndKeepsTheirKeys) {
    Collection<std::string> c;
    c.Add("a", "ka");
    c.Add("b");
    c.Add("c", "kc");
    c.Remove(1);
    EXPECT_EQ(c.Count(), 2);
    EXPECT_EQ(c.Item(1), "b");
    // "c" has moved from position 3 to 2, so its key has to follow the item and not the old
    // position.
    EXPECT_EQ(c.Item("kc"), "c");
    c.Remove("kc");
    EXPECT_EQ(c.Count(), 1);
    c.Add("a2", "ka");   // the removed key is free again
    std::string all;
    for (const auto& s : c) all += s;
    EXPECT_EQ(all, "ba2");
}

TEST(Collection, RemoveIfKeepsTheOrderAndTheKeysOfWhatStays) {
    Collection<std::string> c;
    for (const char* s : {"a", "xb", "c", "xd", "e"}) c.Add(s, std::string("k") + s);
    EXPECT_EQ(c.RemoveIf([](const std::string& s) { return s[0] == 'x'; }), 2);
    std::string all;
    for (const auto& s : c) all += s;
    EXPECT_EQ(all, "ace");
    EXPECT_EQ(c.Item("ke"), "e");
    EXPECT_EQ(errorOf([&] { c.Item("kxd"); }), static_cast<int>(ErrorNumber::NoSuchKey));
    // Replacing by position keeps the key: "c" is second in "ace", so "kc" must now find "C".
    c.Replace(2, "C");
    EXPECT_EQ(c.Item("kc"), "C");
}

TEST(Collection, BadPositionsKeysAndDuplicatesAreErrors) {
    Collection<int> c;
    c.Add(1, "k");
    EXPECT_EQ(errorOf([&] { c.Item(0); }), static_cast<int>(ErrorNumber::OutOfRange));
    EXPECT_EQ(errorOf([&] { c.Item(2); }), static_cast<int>(ErrorNumber::OutOfRange));
    EXPECT_EQ(errorOf([&] { c.Remove("x"); }), static_cast<int>(ErrorNumber::NoSuchKey));
    EXPECT_EQ(errorOf([&] { c.Add(2, "k"); }), static_cast<int>(ErrorNumber::DuplicateKey));
    // The refused duplicate must leave nothing behind, not even an item without its key.
    EXPECT_EQ(c.Count(), 1);
}
