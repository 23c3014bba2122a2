// colFiles: records kept in order and shared, keys unique.
#include <gtest/gtest.h>

#include "model/colFiles.h"
#include "runtime/RuntimeError.h"

TEST(colFiles, KeepsRecordsInOrderAndRefusesADuplicateKey) {
    model::colFiles files;
    auto first = files.Add("srv/pub", "a.txt", 7, "2024-05-01");
    files.Add("srv/pub", "b.bin", -5, "", "k");
    EXPECT_THROW(files.Add("srv", "c", 1, "", "k"), runtime::RuntimeError);
    ASSERT_EQ(files.Count(), 2);
    EXPECT_EQ(files.Item(1), first);
    EXPECT_EQ(files.Item("k")->sSize, -5);
    std::string names;
    for (const auto& record : files) names += record->sFile + ";";
    EXPECT_EQ(names, "a.txt;b.bin;");
    files.Clear();
    EXPECT_EQ(files.Count(), 0);
    EXPECT_EQ(first->sFile, "a.txt");   // a fetched record outlives the collection's reference
}
