// Random keys to every field of the form tables and to the price field: the
// editors never write outside their buffers (the texts come from form_alloc
// at their exact sizes, so the sanitizer build sees any overrun) or outside
// their field and the prompt line, every result fits its field and its type,
// and every editing ends with one of the exit keys or a full field.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "chartrpt/form_tables.h"
#include "texts/price_text.h"
#include "portmgr/form_tables.h"
#include "portrpt/form_tables.h"
#include "forms/field_editor.h"
#include "forms/price_field.h"
#include "platform/terminal.h"
#include "platform/virtual_terminal.h"
#include "support/installation.h"

namespace {

// Random key scripts are typed on a virtual terminal and consumed by edit_field or edit_price, one
// call after another, until the script runs out. The table test sends each entry through
// fuzz_field, which gives a copy its buffers, checks text, exit key, limits and screen after a
// call, and carries the result over as the next starting text. The price test runs a similar loop
// of its own, because edit_price works on the caller's span and returns a price. Screen and
// terminal are shared state, so the pattern is painted again before each call.
constexpr int kScriptsPerField = 30;
// Also sets the cap on edits per script: 10 * 120 = 1200 calls, far more than the keys can need.
constexpr int kKeysPerScript = 120;
constexpr uint8_t kPattern = 0xB0;  // a cell the editors never write

// The last four codes, 75, 77, 115 and 116, are also in kEditing: they move within the text and
// leave only in some positions, as Left does at the start of a field. The exit check must
// therefore accept them, although random_key doesn't count them as exits.
const std::set<uint16_t> kExtendedExits{72, 73, 80, 81, 117, 118, 119, 132, 75, 77, 115, 116};
const std::set<uint16_t> kCharacterExits{10, 13, 27, 43, 127};

// A random key in script notation; exit keys are rare so that texts grow.
std::string random_key(std::mt19937& rng) {
    // Yields 0 to n - 1, and n must not be 0. Plain modulo on mt19937, whose sequence the standard
    // fixes, makes a seed give the same script with every library; the standard distributions
    // don't promise that.
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    // Forty of the 62 characters are digits, so numeric, date and price fields get a good share of
    // keys they accept.
    static constexpr const char* kTyped = "0123456789012345678901234567890123456789 ./-- YNyn ABCabcSBEIS";
    static constexpr int kEditing[] = {71, 75, 77, 79, 82, 83, 115, 116, 75, 77, 82};
    static constexpr int kExitsExt[] = {72, 73, 80, 81, 117, 118, 119, 132};
    static constexpr int kExitsChar[] = {10, 13, 27, 43, 127};
    // The limits below are cumulative percentages: 40 typed characters, 15 from the whole
    // printable range, 20 editing scan codes, 10 control characters, 3 and 3 exits, 2 F1, 2
    // Ctrl-C, and the last 5 arbitrary codes. A new kind of key has to take its share from a
    // neighbour.
    const int r = pick(100);
    if (r < 40) return "{Chr-" + std::to_string(static_cast<unsigned char>(kTyped[pick(std::strlen(kTyped))])) + "}";
    // 32 + 0..94 covers 32 to 126, the same printable range that fits_type accepts.
    if (r < 55) return "{Chr-" + std::to_string(32 + pick(95)) + "}";
    if (r < 75) return "{Scan-" + std::to_string(kEditing[pick(std::size(kEditing))]) + "}";
    // 8 is listed twice, so Backspace makes up half of these picks.
    if (r < 85) return "{Chr-" + std::to_string(std::array{4, 8, 8, 11}[static_cast<size_t>(pick(4))]) + "}";
    if (r < 88) return "{Scan-" + std::to_string(kExitsExt[pick(std::size(kExitsExt))]) + "}";
    if (r < 91) return "{Chr-" + std::to_string(kExitsChar[pick(std::size(kExitsChar))]) + "}";
    if (r < 93) return "{F1}";
    if (r < 95) return "{Ctrl-C}";
    if (r < 98) return "{Chr-" + std::to_string(pick(256)) + "}";
    return "{Scan-" + std::to_string(pick(256)) + "}";
}

std::string random_script(std::mt19937& rng) {
    std::string script;
    for (int i = 0; i < kKeysPerScript; ++i) script += random_key(rng);
    // Esc leaves every field; the price field may need a second one.
    return script + "{Esc}{Esc}{Esc}";
}

// Must run before the edit it guards: it wipes what the previous call left, so a stray cell found
// afterwards belongs to the latest call.
void paint_pattern() {
    for (Cell& c : screen_state().cells) c = Cell{kPattern, 0x07};
}

// Every cell outside the field and the prompt line still holds the pattern.
::testing::AssertionResult only_field_and_prompt_written(int row, int col, int width) {
    for (int r = 0; r < kScreenRows; ++r) {
        // Row 24 is the prompt line and is exempt over its full width.
        if (r == 24) continue;
        for (int c = 0; c < kScreenCols; ++c) {
            // The range is half open: a field of width 10 at column 20 owns columns 20 to 29, and
            // a write to column 30 is reported.
            if (r == row && c >= col && c < col + width) continue;
            if (screen_state().cells[static_cast<size_t>(r * kScreenCols + c)].ch != kPattern)
                return ::testing::AssertionFailure() << "cell (" << r << ", " << c << ") written";
        }
    }
    return ::testing::AssertionSuccess();
}

int count_of(const char* text, char c) {
    int n = 0;
    for (const char* p = text; *p != '\0'; ++p) n += *p == c ? 1 : 0;
    return n;
}

// The characters of a result as its type admits them.
::testing::AssertionResult fits_type(const FieldDef& f, const char* text) {
    auto fail = [&](const char* why) {
        return ::testing::AssertionFailure() << "\"" << text << "\" in a " << f.type << " field: " << why;
    };
    for (const char* p = text; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        const bool digit = c >= '0' && c <= '9', upper = c >= 'A' && c <= 'Z';
        if (c < 32 || c > 126) return fail("not printable");
        switch (f.type) {
        case 'U':
            if (c >= 'a' && c <= 'z') return fail("lower case");
            break;
        case 'B':
            if (!digit && !upper) return fail("not a letter or digit");
            break;
        case 'T':
            if (!digit && !upper && c != '-') return fail("not a letter, digit or hyphen");
            break;
        case 'C':
            if (std::strchr(f.allowed, c) == nullptr) return fail("not allowed");
            break;
        case 'I':
            if (!digit) return fail("not a digit");
            break;
        case 'N':
            if (!digit && c != '-') return fail("not a digit or minus");
            break;
        case 'M':
            if (!digit && c != '-' && c != '.') return fail("not a number character");
            break;
        case 'D':
            if (!digit && c != '/' && c != ' ') return fail("not a date character");
            break;
        default: break;
        }
    }
    if (f.type == 'T' && count_of(text, '-') > 1) return fail("two hyphens");
    if ((f.type == 'N' || f.type == 'M') && count_of(text, '-') > 1) return fail("two minus signs");
    if (f.type == 'M' && count_of(text, '.') > 1) return fail("two points");
    return ::testing::AssertionSuccess();
}

class FormFuzzTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_process_state();
        reset_screen_state();
    }
    // The terminals are locals of the test loops and are gone by now, so the global pointer must
    // not outlive them.
    void TearDown() override { use_terminal(nullptr); }

    // Runs random scripts through one field of a table, each call starting
    // from the text the previous one left.
    void fuzz_field(const FieldDef& entry, uint32_t seed) {
        // One generator serves all scripts of the field, so script 7 depends on the six or more
        // drawn before it. The trace prints the script itself, which spares replaying the seed.
        std::mt19937 rng(seed);
        for (int s = 0; s < kScriptsPerField; ++s) {
            VirtualTerminal vt;
            use_virtual_terminal(vt);
            const std::string script = random_script(rng);
            vt.set_keys(script);
            SCOPED_TRACE("seed " + std::to_string(seed) + " script " + std::to_string(s) + ": " + script);
            // The entry is const and shared by all scripts; the buffers are attached to this copy,
            // and form_free releases them after the last call.
            FieldDef f = entry;
            form_alloc(&f, 1);
            // size counts the terminator: a size of 11 leaves 10 characters.
            const size_t capacity = static_cast<size_t>(f.size - 1);
            // The call limit ends the loop even if an edit keeps returning without reading a key.
            for (int calls = 0; vt.keys_left() > 0 && calls < 10 * kKeysPerScript; ++calls) {
                paint_pattern();
                // 0 is in neither exit set and isn't printable, so an editor that forgets to store
                // the key fails below.
                uint16_t key = 0;
                const int16_t ext = edit_field(f, key);
                ASSERT_LE(std::strlen(f.result), capacity);
                ASSERT_TRUE(fits_type(f, f.result));
                if (ext != 0) {
                    ASSERT_EQ(ext, 1);
                    ASSERT_TRUE(kExtendedExits.count(key)) << "extended exit key " << key;
                } else {
                    // An exit character, or the last character of a full field.
                    ASSERT_TRUE(kCharacterExits.count(key) || (key >= 32 && key <= 126)) << "exit key " << key;
                }
                // Limits are compared only for numeric types with some text, and only where the
                // table gives a limit; an empty field has no value to hold against them.
                if ((f.type == 'I' || f.type == 'N' || f.type == 'M') && f.result[0] != '\0') {
                    if (f.max_text[0] != '\0') {
                        ASSERT_LE(f.value, std::strtod(f.max_text, nullptr));
                    }
                    if (f.min_text[0] != '\0') {
                        ASSERT_GE(f.value, std::strtod(f.min_text, nullptr));
                    }
                }
                ASSERT_TRUE(only_field_and_prompt_written(f.row, f.col, static_cast<int>(capacity)));
                ASSERT_TRUE(screen_state().cursor_hidden);
                // Copies the terminator too. The length assertion above has to come first, as it
                // proves that the text fits.
                std::memcpy(f.initial, f.result, std::strlen(f.result) + 1);
            }
            EXPECT_FALSE(vt.overrun());
            form_free(&f, 1);
        }
    }
};

