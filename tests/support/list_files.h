// The keyed list files of the portfolio manager (SECLIST, ACCLIST) reached
// straight through isam_call, for seeding and reading back in list tests.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "storage/isam.h"

// Field texts 1..8 and the key buffer of one record, passed to isam_call
// with the list's field count, bounds and record length.
class IsamFields : public FieldBuffers<8, 63> {
public:
    IsamFields(int16_t field_count, FieldBounds bounds, int16_t record_length);
    IsamFields(const IsamFields&) = delete;
    IsamFields& operator=(const IsamFields&) = delete;

    // isam_call with `op` and the key text `k` (cut to the key buffer).
    int16_t call(char op, const std::string& k = "");
    // G: true when the record of `k` was found (its fields in `text`).
    bool get(const std::string& k) { return call('G', k) == 1; }
    // Every key in order, F then N to the end.
    std::vector<std::string> keys();

    std::array<char, 64> key{};

private:
    int16_t field_count_;
    FieldBounds bounds_;
    int16_t record_length_;
};

// SECLIST of the data directory, open for the object's lifetime (created
// empty when missing).
struct SeclistFile : IsamFields {
    SeclistFile();
    ~SeclistFile();
};

// ACCLIST of the data directory, open for the object's lifetime (created
// empty when missing).
struct AcclistFile : IsamFields {
    AcclistFile();
    ~AcclistFile();
};

// Success when the index checker finds the pair `base_name` sound; the
// failure lists every violation, one a line.
::testing::AssertionResult index_pair_sound(const std::string& base_name, int16_t record_length);
