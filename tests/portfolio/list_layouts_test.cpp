/*
 * Pins the byte layout of the security, account and transaction records to numbers written out by
 * hand, so a changed bound or length fails here before it misreads stored files. The same
 * constants are then compared with the layouts orbdb looks up by name, which keeps the tool and
 * the library in step. Percent parsing and the record size found from a file name are checked in
 * between.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "portfolio/list_layouts.h"
#include "tools/orbdb/layouts.h"

namespace {

// The widths of each record's fields as the files hold them, written out by
// hand (field 0 is the key buffer, no bytes of the record).
std::vector<int> widths(const int16_t* bounds, size_t n) {
    // A width is the distance between neighbouring bounds. Starting at 1 skips field 0, so n
    // bounds give n - 2 widths.
    std::vector<int> w;
    for (size_t i = 1; i + 1 < n; ++i) w.push_back(bounds[i + 1] - bounds[i]);
    return w;
}

// The security widths add up to 128 and the transaction widths to 64, their record lengths. There
// are more widths than counted fields: ten against 8 for a security, seven against 6 for an
// account.
TEST(ListLayouts, FieldsLieWhereTheFilesHoldThem) {
    EXPECT_EQ(widths(kSecurityBounds.data(), kSecurityBounds.size()),
              (std::vector<int>{8, 35, 1, 2, 2, 1, 1, 8, 8, 62}));
    EXPECT_EQ(kSecurityRecordLength, 128);
    EXPECT_EQ(kSecurityFields, 8);
    EXPECT_EQ(widths(kAccountBounds.data(), kAccountBounds.size()), (std::vector<int>{5, 25, 25, 3, 3, 3, 63}));
    EXPECT_EQ(kAccountRecordLength, 128);
    EXPECT_EQ(kAccountFields, 6);
    EXPECT_EQ(widths(kTransactionBounds.data(), kTransactionBounds.size()),
              (std::vector<int>{2, 1, 1, 8, 2, 4, 4, 4, 4, 2, 1, 4, 4, 4, 2, 2, 5, 10}));
    EXPECT_EQ(kTransactionRecordLength, 64);
}

// A percent text is its leading number over 100, and an empty one is 0. The size lookup takes
// either case of letters and answers 0 for a name that is not one of these lists, such as PF
// without its T and account.
TEST(ListLayouts, PercentFieldsAndRecordSizes) {
    EXPECT_FLOAT_EQ(percent_fraction("5"), 0.05f);
    EXPECT_FLOAT_EQ(percent_fraction("99"), 0.99f);
    EXPECT_FLOAT_EQ(percent_fraction(" 12x"), 0.12f);  // read as atoi does
    EXPECT_FLOAT_EQ(percent_fraction(""), 0.0f);
    const StopLossFractions f = account_fractions("10", "20", "30");
    EXPECT_FLOAT_EQ(f.principal_protect, 0.10f);
    EXPECT_FLOAT_EQ(f.profit_protect, 0.20f);
    EXPECT_FLOAT_EQ(f.protect_trigger, 0.30f);
    EXPECT_EQ(list_record_size("SECLIST"), 128);
    EXPECT_EQ(list_record_size("acclist"), 128);
    EXPECT_EQ(list_record_size("PFT12"), 64);
    EXPECT_EQ(list_record_size("ACCTCODE"), 0);
    EXPECT_EQ(list_record_size("PF"), 0);
}

// orbdb dumps and loads each list with the library's layout of its record.
TEST(ListLayouts, OrbdbTakesTheLibrarysLayouts) {
    struct Expected {
        const char* name;
        int16_t size;
        std::vector<int16_t> bounds;
        int16_t fields;
        std::vector<std::pair<int, std::string>> codes;  // field and its allowed characters
    };
    const Expected expected[] = {
        {"seclist",
         kSecurityRecordLength,
         {kSecurityBounds.begin(), kSecurityBounds.end()},
         kSecurityFields,
         {{kSecurityTypeField, kSecurityTypeCodes},
          {kSecurityOptionsField, kSecurityOptionCodes},
          {kSecurityStatusField, kSecurityStatusCodes}}},
        {"acclist", kAccountRecordLength, {kAccountBounds.begin(), kAccountBounds.end()}, kAccountFields, {}},
        {"portfolio",
         kTransactionRecordLength,
         {kTransactionBounds.begin(), kTransactionBounds.end()},
         16,
         {{tx_field::direction, kTransactionDirectionCodes}, {tx_field::security_type, kStoredTransactionTypeCodes}}},
    };
    // Equal counts make a layout added to orbdb without an entry here fail too, which the lookups
    // by name below would miss.
    ASSERT_EQ(orbdb::layouts().size(), std::size(expected));
    for (const Expected& e : expected) {
        const orbdb::Layout* l = orbdb::find_layout(e.name);
        ASSERT_NE(l, nullptr) << e.name;
        EXPECT_EQ(l->record_size, e.size) << e.name;
        EXPECT_EQ(l->bounds, e.bounds) << e.name;
        EXPECT_EQ(l->fields, e.fields) << e.name;
        std::vector<std::pair<int, std::string>> codes;
        for (const orbdb::Column& c : l->columns) {
            EXPECT_GE(c.field, 1) << e.name << " " << c.name;
            EXPECT_LE(c.field, l->fields) << e.name << " " << c.name;
            // Columns without a set of allowed characters are skipped, so acclist ends with an
            // empty list. The comparison also holds the columns to the order of the table above.
            if (c.allowed) codes.emplace_back(c.field, c.allowed);
        }
        EXPECT_EQ(codes, e.codes) << e.name;
    }
}

}  // namespace
