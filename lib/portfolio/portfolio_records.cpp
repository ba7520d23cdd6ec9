#include "portfolio/portfolio_records.h"

#include <algorithm>

#include "base/settings.h"
#include "base/text_buffer.h"
#include "platform/file_services.h"
#include "storage/isam.h"
#include "storage/sysparms.h"

TransactionFields::TransactionFields() {
    for (size_t i = 0; i < ptr.size(); ++i) ptr[i] = text[i].data();
}

int16_t TransactionFields::call(char letter, char* key) {
    return isam_call(letter, key, kTransactionFieldCount, ptr, kTransactionBounds, launch_settings().field_map,
                     kTransactionRecordLength);
}

TransactionBytes TransactionFields::record() const {
    TransactionBytes r{};
    std::array<const char*, kTransactionFieldCount + 1> p{};
    for (size_t i = 0; i < p.size(); ++i) p[i] = text[i].data();
    record_from_fields(p, r);
    return r;
}

void TransactionFields::set(const TransactionBytes& r) { fields_from_record(r, ptr); }

std::vector<std::string> portfolio_accounts() {
    std::vector<std::string> codes;
    SearchArea area;
    for (int r = find_first(data_path("PFT*.IDX"), 0, area); r == kDosOk; r = find_next(area)) {
        const std::string name = area.name.data();
        const std::string code = name.substr(3, name.size() - 7);
        if (!code.empty() && !portfolio_file_name(code).empty()) codes.push_back(ascii_upper_text(code));
    }
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    return codes;
}

std::string portfolio_base(const std::string& code) { return data_path(portfolio_file_name(code)); }

int read_portfolio_records(const std::string& code, std::vector<PortfolioRecord>& out, std::string& problem) {
    out.clear();
    const std::string base = portfolio_base(code);
    if (portfolio_file_name(code).empty()) {
        problem = "\"" + code + "\" cannot be an account code";
        return 0;
    }
    if (file_exists(base + ".IDX") != 1 && file_exists(base + ".DAT") != 1) return 1;
    if (const std::string damage = isam_damage(base); !damage.empty()) {
        problem = "the portfolio of account " + code + " is damaged: " + damage;
        return 0;
    }
    if (isam_open_reading(base) < 0) {
        isam_call('C', nullptr, 0, {}, {}, {}, 0);
        problem = "the portfolio of account " + code + " cannot be read";
        return 0;
    }
    std::array<char, 32> number{};
    TransactionFields f;
    int16_t r = f.call('F', number.data());
    for (; r > 0; r = f.call('N', number.data())) out.push_back({number.data(), f.record()});
    isam_call('C', nullptr, 0, {}, {}, {}, 0);
    if (r < 0) {
        problem = "the portfolio of account " + code + " cannot be read to its end";
        return 0;
    }
    return 1;
}
