// The tables page's store of descriptions and its grid-row bookkeeping: answers with
// indexes out of range change nothing, and rows keep their field after a Delete.
#include <gtest/gtest.h>

#include <string>

#include "testapp/logic/table_store.h"

namespace pk::testapp {
namespace {

// The initializer takes the maximum (100) before the minimum (0); swapping the last two values
// still compiles but turns the range round.
FieldInfo Field(const wchar_t* name, uint8_t length)
{
    return FieldInfo{name, 0, length, 100, 0};
}

TEST(TableStoreTest, TablesGrowReplaceAndKeepTheirFieldCount)
{
    TableStore store;
    // Starting at index 2 leaves a gap, and 0 and 1 must answer as missing, not as empty tables.
    store.SetTable(2, L"Пороги", 3, 10);
    EXPECT_FALSE(store.Table(0).has_value());
    EXPECT_FALSE(store.Table(1).has_value());
    ASSERT_TRUE(store.Table(2).has_value());
    EXPECT_EQ(store.Table(2)->fields.size(), 3u);
    EXPECT_EQ(store.Table(2)->rowCount, 10);

    // Replacing a table starts its field list again: 3 fields become 1 with none left over, and
    // the 45-character name comes back as 39.
    store.SetTable(2, std::wstring(45, L'x').c_str(), 1, -5);
    const TableInfo replaced = *store.Table(2);
    EXPECT_EQ(replaced.name, std::wstring(39, L'x'));
    EXPECT_EQ(replaced.fields.size(), 1u);
    EXPECT_EQ(replaced.rowCount, 0);  // a negative row count means no rows
    EXPECT_FALSE(store.Table(3).has_value());
    EXPECT_FALSE(store.Table(-1).has_value());
}

TEST(TableStoreTest, FieldAnswersOutsideTheStoredTablesChangeNothing)
{
    TableStore store;
    store.SetTable(0, L"Имена", 2, 4);
    struct Case { uint8_t table; uint8_t field; bool stored; };
    // Table 0 has two fields, so field 2 is the first index past its end; {1, 0} names a table
    // never described, and {255, 255} is the largest pair uint8_t can carry.
    const Case cases[] = {{0, 0, true}, {0, 1, true}, {0, 2, false}, {1, 0, false}, {255, 255, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(store.SetField(c.table, c.field, Field(L"f", 7)), c.stored)
            << int(c.table) << "/" << int(c.field);
    }
    EXPECT_EQ(store.Field(0, 1)->length, 7);
    EXPECT_FALSE(store.Field(0, 2).has_value());
    EXPECT_FALSE(store.Field(0, -1).has_value());
    EXPECT_FALSE(store.Field(1, 0).has_value());
}

TEST(TableStoreTest, CopiesOutliveClear)
{
    TableStore store;
    store.SetTable(0, L"Имена", 1, 1);
    store.SetField(0, 0, Field(std::wstring(60, L'Ж').c_str(), 12));
    // Taken before Clear and checked after it, so the answer must own its data and not point into
    // the store.
    const std::optional<FieldInfo> field = store.Field(0, 0);
    store.Clear();
    EXPECT_FALSE(store.Table(0).has_value());
    ASSERT_TRUE(field.has_value());
    EXPECT_EQ(field->name, std::wstring(39, L'Ж'));
    EXPECT_EQ(field->length, 12);
}

TEST(GridRowsTest, RowsKeepTheirFieldAfterADelete)
{
    GridRows rows;
    rows.Reset(4);
    EXPECT_FALSE(rows.RemoveRow(4));
    EXPECT_FALSE(rows.RemoveRow(-1));
    // Rows 2 and 3 move up by one but keep fields 2 and 3, so from here on a row number is no
    // longer a field number.
    ASSERT_TRUE(rows.RemoveRow(1));  // field 1 leaves the grid
    struct Case { int row; int field; };
    const Case cases[] = {{0, 0}, {1, 2}, {2, 3}, {3, -1}, {-1, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(rows.FieldOfRow(c.row), c.field) << c.row;
    EXPECT_EQ(rows.RowOfField(1), -1);  // its value answers have no row to land in
    EXPECT_EQ(rows.RowOfField(3), 2);
    EXPECT_EQ(rows.RowOfField(9), -1);
    // Reset also forgets the deletion: field 1 is back at row 1.
    rows.Reset(2);
    EXPECT_EQ(rows.Count(), 2);
    EXPECT_EQ(rows.FieldOfRow(1), 1);
}

TEST(GridRowsTest, ADeleteWhileTheGridGrowsKeepsTheLaterFieldsInPlace)
{
    GridRows rows;
    rows.Reset(0);
    rows.Append(0);
    rows.Append(1);
    ASSERT_TRUE(rows.RemoveRow(0));
    // Append takes a field number, not a row: field 2 lands in row 1, because the delete left
    // field 1 alone in row 0.
    rows.Append(2);  // described after the delete
    EXPECT_EQ(rows.Count(), 2);
    EXPECT_EQ(rows.FieldOfRow(0), 1);
    EXPECT_EQ(rows.FieldOfRow(1), 2);
    EXPECT_EQ(rows.RowOfField(0), -1);
    EXPECT_EQ(rows.RowOfField(2), 1);
}

}  // namespace
}  // namespace pk::testapp
