/*
 * Gives fixed results for field editing: edit_field leaves the field alone and reports key 13, and
 * the txt_ functions return a negative code without touching their buffers, except txt_is_empty,
 * which looks at its text.
 */
#include "screen/field_editor.h"

int16_t edit_field(FieldDef&, uint16_t& key) { key = 13; return 0; }
int txt_insert_fill(int, int, char, char*) { return -1; }
int txt_append_fill(int, char, char*) { return -1; }
int txt_cut_tail(int, char*) { return -1; }
int txt_blank_tail(int, char*) { return -2; }
int txt_delete(int, int, char*) { return -1; }
// Reads the first character without a test, so text must not be null.
int txt_is_empty(const char* text) { return text[0] == '\0' ? 1 : 0; }
int txt_left(const char*, char*, int, int) { return -1; }
int txt_mid(const char*, char*, int, int, int) { return -1; }
int txt_overlay(const char*, char*, int, int, int) { return -1; }
int txt_overlay_fill(char, char*, int, int, int) { return -1; }
int txt_find(const char*, const char*) { return -1; }
int txt_index_of(char, const char*) { return -1; }
void form_alloc(FieldDef*, int) {}
void form_free(FieldDef*, int) {}
void set_form_memory_limit(long) {}