TEST_F(FormFuzzTest, EveryFieldOfEveryFormTable) {
    struct Table {
        const char* name;
        std::vector<FieldDef> fields;
    };
    // Named copies are needed because begin() and end() below must come from the same object.
    const auto portmgr = portmgr_form_defaults();
    const auto portrpt = portrpt_form_defaults();
    const auto ticker = chart_ticker_form_defaults();
    const auto bundle = bundle_form_defaults();
    const Table tables[] = {
        {"portmgr", {portmgr.begin(), portmgr.end()}},
        {"portrpt", {portrpt.begin(), portrpt.end()}},
        {"chart ticker", {ticker.begin(), ticker.end()}},
        {"bundle", {bundle.begin(), bundle.end()}},
    };
    // Seeds run on across the tables, so adding or moving an entry changes the scripts of all
    // entries after it.
    uint32_t seed = 1;
    for (const Table& t : tables) {
        for (size_t i = 0; i < t.fields.size(); ++i) {
            SCOPED_TRACE(std::string(t.name) + " entry " + std::to_string(i));
            fuzz_field(t.fields[i], seed++);
            // An ASSERT inside fuzz_field returns only from fuzz_field; without this check the
            // loop would go on to the next entry.
            if (HasFatalFailure()) return;
        }
    }
}

