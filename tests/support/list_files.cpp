/*
 * Drives the keyed list files through isam_call. Each list object opens its file in the
 * constructor and closes it in the destructor. The calls in between share one key buffer and one
 * set of field buffers, so results must be read before the next call.
 */
#include "support/list_files.h"

#include <cstring>

#include "base/text_buffer.h"
#include "portfolio/list_layouts.h"
#include "program/startup.h"
#include "storage/index.h"
#include "storage/index_check.h"
#include "storage/sysparms.h"

IsamFields::IsamFields(int16_t field_count, FieldBounds bounds, int16_t record_length)
    : field_count_(field_count), bounds_(bounds), record_length_(record_length) {}

int16_t IsamFields::call(char op, const std::string& k) {
    copy_to_buffer(key, k);
    return isam_call(op, key.data(), field_count_, ptr, bounds_, launch_settings().field_map, record_length_);
}

std::vector<std::string> IsamFields::keys() {
    std::vector<std::string> out;
    // call() without a key text puts the empty text into the key buffer, so the last key must be
    // copied out before N runs. A result of 0 or below ends the walk.
    for (int r = call('F'); r > 0; r = call('N')) out.emplace_back(key.data());
    return out;
}

SeclistFile::SeclistFile() : IsamFields(kSecurityFields, kSecurityBounds, kSecurityRecordLength) {
    call('O', data_path("SECLIST"));
}
SeclistFile::~SeclistFile() { call('C'); }

AcclistFile::AcclistFile() : IsamFields(kAccountFields, kAccountBounds, kAccountRecordLength) {
    call('O', data_path("ACCLIST"));
}
AcclistFile::~AcclistFile() { call('C'); }

::testing::AssertionResult index_pair_sound(const std::string& base_name, int16_t record_length) {
    const IndexCheck check = index_check_pair(base_name, record_length);
    if (check.ok()) return ::testing::AssertionSuccess();
    std::string all;
    for (const std::string& v : check.violations) all += v + "\n";
    return ::testing::AssertionFailure() << all;
}
