/*
 * Gives fixed results for price entry: price 0 and key 13, with no text written.
 */
#include "screen/price_field.h"

double edit_price(int16_t, int16_t, int16_t, std::span<char>, const char*, int16_t& extended, uint16_t& key) {
    extended = 0;
    key = 13;
    return 0.0;
}
void show_price_check_message(int) {}
int check_price_entry(float& price, const char*) { price = 0; return 0; }