TEST_F(FormFuzzTest, PriceField) {
    const FieldDef f = portmgr_form_defaults()[kTransactionPrice];
    std::mt19937 rng(4711);
    // A single field is tested here, so it gets 4 * 30 = 120 scripts.
    for (int s = 0; s < 4 * kScriptsPerField; ++s) {
        VirtualTerminal vt;
        use_virtual_terminal(vt);
        const std::string script = random_script(rng);
        vt.set_keys(script);
        SCOPED_TRACE("script " + std::to_string(s) + ": " + script);
        // The caller's text at exactly the form's size.
        FieldDef buffers = f;
        form_alloc(&buffers, 1);
        // The span lies directly on the allocated buffer. edit_price reads and rewrites it in
        // place, so the next call starts from the last text without a copy step.
        std::span<char> text(buffers.initial, static_cast<size_t>(f.size));
        for (int calls = 0; vt.keys_left() > 0 && calls < 10 * kKeysPerScript; ++calls) {
            paint_pattern();
            // -1 is neither 0 nor 1, so an ext that is never stored fails the check below.
            int16_t ext = -1;
            uint16_t key = 0;
            const double price = edit_price(f.row, f.col, f.help, text, f.prompt, ext, key);
            ASSERT_LE(std::strlen(text.data()), static_cast<size_t>(kPriceFieldWidth));
            if (ext != 0) {
                ASSERT_EQ(ext, 1);
                ASSERT_TRUE(kExtendedExits.count(key)) << "extended exit key " << key;
            } else {
                // An exit character, or the digit that completed or filled it.
                ASSERT_TRUE(kCharacterExits.count(key) || (key != 0 && key < 128 && std::strchr("0123456789 /.", key)))
                    << "exit key " << key;
            }
            if (text[0] == '\0') {
                ASSERT_EQ(price, 0.0);
            } else {
                // Text and price must agree exactly. Comparing for equality works because prices
                // are sixteenths, which a float holds without rounding: 1234 15/16 is 1234.9375.
                // The start value -1 can't pass for a checked price.
                float checked = -1;
                ASSERT_EQ(check_price_text(checked, std::string_view(text.data())), kPriceOk) << text.data();
                ASSERT_EQ(price, static_cast<double>(checked)) << text.data();
            }
            ASSERT_TRUE(only_field_and_prompt_written(f.row, f.col, kPriceFieldWidth));
        }
        EXPECT_FALSE(vt.overrun());
        form_free(&buffers, 1);
        if (HasFatalFailure()) return;
    }
}

}  // namespace
